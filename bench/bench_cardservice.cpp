// Topping up a VIP card and reversing the top-up, beside their floors: the
// very statements one call runs, recorded once with their values and
// replayed as bare prepared SQL in one transaction. On SQLite and (when
// CASHIER_TEST_PG names a server) on PostgreSQL. The argument is the number
// of cards in the venue, each with its ledgers: an issue and a top-up in
// Card_ACList with their payment lines, arrears collected since, three
// balance movements, two items and their item log, so that every table the
// operations touch grows with it.
//
// The top-up takes a template with three items (one merged into the card's,
// two new, one of them with an expiry and a use limit), paid either in a
// split of cash and bank card or from another card. The reversal takes back
// the split top-up; the reversal list shows the cashier's records of the
// last 24 hours among the venue's older ones.
// Each iteration first puts the cards, their items and ledgers and the
// tables' identities back as they were (untimed), so that every run, and its
// floor, writes the same rows under the same identities.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "cardservice/CardReversal.h"
#include "cardservice/TopUpTransaction.h"
#include "cardservice/TopUpValidation.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/db/RecordSet.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <memory>

namespace {

const QString kCashier = QStringLiteral("C01");
const QString kStation = QStringLiteral("PC1");
const QString kCaption = QStringLiteral("贵宾卡充值");
// The card topped up, and the card paying for it; both in the middle of the
// venue's cards.
const QString kCard = QStringLiteral("C500");
const QString kPayingCard = QStringLiteral("C501");

// Every question answered Yes, every message taken.
class YesBoxes : public box::Presenter {
public:
    box::Reply present(const box::Request& r) override
    {
        lastText = r.text;
        return {r.buttonSetOf() == box::vbYesNo || r.buttonSetOf() == box::vbYesNoCancel ? box::vbYes : box::vbOK, {}};
    }
    QString lastText;
};

YesBoxes boxes;

// Tables whose new rows an operation adds under an identity; reset by
// deleting what lies past a mark and setting the identity back.
const char* const kLedgers[] = {"Card_UseList", "Card_Item_UseList", "Card_ACList", "Other_RecvList",
                                "Card_AC_QianKuan", "Card_Item_Prices", "Card_VisualRequest"};
// Rows of the two cards, put back whole.
const char* const kCardRows[] = {"Cards", "Card_Item_Prices"};

// The two cards with their ledgers as at one moment, and how to go back to it.
class Snapshot {
public:
    Snapshot(db::Database& d, const QString& tag, const QMap<QString, qint64>& marks) : tag_(tag), marks_(marks)
    {
        auto keep = [&](const QString& table, const char* kind, const QString& where, const QVariantList& values) {
            if (d.tableExists(copy(table, kind))) d.exec(QStringLiteral("DROP TABLE %1").arg(copy(table, kind)));
            d.exec(QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2 WHERE 1 = 0").arg(copy(table, kind), table));
            d.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2 WHERE %3").arg(copy(table, kind), table, where), values);
        };
        for (const char* t : kLedgers) {
            const QString table = QString::fromLatin1(t);
            keep(table, "L", QStringLiteral("ID > ?"), {marks_.value(table)});
            identities_[table] = d.scalar(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM %1").arg(table)).toLongLong();
        }
        for (const char* t : kCardRows)
            keep(QString::fromLatin1(t), "C", QStringLiteral("CardNo IN (?, ?)"), {kCard, kPayingCard});
    }

    void restore(db::Database& d) const
    {
        db::Transaction tx(d);
        for (const char* t : kLedgers) {
            const QString table = QString::fromLatin1(t);
            d.exec(QStringLiteral("DELETE FROM %1 WHERE ID > ?").arg(table), {marks_.value(table)});
            // The cards' items come back whole below.
            if (table != QLatin1String("Card_Item_Prices"))
                d.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(table, copy(table, "L")));
            setIdentity(d, table, identities_.value(table));
        }
        for (const char* t : kCardRows) {
            const QString table = QString::fromLatin1(t);
            d.exec(QStringLiteral("DELETE FROM %1 WHERE CardNo IN (?, ?)").arg(table), {kCard, kPayingCard});
            d.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(table, copy(table, "C")));
        }
        tx.commit();
    }

private:
    QString copy(const QString& table, const char* kind) const
    {
        return QStringLiteral("Bench_%1%2_%3").arg(tag_, QString::fromLatin1(kind), table);
    }
    static void setIdentity(db::Database& d, const QString& table, qint64 last)
    {
        if (d.engine() == db::Engine::Sqlite)
            d.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ? COLLATE NOCASE"), {last, table});
        else
            d.scalar(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'id'), ?, ?)"),
                     {table.toLower(), qMax<qint64>(last, 1), last > 0});
    }

    QString tag_;
    QMap<QString, qint64> marks_;
    QMap<QString, qint64> identities_;
};

struct BenchVenue {
    bool pg;
    int cards;
    ScratchDatabase scratch;
    qint32 templateId = 0;
    QMap<QString, qint64> marks; // each ledger's last identity before any bench operation
    std::unique_ptr<Snapshot> before;

    BenchVenue(bool pg_, int cards_) : pg(pg_), cards(cards_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        db::Transaction tx(d);
        venue::addPayMent(d, "01", "现金");
        venue::addPayMent(d, "02", "银行卡");
        venue::addPayMent(d, "05", "贵宾卡付款");
        const char* const items[][2] = {{"101", "中式足疗"}, {"102", "泰式按摩"}, {"103", "修脚"}};
        for (const auto& item : items) {
            venue::PriceDef def;
            def.id = QString::fromUtf8(item[0]), def.name = QString::fromUtf8(item[1]), def.price = Money::fromInt(98);
            def.hourNum = 60;
            venue::addPrice(d, def);
        }
        d.exec("INSERT INTO CardTypes (CardType, CardName, BrokeRate, CardRank) VALUES ('01', '金卡', 1, 2)");
        d.exec("INSERT INTO Card_AC_Template (TempLate_Name, Apply_CardType, Sell_Price, Gain_Money, Gain_GiftMoney, "
               "Gain_JF, SetValidity) VALUES ('充值1000送200', ',01,', 1000, 1000, 200, 100, 12)");
        templateId = qint32(d.lastInsertId());
        d.exec("INSERT INTO Card_AC_Template_Prices (SourceID, PriceType, PriceID, ItemNum, ItemMoney, FreeBL, ExpireDate, "
               "TimesLimit) VALUES (?, '保健', '101', 5, 98, 1, '2,6', '1,1'), (?, '保健', '102', 3, 98, 0, '', ''), "
               "(?, '保健', '103', 2, 98, 1, '', '')",
               {templateId, templateId, templateId});

        // The venue's cards, C1 … Cn, each issued with its ledgers, written
        // by bulk statements both engines take.
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                              .arg(cards);
        d.exec("INSERT INTO Cards (CardNo, IDCardNo, CardType, StartDay, EndDay, ReplDay, RemainNum, GiftMoney, JiFen, "
               "LockMoney, UseMoney, UseTimes, ClientName) " + n +
               "SELECT 'C' || i, 'CHIP' || i, '01', '2024-01-01 00:00:00', '2099-12-31 00:00:00', '2024-01-01', 800, 100, "
               "50, 0, 0, 0, 'H' || i FROM n");
        d.exec("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, RemainNum) " + n +
               "SELECT 'C' || i, '保健', '101', 1, 5, 98, 4 FROM n UNION ALL "
               "SELECT 'C' || i, '保健', '102', 0, 3, 98, 3 FROM n");
        d.exec("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, FreeBL, UseNum, GainNum, RemainNum, "
               "Last_RemainNum, BillID, BillCode, UserCode, ModiTime) " + n +
               "SELECT 'C' || i, '保健', '101', 1, 1, 0, 4, 5, i, 'B' || i, 'U02', '2024-06-01 12:00:00' FROM n");
        for (const char* op : {"发行", "充值"})
            d.exec("INSERT INTO Card_ACList (CardNo, CardType, OptType, Item_Money, PayMentCode, UserCode, ModiTime, "
                   "Remark) " + n + "SELECT 'C' || i, '金卡', ?, 500, '01', 'U02', '2024-01-01 10:00:00', '' FROM n",
                   {QString::fromUtf8(op)});
        d.exec("INSERT INTO Other_RecvList (SourceID, BillID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, "
               "RecvUser, RecvTime) SELECT ID, 0, CASE OptType WHEN '发行' THEN '贵宾卡发行' ELSE '贵宾卡充值' END, "
               "'01', 1, 500, 500, 'U02', '2024-01-01 10:00:00' FROM Card_ACList");
        for (const char* label : {"发行", "充值", "消费"})
            d.exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Gain_Money, Cu_CardMoney, "
                   "Last_CardMoney, RecvUser, RecvTime) " + n +
                   "SELECT 'C' || i, 0, ?, 0, 400, 800, 400, 'U02', '2024-01-01 10:00:00' FROM n",
                   {QString::fromUtf8(label)});
        // The paying card can pay the top-up many times over.
        d.exec("UPDATE Cards SET RemainNum = 100000 WHERE CardNo = ?", {kPayingCard});
        // Arrears left by each issue, collected since.
        d.exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, UserCode, RecvTime, "
               "RecvUser) " + n + "SELECT 'C' || i, '发行', 500, 100, '2024-01-01 10:00:00', 'U02', '2024-02-01 10:00:00', "
               "'U02' FROM n");
        // The split of the top-up: 600 in cash, 400 by bank card.
        d.exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode, "
               "Computer_Name) VALUES ('01', 1, 600, 600, 0, ?, ?), ('02', 1, 400, 400, 0, ?, ?)",
               {kCashier, kStation, kCashier, kStation});
        tx.commit();
        // The server plans on statistics of the tables as they are, as a
        // venue's server would have them.
        if (pg) d.exec("ANALYZE");
        for (const char* t : kLedgers) {
            const QString table = QString::fromLatin1(t);
            marks[table] = d.scalar(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM %1").arg(table)).toLongLong();
        }
        before = std::make_unique<Snapshot>(d, QStringLiteral("B"), marks);
    }
    ~BenchVenue() { db::closeAdoConn(); }

    // The venue just after one split top-up of the card, made once; the
    // top-up's record as the reversal list shows it.
    Snapshot& afterTopUp(cardservice::ReversalRecord* record);

    // The top-up as the window's checks hand it to the transaction.
    cardservice::TopUpValues values(bool payingCard) const
    {
        cardservice::TopUpWindowState w;
        cardservice::PayPanelState& p = w.panel;
        p.mode = cardservice::PayPanelMode::TopUp;
        p.caption = kCaption;
        p.cashier = kCashier;
        p.computerName = kStation;
        p.received = Money::fromInt(1000);
        p.payMentCode = QStringLiteral("01");
        if (payingCard) {
            p.payByCard = true;
            p.payingCardNo = kPayingCard;
        } else {
            p.severalMethods = true;
            p.multiPayTotal = Money::fromInt(1000);
        }
        w.cardText = kCard;
        w.cardTypeName = QStringLiteral("金卡");
        w.templateId = templateId;
        w.templateName = QStringLiteral("充值1000送200");
        w.price = Money::fromInt(1000);
        cardservice::TopUpHooks hooks;
        hooks.acCheck = [] { return true; };
        hooks.clearWindow = [] {};
        hooks.setRemark = [](const QString&) {};
        std::optional<cardservice::TopUpValues> v = cardservice::ValidateTopUp(db::AdoConn(), w, hooks);
        if (!v) throw db::DbError(QStringLiteral("the top-up's checks refused it: ") + boxes.lastText);
        return *v;
    }
};

std::unique_ptr<BenchVenue> current;
// The venue after its top-up, and that top-up's record.
std::unique_ptr<Snapshot> topped;
cardservice::ReversalRecord toppedRecord;

BenchVenue& venueFor(bool pg, int cards)
{
    box::setPresenter(&boxes);
    if (!current || current->pg != pg || current->cards != cards) {
        topped.reset();
        current.reset();
        current = std::make_unique<BenchVenue>(pg, cards);
    }
    return *current;
}

void topUp(const cardservice::TopUpValues& v, qint64* recordId = nullptr)
{
    const cardservice::TopUpResult r = cardservice::RunTopUp(db::AdoConn(), v, kCaption);
    if (!r.done) throw db::DbError(r.reason.isEmpty() ? boxes.lastText : r.reason);
    if (recordId) *recordId = r.recordId;
}

Snapshot& BenchVenue::afterTopUp(cardservice::ReversalRecord* record)
{
    if (!topped) {
        db::Database& d = db::AdoConn();
        before->restore(d);
        qint64 id = 0;
        topUp(values(false), &id);
        for (const db::Row& r : cardservice::LoadReversalRecords(d, kCashier, 24))
            if (r.toInt(QStringLiteral("ID")) == id) toppedRecord = cardservice::ReversalRecord::fromRow(r);
        if (toppedRecord.id != id) throw db::DbError(QStringLiteral("the top-up is not in the reversal list"));
        topped = std::make_unique<Snapshot>(d, QStringLiteral("A"), marks);
    }
    *record = toppedRecord;
    return *topped;
}

// Reads the reversal's plan and writes it, as the 撤消 button does after
// its questions.
void reverse(const cardservice::ReversalRecord& record)
{
    db::Database& d = db::AdoConn();
    const std::optional<cardservice::ReversalPlan> plan = cardservice::ReadReversal(d, record, [] { return true; });
    if (!plan) throw db::DbError(QStringLiteral("the reversal stopped"));
    static const QString time = GetServerTime();
    cardservice::WriteReversal(d, *plan, kCashier, QString(), time);
}

void runTopUp(benchmark::State& state, bool pg, bool payingCard)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        v.before->restore(db::AdoConn());
        const cardservice::TopUpValues values = v.values(payingCard);
        for (auto _ : state) {
            state.PauseTiming();
            v.before->restore(db::AdoConn());
            state.ResumeTiming();
            topUp(values);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// The floor: the very statements one top-up runs, replayed bare.
void runTopUpFloor(benchmark::State& state, bool pg, bool payingCard)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        v.before->restore(db::AdoConn());
        const cardservice::TopUpValues values = v.values(payingCard);
        v.before->restore(db::AdoConn());
        statements = recordStatements(db::AdoConn(), [&] { topUp(values); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] { current->before->restore(db::AdoConn()); });
}

// The reversal of the split top-up: its checks' reads and its transaction.
void BM_ReverseTopUp(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        cardservice::ReversalRecord record;
        Snapshot& topped = v.afterTopUp(&record);
        for (auto _ : state) {
            state.PauseTiming();
            topped.restore(db::AdoConn());
            state.ResumeTiming();
            reverse(record);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_ReverseTopUp_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    Snapshot* topped = nullptr;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        cardservice::ReversalRecord record;
        topped = &v.afterTopUp(&record);
        topped->restore(db::AdoConn());
        statements = recordStatements(db::AdoConn(), [&] { reverse(record); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [topped] { topped->restore(db::AdoConn()); });
}

// The reversal window's list of the cashier's records of the last 24 hours,
// among the venue's older records of other cashiers.
void BM_ReversalList(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        cardservice::ReversalRecord record;
        v.afterTopUp(&record).restore(db::AdoConn());
        for (auto _ : state) {
            const db::RecordSet rows = cardservice::LoadReversalRecords(db::AdoConn(), kCashier, 24);
            if (rows.size() != 1) throw db::DbError(QStringLiteral("the list shows %1 records").arg(rows.size()));
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_ReversalList_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        cardservice::ReversalRecord record;
        v.afterTopUp(&record).restore(db::AdoConn());
        statements = recordStatements(db::AdoConn(), [] { cardservice::LoadReversalRecords(db::AdoConn(), kCashier, 24); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] {});
}

void BM_TopUpSplit(benchmark::State& s, bool pg) { runTopUp(s, pg, false); }
void BM_TopUpSplit_Floor(benchmark::State& s, bool pg) { runTopUpFloor(s, pg, false); }
void BM_TopUpPayingCard(benchmark::State& s, bool pg) { runTopUp(s, pg, true); }
void BM_TopUpPayingCard_Floor(benchmark::State& s, bool pg) { runTopUpFloor(s, pg, true); }

const bool registered = (registerEnginePairs("BM_TopUpSplit", BM_TopUpSplit, BM_TopUpSplit_Floor, {1000, 100000}),
                         registerEnginePairs("BM_TopUpPayingCard", BM_TopUpPayingCard, BM_TopUpPayingCard_Floor,
                                             {1000, 100000}),
                         registerEnginePairs("BM_ReverseTopUp", BM_ReverseTopUp, BM_ReverseTopUp_Floor, {1000, 100000}),
                         registerEnginePairs("BM_ReversalList", BM_ReversalList, BM_ReversalList_Floor, {1000, 100000}),
                         true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        topped.reset();
        current.reset();
    });
}
