// The card account window's look-up of one card beside its floor: the card
// with its type, its ledger rows newest first, the nine column totals and
// its unpaid arrears, as the window reads them, against the very statements
// replayed as bare prepared SQL. The card looked up has 20,000 ledger rows;
// the argument is the number of other cards in the venue, each with a few
// ledger rows and an arrears row, so that the look-up shows whether it stays
// flat in the number of cards (the upgrade indexes the ledgers by card).
// On SQLite and (when CASHIER_TEST_PG names a server) on PostgreSQL.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "cardservice/CardAccount.h"
#include "core/SystemSetup.h"
#include "platform/db/RecordSet.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

const QString kCard = QStringLiteral("BIG");
constexpr int kLedgerRows = 20000;

struct BenchVenue {
    bool pg;
    int cards;
    ScratchDatabase scratch;

    BenchVenue(bool pg_, int cards_) : pg(pg_), cards(cards_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        db::Transaction tx(d);
        d.exec("INSERT INTO CardTypes (CardType, CardName, BrokeRate, CardRank) VALUES ('01', '金卡', 1, 2)");
        auto series = [](int count) {
            return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                .arg(count);
        };
        d.exec("INSERT INTO Cards (CardNo, IDCardNo, CardType, StartDay, EndDay, ReplDay, RemainNum, GiftMoney, JiFen, "
               "LockMoney, ClientName, Tele, PassWord) " + series(cards) +
               "SELECT 'C' || i, 'CHIP' || i, '01', '2024-01-01 00:00:00', '2099-12-31 00:00:00', '2024-01-01', 800, "
               "100, 50, 0, 'H' || i, '138' || i, '' FROM n");
        d.exec("INSERT INTO Cards (CardNo, IDCardNo, CardType, StartDay, EndDay, ReplDay, RemainNum, GiftMoney, JiFen, "
               "LockMoney, ClientName, Tele, PassWord) VALUES (?, 'CHIPBIG', '01', '2024-01-01 00:00:00', "
               "'2099-12-31 00:00:00', '2024-01-01', 800, 100, 50, 0, '大户', '13900000000', '1')",
               {kCard});
        for (const char* label : {"充值", "消费", "主附卡"})
            d.exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Gain_Money, "
                   "Cu_CardMoney, Cu_GiftMoney, Last_CardMoney, RecvUser, RecvTime) " + series(cards) +
                   "SELECT 'C' || i, 0, ?, 10, 1, 20, 800, 100, 790, 'U02', '2024-01-01 10:00:00' FROM n",
                   {QString::fromUtf8(label)});
        d.exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
               "Use_CardPriceMoney, Use_FreePriceMoney, Use_BrokeMoney, Gain_Money, Gain_GiftMoney, Gain_JiFen, "
               "Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, Last_CardMoney, RecvUser, RecvTime, ReMark) " +
                   series(kLedgerRows) +
                   "SELECT ?, i, 'B' || i, 12.5, 1.25, 3, 98, 0, 4.5, 0, 0, 12, 800, 100, 50, 812.5, 'U02', "
                   "'2024-01-01 10:00:00', '' FROM n",
               {kCard});
        d.exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, UserCode) " +
                   series(cards) + "SELECT 'C' || i, '发行', 500, 100, '2024-01-01 10:00:00', 'U02' FROM n");
        d.exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, UserCode) "
               "VALUES (?, '充值', 500, 50, '2024-01-01 10:00:00', 'U02')",
               {kCard});
        tx.commit();
        // RecvTime apart per row, so the order is the ledger's own.
        d.exec(pg ? "UPDATE Card_UseList SET RecvTime = RecvTime + BillID * INTERVAL '1 second' WHERE CardNo = 'BIG'"
                  : "UPDATE Card_UseList SET RecvTime = datetime(RecvTime, '+' || BillID || ' seconds') WHERE CardNo = 'BIG'");
        if (pg) d.exec("ANALYZE");
    }
    ~BenchVenue() { db::closeAdoConn(); }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int cards)
{
    if (!current || current->pg != pg || current->cards != cards) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, cards);
    }
    return *current;
}

// What the window reads for one look-up.
void lookUp()
{
    db::Database& d = db::AdoConn();
    const std::optional<cardservice::AccountCard> card = cardservice::ReadAccountCard(d, kCard);
    if (!card) throw db::DbError(QStringLiteral("the card is missing"));
    const db::RecordSet rows = cardservice::ReadLedger(d, kCard);
    if (rows.size() != kLedgerRows) throw db::DbError(QStringLiteral("the ledger shows %1 rows").arg(rows.size()));
    benchmark::DoNotOptimize(cardservice::LedgerTotals(d, kCard));
    benchmark::DoNotOptimize(cardservice::UnpaidArrears(d, kCard));
}

void BM_CardLookUp(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        venueFor(pg, int(state.range(0)));
        for (auto _ : state) lookUp();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_CardLookUp_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        venueFor(pg, int(state.range(0)));
        statements = recordStatements(db::AdoConn(), [] { lookUp(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] {});
}

const bool registered = [] {
    registerEnginePairs("BM_CardLookUp", BM_CardLookUp, BM_CardLookUp_Floor, {1000, 20000});
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
