// The data layer on a ledger of 10,000 rows: writing them in one transaction,
// reading them back, and adding an amount to each in one statement (exact
// money arithmetic beside the engine's own operator), on SQLite and (when CASHIER_TEST_PG names a server)
// on PostgreSQL; each beside the same work as bare prepared SQL.
#include "ScratchDatabase.h"
#include "platform/db/Dialect.h"

namespace {

// Row i carries the amount i * 1234, computed in int: the last row, 9,999, gives 12,338,766.
// Beyond about 1.74 million rows that product would overflow. The reported rate is per row because
// each benchmark multiplies its iterations by this same count.
constexpr int kRows = 10000;

const QString kInsert = QStringLiteral("INSERT INTO Ledger (Code, Amount) VALUES (?, ?)");
const QString kSelect = QStringLiteral("SELECT Code, Amount FROM Ledger");

// One ledger table for one benchmark call. The scratch database is declared before the connection
// because opening needs its info, and because members are destroyed in reverse order, so the
// connection goes first.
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
    // Called before the timing loop, so the reading and adjusting benchmarks do not count the cost
    // of writing their rows.
    void fill()
    {
        db::Transaction tx(*db);
        for (int i = 0; i < kRows; ++i) db->exec(kInsert, {QString::number(i), Money::fromUnits(i * 1234).toDb()});
        tx.commit();
    }
    // Puts the table back to no rows between insert iterations with the clock stopped, so each
    // iteration writes into an empty ledger.
    void empty(benchmark::State& state)
    {
        state.PauseTiming();
        db->exec("DELETE FROM Ledger");
        state.ResumeTiming();
    }
};

void BM_LedgerInsert(benchmark::State& state, bool pg)
{
    // This has to come before Target is built, since its constructor opens the database at once.
    if (skipWithoutServer(state, pg)) return;
    Target t(pg);
    for (auto _ : state) {
        db::Transaction tx(*t.db);
        for (int i = 0; i < kRows; ++i)
            t.db->exec(kInsert, {QString::number(i), Money::fromUnits(i * 1234).toDb()});
        // The commit is part of the timed work and must precede empty(), which deletes over the
        // same connection and would otherwise run inside this transaction.
        tx.commit();
        t.empty(state);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LedgerInsert_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Target t(pg);
    // Prepared once outside the loop, so an iteration pays only for binding and running.
    BareStatement insert(*t.db, kInsert);
    for (auto _ : state) {
        bareExec(*t.db, bareBegin(*t.db));
        for (int i = 0; i < kRows; ++i)
            insert.run({QString::number(i), Money::fromUnits(i * 1234).toDbText()});
        bareExec(*t.db, "COMMIT");
        t.empty(state);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LedgerRead(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Target t(pg);
    t.fill();
    for (auto _ : state) {
        const db::RecordSet rs = t.db->query(kSelect);
        Money total;
        // Summing forces each amount to be converted to Money, and DoNotOptimize then keeps the
        // compiler from dropping the unused total.
        for (const db::Row& r : rs) total += r.money("Amount");
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LedgerRead_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Target t(pg);
    t.fill();
    BareStatement select(*t.db, kSelect);
    QSqlQuery& q = select.query();
    for (auto _ : state) {
        // The body carries on after a failure; next() on a failed query returns false, so nothing
        // is summed.
        if (!q.exec()) state.SkipWithError("select failed");
        Money total;
        while (q.next()) {
            // The code takes no part in the sum, so it is fetched here just to make the floor read
            // both columns.
            benchmark::DoNotOptimize(q.value(0));
            total += Money::fromDb(q.value(1));
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Every row's amount raised by a cent in one statement, through the
// dialect's exact addition; the floor is the engine's own operator, bare.
void BM_LedgerAdjust(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Target t(pg);
    t.fill();
    // The dialect builds the expression around the placeholder once, before timing starts.
    const QString sql = QStringLiteral("UPDATE Ledger SET Amount = ") + t.db->dialect().moneyAdd("Amount", "?");
    // Amounts are not put back between iterations: after 100 of them every row stands 1.00 higher.
    // The row count stays the same, so each iteration updates as many rows as the last.
    for (auto _ : state) t.db->exec(sql, {Money::parse("0.01").toDb()});
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LedgerAdjust_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Target t(pg);
    t.fill();
    BareStatement update(*t.db, QStringLiteral("UPDATE Ledger SET Amount = Amount + ?"));
    for (auto _ : state) update.run({Money::parse("0.01").toDbText()});
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

// The second argument becomes part of the reported name, as in BM_LedgerInsert/sqlite, and the
// last is passed as pg. Each floor is registered right after the benchmark it is compared with.
BENCHMARK_CAPTURE(BM_LedgerInsert, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerInsert_Floor, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerInsert, postgres, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerInsert_Floor, postgres, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerRead, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerRead_Floor, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerRead, postgres, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerRead_Floor, postgres, true)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_LedgerAdjust, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerAdjust_Floor, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerAdjust, postgres, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LedgerAdjust_Floor, postgres, true)->Unit(benchmark::kMillisecond);

CASHIER_BENCHMARK_MAIN()
