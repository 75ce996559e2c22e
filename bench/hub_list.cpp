// The shared-card hub's list as it opens (this workstation's operations of
// the last 48 hours, every type, and the sums of its footers), with 200
// recent operations among a history of older ones, beside its floor: the
// very statements recorded once with their values and replayed as bare
// prepared SQL. On SQLite and (when CASHIER_TEST_PG names a server) on
// PostgreSQL. The argument is the number of older rows: 1,000 and 100,000;
// the list stays flat when its time at 100,000 is within twice its time at
// 1,000. The index of OptListIndexes is created after the start-up upgrade,
// as the upgrade step proposed for it will.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/UpdateDataBase.h"
#include "cardshare/OptList.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

const int kRecent = 200;
const int kOwn = 1;

struct BenchVenue {
    bool pg;
    int older;
    ScratchDatabase scratch;

    BenchVenue(bool pg_, int older_) : pg(pg_), older(older_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        const auto series = [](int count) {
            return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                .arg(count);
        };
        const QString recent = d.scalar("SELECT DATEADD('hour', -1, GETDATE())").toString().left(19);
        db::Transaction tx(d);
        d.exec("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (?)", {kOwn});
        // The history: this workstation's and another's, confirmed long ago.
        d.exec("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, SourceWKID, TagWKID, CardNo, CardType, "
               "UseMoney, UseGiftMoney, UserCode, SourceRunTime) "
               + series(older)
               + "SELECT 3, 'G' || i, 1 + (i % 2), 2, 'C' || (i % 3000), 'JK', 10, 1, '101', '2025-01-01 10:00:00' "
                 "FROM n");
        d.exec("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, SourceWKID, TagWKID, CardNo, CardType, "
               "UseMoney, UseGiftMoney, UserCode, SourceRunTime) "
               + series(kRecent) + "SELECT 3, 'R' || i, 1, 2, 'C' || i, 'JK', 10, 1, '101', ? FROM n",
               {recent});
        tx.commit();
        for (const QString& s : cardshare::OptListIndexes()) d.exec(s);
        // A server keeps its statistics up to date by itself; a workstation's
        // SQLite file has none.
        if (pg) d.exec("ANALYZE");
    }
    ~BenchVenue() { db::closeAdoConn(); }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int older)
{
    if (!current || current->pg != pg || current->older != older) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, older);
    }
    return *current;
}

void hubList()
{
    cardshare::HubListFilter f;
    f.ownWkid = kOwn;
    const db::RecordSet rows = cardshare::QueryHubList(db::AdoConn(), f);
    if (rows.size() != kRecent) throw std::runtime_error("the hub's list lost rows");
    benchmark::DoNotOptimize(cardshare::QueryHubTotals(db::AdoConn(), f));
}

void BM_HubList(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        venueFor(pg, int(state.range(0)));
        for (auto _ : state) hubList();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_HubList_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        venueFor(pg, int(state.range(0)));
        statements = recordStatements(db::AdoConn(), [] { hubList(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] {});
}

const bool registered = [] {
    for (bool pg : {false, true})
        for (int older : {1000, 100000}) {
            const std::string engine = pg ? "/postgres" : "/sqlite";
            benchmark::RegisterBenchmark(("BM_HubList" + engine).c_str(), BM_HubList, pg)
                ->Arg(older)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_HubList_Floor" + engine).c_str(), BM_HubList_Floor, pg)
                ->Arg(older)
                ->Unit(benchmark::kMillisecond);
        }
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
