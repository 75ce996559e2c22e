// The default queries of the deposit list (untimed: the last 24 hours and
// every open deposit) and of the list of guests on the premises (every open
// issue), each with 1,000 open rows among a history of closed ones, beside
// its floor: the very statement the list runs, recorded once with its
// values and replayed as bare prepared SQL. On SQLite and (when
// CASHIER_TEST_PG names a server) on PostgreSQL. The argument is the number
// of closed rows: 0 (the 1,000 open rows alone) and 1,000,000; a list stays
// flat when its time at 1,000,000 is within twice its time at 0. The lists'
// indexes (DepositListIndexes, PremisesIndexes) are created after the
// start-up upgrade, as the upgrade step proposed for them will.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/UpdateDataBase.h"
#include "handtags/DepositList.h"
#include "handtags/Premises.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

const int kOpen = 1000;
// The present moment of the lists: every row of the history is older than
// a day, so the open rows are all the lists show.
const QString kNow = QStringLiteral("2026-03-15 10:00:00");

struct BenchVenue {
    bool pg;
    int closed;
    ScratchDatabase scratch;

    BenchVenue(bool pg_, int closed_) : pg(pg_), closed(closed_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        const SetupTime setup(d);
        venue::createBaseSchema(d);
        upgrade::run(d);
        const auto series = [](int count) {
            return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                .arg(count);
        };
        db::Transaction tx(d);
        if (closed > 0) {
            d.exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney, UserCode, ModiTime, BG) " + series(closed)
                   + "SELECT 'H' || (i % 5000), 100, 100, '101', '2025-01-01 10:00:00', '' FROM n");
            d.exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode, BackTime, GuestName) " + series(closed)
                   + "SELECT 'H' || (i % 5000), '2025-01-01 10:00:00', '' || (i / 3), '2025-01-01 14:00:00', '' FROM n");
        }
        d.exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney, UserCode, ModiTime, BG) " + series(kOpen)
               + "SELECT 'K' || i, 300, 100, '101', '2026-03-10 10:00:00', '' FROM n");
        d.exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode, GuestName) " + series(kOpen)
               + "SELECT 'K' || i, '2026-03-15 09:00:00', '' || (i / 3), '' FROM n");
        tx.commit();
        for (const QString& s : handtags::DepositListIndexes(d.engine())) d.exec(s);
        for (const QString& s : handtags::PremisesIndexes()) d.exec(s);
        // A server keeps its statistics up to date by itself; a workstation's
        // SQLite file has none.
        if (pg) d.exec("ANALYZE");
    }
    ~BenchVenue() { db::closeAdoConn(); }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int closed)
{
    if (!current || current->pg != pg || current->closed != closed) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, closed);
    }
    return *current;
}

// The deposit list as the window opens: untimed, every status, operator and tag.
void depositList()
{
    handtags::DepositListFilter f;
    f.now = kNow;
    const db::RecordSet rows = handtags::QueryDeposits(db::AdoConn(), f);
    if (rows.size() != kOpen) throw std::runtime_error("the deposit list lost rows");
    benchmark::DoNotOptimize(handtags::SumDeposits(rows));
}

// The list of guests on the premises as the window opens: every open issue.
void premisesList()
{
    const db::RecordSet rows = handtags::QueryPremises(db::AdoConn(), {});
    if (rows.size() != kOpen) throw std::runtime_error("the premises list lost rows");
}

template <void (*List)()>
void BM_List(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        venueFor(pg, int(state.range(0)));
        for (auto _ : state) List();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

template <void (*List)()>
void BM_List_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        venueFor(pg, int(state.range(0)));
        statements = recordStatements(db::AdoConn(), [] { List(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] {});
}

// Both lists of one venue back to back, so that each venue is built once.
const bool registered = [] {
    for (bool pg : {false, true})
        for (int closed : {0, 1000000}) {
            const std::string engine = pg ? "/postgres" : "/sqlite";
            const auto add = [&](const std::string& name, void (*fn)(benchmark::State&, bool)) {
                benchmark::RegisterBenchmark((name + engine).c_str(), fn, pg)->Arg(closed)->Unit(benchmark::kMillisecond);
            };
            add("BM_DepositList", BM_List<depositList>);
            add("BM_DepositList_Floor", BM_List_Floor<depositList>);
            add("BM_PremisesList", BM_List<premisesList>);
            add("BM_PremisesList_Floor", BM_List_Floor<premisesList>);
        }
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
