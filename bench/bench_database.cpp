// Writing and reading back 10,000 ledger rows in one transaction, on SQLite
// and (when CASHIER_TEST_PG names a server) on PostgreSQL.
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 10000;

struct Target {
    std::unique_ptr<db::Database> db;
    std::unique_ptr<db::Database> admin;
    QString dropName;
    QTemporaryDir dir;

    explicit Target(bool pg)
    {
        db::ConnectionInfo info;
        if (pg) {
            info = db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG"));
            admin = db::Database::open(info);
            dropName = "bench_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
            admin->exec("CREATE DATABASE " + dropName);
            info.database = dropName;
        } else {
            info = db::ConnectionInfo::sqlite(dir.filePath("bench.db"));
        }
        db = db::Database::open(info);
        const db::Dialect& x = db->dialect();
        db->exec(QString("CREATE TABLE Ledger (ID %1, Code %2, Amount %3)")
                     .arg(x.columnType(db::ColumnType::Identity), x.columnType(db::ColumnType::VarChar, 20, true),
                          x.columnType(db::ColumnType::Money)));
    }
    ~Target()
    {
        db.reset();
        if (admin) admin->tryExec("DROP DATABASE IF EXISTS " + dropName + " WITH (FORCE)");
    }
};

void insertAndRead(benchmark::State& state, bool pg)
{
    if (pg && qEnvironmentVariableIsEmpty("CASHIER_TEST_PG")) {
        state.SkipWithError("CASHIER_TEST_PG not set");
        return;
    }
    Target t(pg);
    for (auto _ : state) {
        db::Transaction tx(*t.db);
        for (int i = 0; i < kRows; ++i)
            t.db->exec("INSERT INTO Ledger (Code, Amount) VALUES (?, ?)",
                       {QString::number(i), Money::fromUnits(i * 1234).toDb()});
        tx.commit();
        const db::RecordSet rs = t.db->query("SELECT Code, Amount FROM Ledger");
        Money total;
        for (const db::Row& r : rs) total += r.money("Amount");
        benchmark::DoNotOptimize(total);
        t.db->exec("DELETE FROM Ledger");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

BENCHMARK_CAPTURE(insertAndRead, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(insertAndRead, postgres, true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
