#pragma once

// What every database benchmark needs: a throw-away database (a SQLite file
// in a temporary folder, or a new database on the server that
// CASHIER_TEST_PG names, dropped afterwards), the bare statement its floor
// runs, and a main() with Qt's core.
//
// A benchmark BM_Name has its floor BM_Name_Floor in the same executable
// (with the same arguments): the same reads and writes as bare prepared SQL,
// or for pure arithmetic the same work on pre-parsed data. scripts/bench
// prints each benchmark beside its floor.
#include "commitoutcome/CommitKeys.h"
#include "platform/db/Database.h"
#include "platform/db/ResultMemory.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <chrono>
#include <stdexcept>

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

// A benchmark's setup is no cashier's statement: a venue of a million rows
// is made in statements that may run for minutes on a busy computer, past
// the answer limit every connection of the station keeps
// (LinkLimits::answerSeconds), which would end the connection as lost and
// leave the benchmark and its floor unmeasured. While this lives `db` waits
// for its answers as long as the setup takes; what is measured after it
// has the station's limit again.
class SetupTime {
public:
    explicit SetupTime(db::Database& db) : db_(db), before_(db.answerLimit())
    {
        db_.setAnswerLimit(std::chrono::hours(24));
    }
    ~SetupTime() { db_.setAnswerLimit(before_); }
    SetupTime(const SetupTime&) = delete;
    SetupTime& operator=(const SetupTime&) = delete;

private:
    db::Database& db_;
    std::chrono::milliseconds before_;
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

// A money operation's key recorded in `params` of `sql` is made anew, as
// the operation makes one at each try: a floor that replays it writes no
// key twice.
inline void freshCommitKey(const QString& sql, QVariantList& params)
{
    if (sql.startsWith(QLatin1StringView("INSERT INTO Commit_Keys")) && !params.isEmpty())
        params[0] = commitkeys::newKey();
}

// A statement prepared once on a connection and run with bound values, as
// a floor runs its SQL: no cache, no rows built, every value read once.
class BareStatement {
public:
    BareStatement(db::Database& db, const QString& sql) : q_(db.handle()), sql_(sql)
    {
        q_.setForwardOnly(true);
        q_.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!q_.prepare(sql)) throw std::runtime_error(q_.lastError().text().toStdString());
    }
    // Runs the statement and reads every value of every row; gives the
    // first value of the first row.
    QVariant run(QVariantList values = {})
    {
        freshCommitKey(sql_, values);
        for (int i = 0; i < values.size(); ++i) q_.bindValue(i, values.at(i));
        if (!q_.exec()) throw std::runtime_error(q_.lastError().text().toStdString());
        QVariant first;
        if (columns_ < 0) columns_ = q_.record().count();
        if (columns_ > 0 && q_.next()) {
            first = q_.value(0);
            for (int c = 1; c < columns_; ++c) benchmark::DoNotOptimize(q_.value(c));
            while (q_.next())
                for (int c = 0; c < columns_; ++c) benchmark::DoNotOptimize(q_.value(c));
        }
        return first;
    }
    QSqlQuery& query() { return q_; }

private:
    QSqlQuery q_;
    QString sql_;
    int columns_ = -1;
};

// Transaction control as the data layer words it, run unprepared.
inline void bareExec(db::Database& db, const QString& sql)
{
    QSqlQuery q(db.handle());
    if (!q.exec(sql)) throw std::runtime_error(q.lastError().text().toStdString());
}
inline QString bareBegin(db::Database& db)
{
    return db.engine() == db::Engine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
}

#define CASHIER_BENCHMARK_MAIN()                  \
    int main(int argc, char** argv)               \
    {                                             \
        db::keepFreedMemory();                    \
        QCoreApplication app(argc, argv);         \
        benchmark::Initialize(&argc, argv);       \
        benchmark::RunSpecifiedBenchmarks();      \
        benchmark::Shutdown();                    \
        return 0;                                 \
    }

// A benchmark and its floor, each run on one engine (true: PostgreSQL).
struct EnginePair {
    std::string name;
    void (*run)(benchmark::State&, bool);
    void (*floor)(benchmark::State&, bool);
};

// Registers `name`/<engine> and `name`_Floor/<engine> of every pair for each
// size, engine and size outermost: every pair of a size runs back to back,
// so that a benchmark building a venue per size builds it once.
inline void registerEnginePairs(std::initializer_list<EnginePair> pairs, std::initializer_list<int> sizes)
{
    for (bool pg : {false, true})
        for (int size : sizes)
            for (const EnginePair& p : pairs) {
                const std::string engine = pg ? "/postgres" : "/sqlite";
                benchmark::RegisterBenchmark((p.name + engine).c_str(), p.run, pg)
                    ->Arg(size)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark((p.name + "_Floor" + engine).c_str(), p.floor, pg)
                    ->Arg(size)
                    ->Unit(benchmark::kMillisecond);
            }
}

inline void registerEnginePairs(const std::string& name, void (*run)(benchmark::State&, bool),
                                void (*floor)(benchmark::State&, bool), std::initializer_list<int> sizes)
{
    registerEnginePairs({{name, run, floor}}, sizes);
}

// The main of a benchmark that keeps a venue between runs: `dropVenue`
// closes it while the program (and its database drivers) still run.
template <typename DropVenue>
int runBenchmarks(int argc, char** argv, DropVenue dropVenue)
{
    // As the station's main() does.
    db::keepFreedMemory();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dropVenue();
    return 0;
}
