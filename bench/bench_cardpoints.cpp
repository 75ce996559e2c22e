// Exchanging a card's points by a template of 10 items on a card holding 50,
// and cancelling such an exchange, each beside its floor: the very
// statements one exchange (or cancellation) runs, recorded once with their
// values and replayed as bare prepared SQL in one transaction. On SQLite and
// (when CASHIER_TEST_PG names a server) on PostgreSQL. The argument is the
// number of cards in the venue, each with two items, its ledgers and an
// exchange of its own, so that every table the exchange touches grows with
// it. Each iteration first puts the card back as it was (untimed).
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "cardservice/CardJFExchange.h"
#include "core/SystemSetup.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

// Times making and cancelling a points exchange on one card of a seeded venue, which stays in
// `current` and is reused while engine and size stay the same. The constructor fills the tables
// and notes the highest ID in four of them; restore() takes out what was added past those marks. A
// cancellation needs an exchange to undo, so prepareCancel() makes one and remembers the card
// after it, and reopen() goes back to that state before each iteration. The floors record one
// exchange() or cancel() call and replay it with the same reset.
const QString kCashier = QStringLiteral("C01");
const QString kTime = QStringLiteral("2026-03-15 10:00:00");
// Counts the two items every card gets as well: 2 common ones plus P3 to P50 make 50.
const int kItems = 50;
const int kGrants = 10;

struct BenchVenue {
    bool pg;
    int cards;
    ScratchDatabase scratch;
    QString card;
    qint64 templateId = 0;
    // Highest IDs right after seeding. They must be set before restore() runs: with a mark still 0
    // it would delete the seeded rows too.
    qint64 useMark = 0, itemUseMark = 0, exchangeMark = 0, itemMark = 0;
    // After one exchange: the exchange to cancel and the card as it left.
    qint64 exchanged = 0;
    QVector<QPair<qint64, QString>> itemsAfter;

    BenchVenue(bool pg_, int cards_) : pg(pg_), cards(cards_), scratch(pg_)
    {
        // Opened as the shared connection, because restore(), exchange(), cancel() and the
        // benchmarks fetch theirs from db::AdoConn().
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        // A card from the middle of the venue, C500 of 1,000, so it is neither the first nor the
        // last row of its table.
        card = QStringLiteral("C%1").arg(cards / 2);
        db::Transaction tx(d);
        d.exec("INSERT INTO CardTypes (CardType, CardName, BrokeRate, CardRank) VALUES ('01', '金卡', 1, 2)");
        // Prefix for an INSERT ... SELECT that yields i = 1 to `cards`. The first row comes before
        // the limit is tested, so a size of 0 would still give one row.
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                              .arg(cards);
        d.exec("INSERT INTO Cards (CardNo, IDCardNo, CardType, StartDay, EndDay, ReplDay, RemainNum, GiftMoney, JiFen, "
               "LockMoney, UseMoney, UseTimes, ClientName, PassWord) " + n +
               "SELECT 'C' || i, 'CHIP' || i, '01', '2024-01-01 00:00:00', '2099-12-31 00:00:00', '2024-01-01', 800, 100, "
               "500, 0, 0, 0, 'H' || i, 'pw' FROM n");
        d.exec("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, AccountMoney, "
               "RemainNum) " + n +
               "SELECT 'C' || i, '保健', '101', 1, 5, 98, 0, 4 FROM n UNION ALL "
               "SELECT 'C' || i, '保健', '102', 0, 3, 98, 0, 3 FROM n");
        // The card holds 50 items; the template's first five grants join
        // items it holds, the other five are new to it.
        d.exec("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, AccountMoney, "
               "RemainNum) WITH RECURSIVE k(j) AS (SELECT 3 UNION ALL SELECT j + 1 FROM k WHERE j < ?) "
               "SELECT ?, '保健', 'P' || j, 1, 10, 98, 0, 6 FROM k",
               {kItems, card});
        d.exec("INSERT INTO Card_JFExchange_Template (Tno, TemplateName, UseJiFen, GainMoney, GainGiftMoney, "
               "ApplyCardType) VALUES (1, '积分换项目', 100, 50, 10, ',01,')");
        // Read before the next INSERT, which would replace the connection's last ID; the
        // template's item rows need it as their SourceID.
        templateId = d.lastInsertId();
        // The offset is 50 - 10 / 2 = 45, so j = 1 to 10 names P46 to P55: P46 to P50 are on the
        // card already, P51 to P55 are not.
        d.exec("INSERT INTO Card_JFExchange_Template_Prices (SourceID, PriceType, PriceID, FreeBL, ItemNum, ItemMoney) "
               "WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < ?) "
               "SELECT ?, '保健', 'P' || (j + ?), 1, 1, 98 FROM k",
               {kGrants, templateId, kItems - kGrants / 2});
        d.exec("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, FreeBL, UseNum, GainNum, RemainNum, "
               "Last_RemainNum, BillID, BillCode, UserCode, ModiTime, JFExchangeID) " + n +
               "SELECT 'C' || i, '保健', '101', 1, 0, 1, 4, 3, 0, '积分兑换', 'U02', '2024-06-01 12:00:00', i FROM n");
        d.exec("INSERT INTO Card_JFExchangeList (CardNo, TemplateID, TemplateName, ExchangeNum, UseJiFen, GainMoney, "
               "GainGiftMoney, PriceList, Remark, UserCode, ModiTime, AuthorizeUser) " + n +
               "SELECT 'C' || i, 0, '旧模板', 1, 100, 50, 10, '', '', 'U02', '2024-06-01 12:00:00', '' FROM n");
        for (const char* label : {"发行", "充值", "积分兑换"})
            d.exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Gain_Money, Cu_CardMoney, "
                   "Last_CardMoney, RecvUser, RecvTime) " + n +
                   "SELECT 'C' || i, 0, ?, 0, 400, 800, 400, 'U02', '2024-01-01 10:00:00' FROM n",
                   {QString::fromUtf8(label)});
        tx.commit();
        // Gives PostgreSQL's planner statistics for the freshly loaded tables; without them it
        // could plan for tables of unknown size until autovacuum gets there.
        if (pg) d.exec("ANALYZE");
        useMark = d.scalar("SELECT MAX(ID) FROM Card_UseList").toLongLong();
        itemUseMark = d.scalar("SELECT MAX(ID) FROM Card_Item_UseList").toLongLong();
        exchangeMark = d.scalar("SELECT MAX(ID) FROM Card_JFExchangeList").toLongLong();
        itemMark = d.scalar("SELECT MAX(ID) FROM Card_Item_Prices").toLongLong();
        GetSystemSetup(d, QStringLiteral("收银"), cardservice::JFExchangeRolesSetting, QString());
    }
    // The body runs before the members are destroyed, so the connection is closed before `scratch`
    // drops the database or removes its folder.
    ~BenchVenue() { db::closeAdoConn(); }

    // The card, its items and the ledgers as before any exchange.
    void restore() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("UPDATE Cards SET RemainNum = 800, GiftMoney = 100, JiFen = 500 WHERE CardNo = ?", {card});
        // Only the P items are put back, as the template grants no others; 101 and 102 keep their
        // seeded 4 and 3. The ID limit passes over rows an exchange added, which the next
        // statement deletes.
        d.exec("UPDATE Card_Item_Prices SET RemainNum = 6 WHERE CardNo = ? AND ID <= ? AND PriceID LIKE 'P%'",
               {card, itemMark});
        d.exec("DELETE FROM Card_Item_Prices WHERE ID > ?", {itemMark});
        // The ledgers are cut by ID and not by card: after seeding, nothing but the benchmarked
        // card's operations writes to them. New IDs lie above the mark on both engines, whether or
        // not freed numbers are used again.
        d.exec("DELETE FROM Card_UseList WHERE ID > ?", {useMark});
        d.exec("DELETE FROM Card_Item_UseList WHERE ID > ?", {itemUseMark});
        d.exec("DELETE FROM Card_JFExchangeList WHERE ID > ?", {exchangeMark});
        tx.commit();
    }

    // Runs one exchange on the shared connection and returns its ID, which cancel() and reopen()
    // use to find it. The date and time are fixed, so the request is the same on whatever day the
    // benchmark runs.
    qint64 exchange() const
    {
        cardservice::JFExchangeRequest r;
        r.cardNo = card;
        r.templateId = templateId;
        r.templateName = QStringLiteral("积分换项目");
        r.count = 1;
        r.userCode = kCashier;
        r.authoriser = QStringLiteral("");
        r.time = kTime;
        r.today = QDate(2026, 3, 15);
        return cardservice::WriteJFExchange(db::AdoConn(), r);
    }

    // One exchange made and remembered, for the cancellation to undo.
    void prepareCancel()
    {
        // Clears what an earlier run left, including an exchange already cancelled, so the new one
        // starts from the seeded balances.
        restore();
        exchanged = exchange();
        itemsAfter.clear();
        // The remaining number is kept as text, so that reopen() writes back the same decimal
        // without a detour through floating point.
        for (const db::Row& r : db::AdoConn().query("SELECT ID, RemainNum FROM Card_Item_Prices WHERE CardNo = ?", {card}))
            itemsAfter.push_back({r.toInt("ID"), r.text("RemainNum")});
        // These marks lie after the exchange's own ledger rows, so reopen() keeps those and
        // deletes just what the cancellation appended.
        useAfter = db::AdoConn().scalar("SELECT MAX(ID) FROM Card_UseList").toLongLong();
        itemUseAfter = db::AdoConn().scalar("SELECT MAX(ID) FROM Card_Item_UseList").toLongLong();
    }

    // Undoes a cancellation: the exchange open again, the card as it left it.
    void reopen() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        // The seeded balances after one exchange by the template: 800 + 50, 100 + 10 and 500 -
        // 100. Change these together with the seed, the template or the count in exchange().
        d.exec("UPDATE Cards SET RemainNum = 850, GiftMoney = 110, JiFen = 400 WHERE CardNo = ?", {card});
        for (const auto& [id, remain] : itemsAfter)
            d.exec("UPDATE Card_Item_Prices SET RemainNum = ? WHERE ID = ?", {remain, id});
        d.exec("UPDATE Card_JFExchangeList SET CancelTime = NULL, CancelUser = NULL, CancelAuthorizeUser = NULL "
               "WHERE ID = ?",
               {exchanged});
        // The exchange itself must stay, as `exchanged` still names it; only rows written after it
        // go.
        d.exec("DELETE FROM Card_JFExchangeList WHERE ID > ?", {exchanged});
        d.exec("DELETE FROM Card_UseList WHERE ID > ?", {useAfter});
        d.exec("DELETE FROM Card_Item_UseList WHERE ID > ?", {itemUseAfter});
        tx.commit();
    }

    void cancel() const { cardservice::CancelJFExchange(db::AdoConn(), exchanged, kCashier, QString(), kTime); }

    qint64 useAfter = 0, itemUseAfter = 0;
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int cards)
{
    if (!current || current->pg != pg || current->cards != cards) {
        // The old venue must go before the new one is built. Its destructor closes the shared
        // connection, and if it ran after the new constructor it would close the new venue's
        // connection. Should building throw, `current` stays empty and the next call tries again.
        current.reset();
        current = std::make_unique<BenchVenue>(pg, cards);
    }
    return *current;
}

void BM_JFExchange(benchmark::State& state, bool pg)
{
    // Tested before venueFor(), which would otherwise try to create a database on a server that is
    // not named.
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        for (auto _ : state) {
            state.PauseTiming();
            v.restore();
            state.ResumeTiming();
            v.exchange();
        }
        // Counted with the last iteration's exchange still in place: the 50 items held plus the
        // five new ones give 55.
        state.counters["items"] = double(
            db::AdoConn().scalar("SELECT COUNT(*) FROM Card_Item_Prices WHERE CardNo = ?", {v.card}).toLongLong());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_JFExchange_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        v.restore();
        // Recording really runs the exchange, so the card is restored before it, and the replay's
        // reset takes its rows out again.
        statements = recordStatements(db::AdoConn(), [&] { v.exchange(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // The lambda goes through `current` because `v` ended with the try block; both mean the same
    // venue.
    replayStatements(state, db::AdoConn(), statements, [] { current->restore(); });
}

void BM_JFExchangeCancel(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        // Made once for the whole loop. The first reopen() then finds nothing cancelled and merely
        // writes the same values again.
        v.prepareCancel();
        for (auto _ : state) {
            state.PauseTiming();
            v.reopen();
            state.ResumeTiming();
            v.cancel();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_JFExchangeCancel_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        v.prepareCancel();
        statements = recordStatements(db::AdoConn(), [&] { v.cancel(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // Reset by reopen() and not restore(): the recorded values name the exchange by its ID, and
    // restore() would delete that row.
    replayStatements(state, db::AdoConn(), statements, [] { current->reopen(); });
}

// The initializer runs before main(), so the cases are registered when the library starts them.
// Each benchmark and its floor share a venue; the second call begins again at the first engine and
// size, so its venues are built anew.
const bool registered = [] {
    registerEnginePairs("BM_JFExchange", BM_JFExchange, BM_JFExchange_Floor, {1000, 10000, 100000});
    registerEnginePairs("BM_JFExchangeCancel", BM_JFExchangeCancel, BM_JFExchangeCancel_Floor, {1000, 10000, 100000});
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    // When each case was skipped there is no venue, and the reset does nothing.
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
