#pragma once

// What every database benchmark needs: a throw-away database (a SQLite file
// in a temporary folder, or a new database on the server that
// CASHIER_TEST_PG names, dropped afterwards) and a main() with Qt's core.
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

struct ScratchDatabase {
    db::ConnectionInfo info;
    std::unique_ptr<db::Database> admin;
    QString dropName;
    QTemporaryDir dir;

    explicit ScratchDatabase(bool pg)
    {
        if (pg) {
            info = db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG"));
            admin = db::Database::open(info);
            dropName = "bench_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
            admin->exec("CREATE DATABASE " + dropName);
            info.database = dropName;
        } else {
            info = db::ConnectionInfo::sqlite(dir.filePath("bench.db"));
        }
    }
    ~ScratchDatabase()
    {
        if (admin) admin->tryExec("DROP DATABASE IF EXISTS " + dropName + " WITH (FORCE)");
    }
};

// True (and the benchmark marked skipped) when a server case has no server.
inline bool skipWithoutServer(benchmark::State& state, bool pg)
{
    if (pg && qEnvironmentVariableIsEmpty("CASHIER_TEST_PG")) {
        state.SkipWithError("CASHIER_TEST_PG not set");
        return true;
    }
    return false;
}

#define CASHIER_BENCHMARK_MAIN()                  \
    int main(int argc, char** argv)               \
    {                                             \
        QCoreApplication app(argc, argv);         \
        benchmark::Initialize(&argc, argv);       \
        benchmark::RunSpecifiedBenchmarks();      \
        benchmark::Shutdown();                    \
        return 0;                                 \
    }
