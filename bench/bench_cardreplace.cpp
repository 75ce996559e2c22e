// Replacing a lost VIP card holding 50 items by a blank card, beside its
// floor: the very statements one replacement runs (both cards' checks and
// the transaction), recorded once with their values and replayed as bare
// prepared SQL in one transaction. On SQLite and (when CASHIER_TEST_PG names
// a server) on PostgreSQL. The argument is the number of cards in the venue,
// each with two items and its ledgers, so that every table the replacement
// touches grows with it. Each iteration first puts both cards, their items
// and the ledgers back as they were (untimed).
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "cardservice/CardLostReplace.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

// Times moving a lost card's balances and items to a blank card in a seeded venue that is kept in
// `current` while engine and size stay the same. The constructor seeds both cards and marks where
// the two ledgers end. Each iteration calls restore(), which readies the pair for another
// replacement, and then replace(), which checks both cards and writes the change. The floor
// records one replace() call and replays its statements after the same restore().
const QString kCashier = QStringLiteral("C01");
const QString kTime = QStringLiteral("2026-03-15 10:00:00");
// Includes the two items each numbered card gets: 101, 102 and P3 to P50 make 50.
const int kItems = 50;

struct BenchVenue {
    bool pg;
    int cards;
    ScratchDatabase scratch;
    QString lost, blank;
    // Highest ledger IDs after seeding; restore() deletes what lies above them, so they must be
    // set before its first call.
    qint64 useMark = 0, itemUseMark = 0;

    BenchVenue(bool pg_, int cards_) : pg(pg_), cards(cards_), scratch(pg_)
    {
        // Becomes the shared connection that restore(), replace() and the benchmarks fetch with
        // db::AdoConn().
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        // The middle card, C500 in a venue of 1,000. The blank card's number begins with B, so it
        // cannot meet one of the generated C numbers.
        lost = QStringLiteral("C%1").arg(cards / 2);
        blank = QStringLiteral("B1");
        db::Transaction tx(d);
        d.exec("INSERT INTO CardTypes (CardType, CardName, BrokeRate, CardRank) VALUES ('01', '金卡', 1, 2)");
        // Yields i = 1 to `cards` for the INSERT ... SELECT statements below, so one statement
        // fills a table whatever the size.
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                              .arg(cards);
        d.exec("INSERT INTO Cards (CardNo, IDCardNo, CardType, StartDay, EndDay, ReplDay, RemainNum, GiftMoney, JiFen, "
               "LockMoney, UseMoney, UseTimes, ClientName, PassWord) " + n +
               "SELECT 'C' || i, 'CHIP' || i, '01', '2024-01-01 00:00:00', '2099-12-31 00:00:00', '2024-01-01', 800, 100, "
               "50, 0, 0, 0, 'H' || i, 'pw' FROM n");
        // No dates, client name or password are given: this is the state restore() brings the card
        // back to with its NULLs and zeros.
        d.exec("INSERT INTO Cards (CardNo, IDCardNo, CardType, RemainNum, GiftMoney, JiFen, LockMoney, UseMoney, UseTimes) "
               "VALUES (?, 'CHIP-B1', '01', 0, 0, 0, 0, 0, 0)",
               {blank});
        d.exec("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, RemainNum) " + n +
               "SELECT 'C' || i, '保健', '101', 1, 5, 98, 4 FROM n UNION ALL "
               "SELECT 'C' || i, '保健', '102', 0, 3, 98, 3 FROM n");
        // The lost card holds 50 items.
        d.exec("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, RemainNum) "
               "WITH RECURSIVE k(j) AS (SELECT 3 UNION ALL SELECT j + 1 FROM k WHERE j < ?) "
               "SELECT ?, '保健', 'P' || j, 0, 10, 98, 6 FROM k",
               {kItems, lost});
        d.exec("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, FreeBL, UseNum, GainNum, RemainNum, "
               "Last_RemainNum, BillID, BillCode, UserCode, ModiTime) " + n +
               "SELECT 'C' || i, '保健', '101', 1, 1, 0, 4, 5, i, 'B' || i, 'U02', '2024-06-01 12:00:00' FROM n");
        // Three ledger rows for each numbered card, so 1,000 cards start with 3,000 rows; the
        // blank card has none.
        for (const char* label : {"发行", "充值", "消费"})
            d.exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Gain_Money, Cu_CardMoney, "
                   "Last_CardMoney, RecvUser, RecvTime) " + n +
                   "SELECT 'C' || i, 0, ?, 0, 400, 800, 400, 'U02', '2024-01-01 10:00:00' FROM n",
                   {QString::fromUtf8(label)});
        tx.commit();
        // Collects planner statistics for the new rows, so that PostgreSQL does not plan the first
        // statements without them.
        if (pg) d.exec("ANALYZE");
        useMark = d.scalar("SELECT MAX(ID) FROM Card_UseList").toLongLong();
        itemUseMark = d.scalar("SELECT MAX(ID) FROM Card_Item_UseList").toLongLong();
        GetSystemSetup(d, QStringLiteral("收银"), cardservice::LostReplaceRolesSetting, QString());
    }
    // Closes the connection first; `scratch` is destroyed after this body and then removes the
    // database.
    ~BenchVenue() { db::closeAdoConn(); }

    // Both cards, their items and the ledgers as before any replacement.
    void restore() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("UPDATE Cards SET RemainNum = 800, GiftMoney = 100, JiFen = 50, LostDate = NULL, LostReason = NULL "
               "WHERE CardNo = ?",
               {lost});
        d.exec("UPDATE Cards SET ReplDay = NULL, StartDay = NULL, EndDay = NULL, RemainNum = 0, GiftMoney = 0, "
               "JiFen = 0, ClientName = NULL, PassWord = NULL WHERE CardNo = ?",
               {blank});
        d.exec("UPDATE Card_Item_Prices SET RemainNum = 6 WHERE CardNo = ?", {lost});
        // The blank card was seeded without items, so whatever it holds came from a replacement.
        d.exec("DELETE FROM Card_Item_Prices WHERE CardNo = ?", {blank});
        // Cut by ID, which covers rows written under either card's number. IDs given out after
        // seeding are above the mark.
        d.exec("DELETE FROM Card_UseList WHERE ID > ?", {useMark});
        d.exec("DELETE FROM Card_Item_UseList WHERE ID > ?", {itemUseMark});
        // Seeding writes nothing here, so the whole table can be emptied without a mark.
        d.exec("DELETE FROM Card_LostReplace");
        tx.commit();
    }

    // The replacement as the button runs it once confirmed: both cards'
    // checks and the transaction.
    void replace() const
    {
        db::Database& d = db::AdoConn();
        using cardservice::ReplaceSide;
        // A check that returns a value refuses the card, and the value is the message. Throwing it
        // stops the run, so a replacement that would not be allowed is never timed. The blank card
        // is checked in its own role, as the one to receive.
        if (const auto r = cardservice::CheckLostReplaceCard(d, lost, ReplaceSide::Lost)) throw db::DbError(*r);
        if (const auto r = cardservice::CheckLostReplaceCard(d, blank, ReplaceSide::Replacement)) throw db::DbError(*r);
        cardservice::WriteLostReplace(d, lost, blank, QString(), kCashier, QString(), kTime);
    }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int cards)
{
    if (!current || current->pg != pg || current->cards != cards) {
        // Destroyed before the next is built, because the old destructor closes the shared
        // connection and would otherwise close the one the new venue has just set.
        current.reset();
        current = std::make_unique<BenchVenue>(pg, cards);
    }
    return *current;
}

void BM_LostReplace(benchmark::State& state, bool pg)
{
    // Must come before venueFor(), which creates a database on the named server.
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        for (auto _ : state) {
            state.PauseTiming();
            v.restore();
            state.ResumeTiming();
            v.replace();
        }
        // Counts the blank card's items after the last replacement, with no restore() in between:
        // 50 when the lost card's whole set has moved.
        state.counters["items"] = double(db::AdoConn().scalar(
            "SELECT COUNT(*) FROM Card_Item_Prices WHERE CardNo = ?", {v.blank}).toLongLong());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_LostReplace_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        // The recorded call needs a lost card that still has its balances and a blank one that is
        // empty, also when the benchmark before it left the pair replaced.
        v.restore();
        statements = recordStatements(db::AdoConn(), [&] { v.replace(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // `v` is out of scope here, so the reset reaches the venue through `current`. It also undoes
    // the replacement made while recording.
    replayStatements(state, db::AdoConn(), statements, [] { current->restore(); });
}

// Registered while the program's globals are initialised, before main() runs the benchmarks. The
// benchmark and its floor follow each other at each size, so both use one venue.
const bool registered = [] {
    registerEnginePairs("BM_LostReplace", BM_LostReplace, BM_LostReplace_Floor, {1000, 10000, 100000});
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    // Does nothing if no case got as far as building a venue.
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
