// Writing and reading back 10,000 ledger rows in one transaction, on SQLite
// and (when CASHIER_TEST_PG names a server) on PostgreSQL.
#include "ScratchDatabase.h"
#include "platform/db/Dialect.h"

namespace {

constexpr int kRows = 10000;

struct Target {
    ScratchDatabase scratch;
    std::unique_ptr<db::Database> db;

    explicit Target(bool pg) : scratch(pg), db(db::Database::open(scratch.info))
    {
        const db::Dialect& x = db->dialect();
        db->exec(QString("CREATE TABLE Ledger (ID %1, Code %2, Amount %3)")
                     .arg(x.columnType(db::ColumnType::Identity), x.columnType(db::ColumnType::VarChar, 20, true),
                          x.columnType(db::ColumnType::Money)));
    }
};

void insertAndRead(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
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

CASHIER_BENCHMARK_MAIN()
