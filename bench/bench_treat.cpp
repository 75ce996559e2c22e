// The BOSS list's default query (every open record, and the others of the
// last 24 hours) beside its floor, the same statement replayed as bare
// prepared SQL. The venue holds 1,000 open records; the argument is the
// number of closed ones (settled or cancelled, registered long ago) behind
// them, so that the query shows whether it stays flat in the history: with
// the two indexes this list asks of the upgrade (open records by a partial
// index, the others by ModiTime), created here as the upgrade would.
// On SQLite and (when CASHIER_TEST_PG names a server) on PostgreSQL.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "handtags/Treat.h"
#include "platform/db/RecordSet.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

constexpr int kOpen = 1000;
const QString kNow = QStringLiteral("2024-06-01 12:00:00");

// The statements proposed for the start-up upgrade.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS IX_Hand_Treat_Open ON Hand_Treat (Pay_HandCode) "
    "WHERE RecvTime IS NULL AND CancelTime IS NULL",
    "CREATE INDEX IF NOT EXISTS IX_Hand_Treat_ModiTime ON Hand_Treat (ModiTime)",
};

struct BenchVenue {
    bool pg;
    int closed;
    ScratchDatabase scratch;
    std::unique_ptr<db::Database> conn;

    BenchVenue(bool pg_, int closed_) : pg(pg_), closed(closed_), scratch(pg_)
    {
        conn = db::Database::open(scratch.info);
        db::Database& d = *conn;
        venue::createBaseSchema(d);
        for (const char* ix : kIndexes) d.exec(QString::fromLatin1(ix));
        auto series = [](int count) {
            return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                .arg(count);
        };
        db::Transaction tx(d);
        // Half of the history settled, half cancelled.
        if (closed / 2 > 0)
            d.exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, UserCode, ModiTime, RecvUser, RecvTime) " +
                   series(closed / 2) +
                   "SELECT 'H' || i, '/K' || i || '/', '101', '2024-01-01 10:00:00', '101', '2024-01-01 12:00:00' FROM n");
        if (closed - closed / 2 > 0)
            d.exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, UserCode, ModiTime, CancelUser, CancelTime) " +
                   series(closed - closed / 2) +
                   "SELECT 'G' || i, '/J' || i || '/', '101', '2024-01-01 10:00:00', '101', '2024-01-01 11:00:00' FROM n");
        d.exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, UserCode, ModiTime) " + series(kOpen) +
               "SELECT 'B' || i, '/C' || i || '/', '101', '2024-05-01 10:00:00' FROM n");
        tx.commit();
        d.exec("ANALYZE");
    }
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

void defaultQuery(db::Database& d)
{
    const db::RecordSet rows = handtags::QueryTreats(d, handtags::TreatFilter{}, kNow);
    if (rows.size() != kOpen) throw db::DbError(QStringLiteral("the list shows %1 rows").arg(rows.size()));
}

void BM_TreatList(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        for (auto _ : state) defaultQuery(*v.conn);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_TreatList_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    BenchVenue* v = nullptr;
    try {
        v = &venueFor(pg, int(state.range(0)));
        statements = recordStatements(*v->conn, [v] { defaultQuery(*v->conn); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, *v->conn, statements, [] {});
}

// The sizes: 1,000 open records alone, and among 1,000,000 closed ones
// (a few seconds to fill). "--treat_history=N" replaces the second size.
int historySize = 1000000;

} // namespace

int main(int argc, char** argv)
{
    db::keepFreedMemory();
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QStringLiteral("--treat_history="))) {
            historySize = a.section(u'=', 1).toInt();
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    for (bool pg : {false, true})
        for (int size : {0, historySize}) {
            const std::string engine = pg ? "/postgres" : "/sqlite";
            benchmark::RegisterBenchmark(("BM_TreatList" + engine).c_str(), BM_TreatList, pg)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_TreatList_Floor" + engine).c_str(), BM_TreatList_Floor, pg)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    current.reset();
    return 0;
}
