// The guest-message list's default query (no filter ticked: the last 24
// hours and every message still open), beside its floor: the very statements
// the query runs, recorded once with their values and replayed as bare
// prepared SQL. On SQLite and (when CASHIER_TEST_PG names a server) on
// PostgreSQL. The argument is the number of closed messages (voided or
// confirmed, all older than a day) behind the 1,000 open ones: the query
// should cost the same with a venue's whole history behind it as with the
// open messages alone (argument 0).
//
// The indexes below are the ones the start-up upgrade is to create for the
// list (created here too until it does; the same names, so that nothing is
// made twice).
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/UpdateDataBase.h"
#include "handtags/Message.h"
#include "platform/db/DbError.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

const int kOpen = 1000;

const char* const kIndexes[] = {
    // the recent ones
    "CREATE INDEX IF NOT EXISTS IX_Hand_Message_ModiTime ON Hand_Message (ModiTime)",
    // the open ones: the list's open flag
    "CREATE INDEX IF NOT EXISTS IX_Hand_Message_IsOpen ON Hand_Message "
    "((CASE WHEN BillID IS NULL AND CancelTime IS NULL THEN 1 ELSE 0 END))",
    // a tag's messages: the editor's check, the selection, the settlement
    "CREATE INDEX IF NOT EXISTS IX_Hand_Message_HandCode ON Hand_Message (HandCode)",
};

struct MessageVenue {
    bool pg;
    int closed;
    ScratchDatabase scratch;

    MessageVenue(bool pg_, int closed_) : pg(pg_), closed(closed_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        for (const char* ix : kIndexes) d.exec(QString::fromLatin1(ix));
        db::Transaction tx(d);
        const auto upTo = [](int n) {
            return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(n);
        };
        // The history: every other message voided, the rest confirmed by a
        // bill, entered over the two years before last week.
        if (closed > 0)
            d.exec(QStringLiteral("INSERT INTO Hand_Message (HandCode, Message, UserCode, ModiTime, CancelUser, CancelTime, "
                                  "BillID, RecvTime) ") + upTo(closed) +
                   QStringLiteral("SELECT 'T' || (i % 5000), '留言' || i, '101', DATEADD('minute', -10080 - i, GETDATE()), "
                                  "CASE WHEN i % 2 = 0 THEN '101' END, "
                                  "CASE WHEN i % 2 = 0 THEN DATEADD('minute', -10000 - i, GETDATE()) END, "
                                  "CASE WHEN i % 2 = 1 THEN i END, "
                                  "CASE WHEN i % 2 = 1 THEN DATEADD('minute', -10000 - i, GETDATE()) END FROM n"));
        // The open ones, one per tag, entered over the last weeks.
        d.exec(QStringLiteral("INSERT INTO Hand_Message (HandCode, Message, UserCode, ModiTime) ") + upTo(kOpen) +
               QStringLiteral("SELECT 'A' || i, '朋友在大厅等候', '101', DATEADD('minute', -30 * i, GETDATE()) FROM n"));
        tx.commit();
        if (pg) d.exec(QStringLiteral("ANALYZE"));
    }
};

std::unique_ptr<MessageVenue> current;

MessageVenue& venueFor(bool pg, int closed)
{
    if (!current || current->pg != pg || current->closed != closed) {
        // The connection goes before its database is dropped.
        db::closeAdoConn();
        current.reset();
        current = std::make_unique<MessageVenue>(pg, closed);
    }
    return *current;
}

db::RecordSet defaultList()
{
    const db::RecordSet rows = handtags::LoadMessages(db::AdoConn(), handtags::MessageFilter{});
    if (rows.size() != kOpen) throw db::DbError(QStringLiteral("the list did not find the open messages"));
    return rows;
}

void BM_MessageList(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        venueFor(pg, int(state.range(0)));
        for (auto _ : state) benchmark::DoNotOptimize(defaultList().size());
        state.counters["rows"] = kOpen;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_MessageList_Floor(benchmark::State& state, bool pg)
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

const bool registered =
    (registerEnginePairs("BM_MessageList", BM_MessageList, BM_MessageList_Floor, {0, 1000000}), true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        db::closeAdoConn();
        current.reset();
    });
}
