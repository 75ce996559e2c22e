// The leave and return list's default query (the leaves from 24 hours
// before to 2 hours after the server's clock) over 1,000 leaves of the last
// day with a history of returned leaves behind them, beside its floor: the
// very statement the list runs, recorded once with its values and replayed
// as a bare prepared statement. On SQLite and (when CASHIER_TEST_PG names a
// server) on PostgreSQL. The argument is the size of the history: 0 and
// 1,000,000; the list should cost the same with and without it.
//
// The index on Leave_ModiTime that makes it so is created here as the
// start-up upgrade is to create it (same name, IF NOT EXISTS).
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/UpdateDataBase.h"
#include "handtags/LeaveList.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

const int kRecent = 1000;

struct LeaveVenue {
    bool pg;
    int history;
    ScratchDatabase scratch;
    QString now;

    LeaveVenue(bool pg_, int history_) : pg(pg_), history(history_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        const SetupTime setup(d);
        venue::createBaseSchema(d);
        upgrade::run(d);
        d.exec("CREATE INDEX IF NOT EXISTS IX_Hand_Leave_Return_Leave ON Hand_Leave_Return (Leave_ModiTime)");
        d.exec("CREATE INDEX IF NOT EXISTS IX_Hand_Leave_Return_Tag ON Hand_Leave_Return "
               "(Source_HandCode, Leave_ModiTime)");
        now = d.scalar("SELECT GETDATE()").toString().left(19);
        db::Transaction tx(d);
        auto fill = [&](int count, const QString& leave, const QString& back) {
            if (count <= 0) return;
            d.exec(QStringLiteral("INSERT INTO Hand_Leave_Return (ArriveCode, Source_HandCode, Leave_HandCode, "
                                  "Leave_UserCode, Leave_ModiTime, Return_UserCode, Return_ModiTime) "
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                  "SELECT 'V' || i, 'T' || (i % 500), '', '101', %2, %3, %4 FROM n")
                       .arg(count)
                       .arg(leave, back.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("'101'"),
                            back.isEmpty() ? QStringLiteral("NULL") : back));
        };
        // The history: returned leaves from two days back, one a minute.
        fill(history, QStringLiteral("DATEADD('minute', -2880 - i, GETDATE())"),
             QStringLiteral("DATEADD('minute', -2870 - i, GETDATE())"));
        // The last 20 hours: every third still away.
        for (int away = 0; away < 2; ++away)
            fill(away ? kRecent / 3 : kRecent - kRecent / 3,
                 QStringLiteral("DATEADD('second', -%1 - i * 71, GETDATE())").arg(away ? 7 : 0),
                 away ? QString() : QStringLiteral("DATEADD('second', 30 - i * 71, GETDATE())"));
        tx.commit();
        if (pg) d.exec("ANALYZE");
    }
};

std::unique_ptr<LeaveVenue> current;

LeaveVenue& venueFor(bool pg, int history)
{
    if (!current || current->pg != pg || current->history != history) {
        // The connection goes before its database is dropped.
        db::closeAdoConn();
        current.reset();
        current = std::make_unique<LeaveVenue>(pg, history);
    }
    return *current;
}

db::RecordSet defaultList()
{
    return handtags::QueryLeaveList(db::AdoConn(), handtags::DefaultLeaveListFilter(current->now));
}

void BM_LeaveList(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        venueFor(pg, int(state.range(0)));
        if (defaultList().size() != kRecent) throw db::DbError(QStringLiteral("the list misses leaves of the day"));
        for (auto _ : state) benchmark::DoNotOptimize(defaultList().size());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_LeaveList_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        venueFor(pg, int(state.range(0)));
        statements = recordStatements(db::AdoConn(), [] { defaultList(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] {});
}

const bool registered = (registerEnginePairs("BM_LeaveList", BM_LeaveList, BM_LeaveList_Floor, {0, 1000000}), true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        db::closeAdoConn();
        current.reset();
    });
}
