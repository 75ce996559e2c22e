// Collecting 100 open charges of a contract company (1,000) split over two
// payment methods and a VIP card's balance and gift money, and reversing
// that collection: each operation's checks (questions answered Yes) and its
// transaction, beside its floor, the very statements recorded once with
// their values and replayed as bare prepared SQL in one transaction. On
// SQLite and (when CASHIER_TEST_PG names a server) on PostgreSQL. The
// argument is the number of earlier collections, each with its collected
// charge and payment line, and of earlier card-ledger rows. The reversal
// finds a collection's charges by RecvID: it stands on the index proposed
// for the start-up upgrade (created here). Each iteration first puts the
// data back as it was (untimed); the charges are listed once, as the window
// lists them before the cashier confirms.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "accounts/Collection.h"
#include "accounts/CollectionReversal.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <memory>

namespace {

const QString kCashier = QStringLiteral("C01");
const QString kComputer = QStringLiteral("SY-01");
const QString kCard = QStringLiteral("K0");
const QString kTime = QStringLiteral("2026-03-15 10:00:00");
const QString kLater = QStringLiteral("2026-03-15 10:05:00");
const QDate kToday(2026, 3, 15);

// Every question answered Yes, every message acknowledged.
struct YesPresenter : box::Presenter {
    box::Reply present(const box::Request&) override { return {box::vbYes, QString()}; }
};

struct BenchVenue {
    bool pg;
    int history;
    ScratchDatabase scratch;
    qint64 company = 0;
    qint64 recvMark = 0, chargeMark = 0, otherMark = 0, useMark = 0;
    qint64 collected = 0;             // the collection the reversal undoes
    QVector<QVariantList> lines;      // its payment lines
    QString paidBy;
    accounts::CollectionForm form;    // the window's list, loaded once
    YesPresenter yes;
    box::Presenter* previous = nullptr;

    BenchVenue(bool pg_, int history_) : pg(pg_), history(history_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        // The upgrade step proposed with the collection.
        d.exec("CREATE INDEX IF NOT EXISTS IX_Contract_ARList_RecvID ON Contract_ARList (RecvID)");
        db::Transaction tx(d);
        venue::addRole(d, 1, QStringLiteral("收银员"), true, false);
        venue::addUser(d, kCashier, QStringLiteral("1"), QStringLiteral("收银"), 1);
        const char* methods[][3] = {{"01", "现金", "0"}, {"02", "银行卡", "0"}, {"08", "贵宾卡付款", "1"},
                                    {"09", "贵宾卡赠送金额", "1"}};
        for (const auto& m : methods)
            d.exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, ExchangeRate) VALUES (?, ?, ?, 1)",
                   {QString::fromLatin1(m[0]), QString::fromUtf8(m[1]), QString::fromLatin1(m[2]).toInt()});
        d.exec("INSERT INTO Contracts (ContractNo, ContractName, ContractDate, StartDate, EndDate) "
               "VALUES ('C001', '星海贸易公司', '2026-01-01', '2026-01-01', '2026-12-31')");
        company = d.lastInsertId();
        d.exec("INSERT INTO CardTypes (CardType, CardName, BrokeRate) VALUES ('01', '金卡', 1)");
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                              .arg(history);
        d.exec("INSERT INTO Cards (CardNo, CardType, EndDay, ReplDay, RemainNum, GiftMoney, JiFen) " + n +
               "SELECT 'K' || i, '01', '2099-12-31', '2025-01-01', 100, 0, 0 FROM n");
        d.exec("INSERT INTO Cards (CardNo, CardType, EndDay, ReplDay, RemainNum, GiftMoney, JiFen) "
               "VALUES (?, '01', '2099-12-31', '2025-01-01', 10000, 1000, 0)",
               {kCard});
        // The earlier collections, each of one charge of the company, and
        // as many earlier movements on cards (some of them on this card).
        d.exec("INSERT INTO Contract_ARRecv (ContractID, ARMoney, RecvUser, RecvTime, RecvRemark) " + n +
               "SELECT ?, 10, 'C01', '2026-03-01 10:00:00', '' FROM n",
               {company});
        d.exec("INSERT INTO Contract_ARList (ContractID, BillID, BillCode, BillRemark, ARMoney, ARUser, ARTime, RecvID, "
               "RecvPayment, RecvUser, RecvTime, RecvRemark) SELECT ContractID, ID, 'H' || ID, '', 10, 'C01', "
               "'2026-02-28 10:00:00', ID, '现金', 'C01', RecvTime, '' FROM Contract_ARRecv");
        d.exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
               "RecvTime) SELECT ID, '合约单位挂帐收款', '01', 1, 10, 10, 'C01', RecvTime FROM Contract_ARRecv");
        d.exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Cu_CardMoney, Cu_GiftMoney, "
               "Cu_JiFen, RecvUser, RecvTime) " + n +
               "SELECT CASE WHEN i % 10 = 0 THEN 'K0' ELSE 'K' || i END, 0, '挂帐支付', 10, 0, 100, 0, 0, 'C01', "
               "'2026-03-01 10:00:00' FROM n");
        recvMark = d.scalar("SELECT MAX(ID) FROM Contract_ARRecv").toLongLong();
        chargeMark = d.scalar("SELECT MAX(ID) FROM Contract_ARList").toLongLong();
        otherMark = d.scalar("SELECT MAX(ID) FROM Other_RecvList").toLongLong();
        useMark = d.scalar("SELECT MAX(ID) FROM Card_UseList").toLongLong();
        // The 100 open charges of 10.
        for (int i = 0; i < 100; ++i)
            d.exec("INSERT INTO Contract_ARList (ContractID, BillID, BillCode, BillRemark, ARMoney, ARUser, ARTime) "
                   "VALUES (?, 0, ?, '', 10, 'C01', '2026-03-14 18:00:00')",
                   {company, QStringLiteral("B%1").arg(i, 3, 10, QChar('0'))});
        // The split: 300 in cash and 200 by bank card; the card pays 400 and 100.
        for (const char* m : {"01", "02"})
            d.exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode, "
                   "Computer_Name) VALUES (?, 1, ?, ?, 0, ?, ?)",
                   {QString::fromLatin1(m), m[1] == '1' ? 300 : 200, m[1] == '1' ? 300 : 200, kCashier, kComputer});
        tx.commit();
        if (pg) d.exec("ANALYZE");
        GetSystemSetup(d, QStringLiteral("收银"), accounts::ReversalHoursSetting, QStringLiteral("12"));
        GetSystemSetup(d, QStringLiteral("收银"), accounts::ReversalRolesSetting, QString());
        CurUserCode = kCashier;
        PCName = kComputer;
        previous = box::setPresenter(&yes);
        // The list as the window holds it when the cashier confirms (its
        // loading is the list's cost, not the collection's).
        form.contractId = company;
        form.contractName = QStringLiteral("星海贸易公司");
        form.charges = accounts::LoadARList(d, company);
        for (accounts::OpenCharge& c : form.charges) c.ticked = true;
        form.cardNo = kCard;
        form.cardPayText[0] = QStringLiteral("400");
        form.cardPayText[1] = QStringLiteral("100");
        form.cashier = kCashier;
        form.computerName = kComputer;
    }
    ~BenchVenue()
    {
        box::setPresenter(previous);
        db::closeAdoConn();
    }

    // The charges open, the card full, nothing of this run's collections left.
    void restoreOpen() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("DELETE FROM Contract_ARRecv WHERE ID > ?", {recvMark});
        d.exec("UPDATE Contract_ARList SET RecvID = NULL, RecvPayment = NULL, RecvUser = NULL, RecvTime = NULL, "
               "RecvRemark = NULL WHERE ID > ?",
               {chargeMark});
        d.exec("DELETE FROM Other_RecvList WHERE ID > ?", {otherMark});
        d.exec("DELETE FROM Card_UseList WHERE ID > ?", {useMark});
        d.exec("UPDATE Cards SET RemainNum = 10000, GiftMoney = 1000 WHERE CardNo = ?", {kCard});
        tx.commit();
    }

    // The collection `collected` standing, as the collection left it.
    void restoreCollected() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("UPDATE Contract_ARRecv SET CancelTime = NULL, CancelAffirmUser = NULL WHERE ID = ?", {collected});
        d.exec("UPDATE Contract_ARList SET RecvID = ?, RecvPayment = ?, RecvUser = ?, RecvTime = ?, RecvRemark = '' "
               "WHERE ID > ?",
               {collected, paidBy, kCashier, kTime, chargeMark});
        d.exec("DELETE FROM Other_RecvList WHERE ID > ?", {otherMark});
        for (const QVariantList& l : lines)
            d.exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
                   "RecvTime) VALUES (?, ?, ?, 1, ?, ?, ?, ?)",
                   l);
        d.exec("DELETE FROM Card_UseList WHERE ID > ? AND BillCode = '撤消挂帐支付'", {useMark});
        d.exec("UPDATE Cards SET RemainNum = 9600, GiftMoney = 900 WHERE CardNo = ?", {kCard});
        tx.commit();
    }

    // All 100 charges: 300 + 200 on the split, 400 + 100 from the card.
    void collect() const
    {
        db::Database& d = db::AdoConn();
        accounts::CollectionDialogs dialogs;
        dialogs.checkData = [] { return true; };
        dialogs.splitTotal = [] { return Money::fromInt(500); };
        const std::optional<accounts::CollectionPlan> plan = accounts::CheckCollection(d, form, dialogs, kToday);
        if (!plan) throw db::DbError(QStringLiteral("collection refused"));
        const accounts::CollectionResult r = accounts::WriteCollection(d, *plan, kTime, kToday);
        if (!r.ok) throw db::DbError(r.reason);
    }

    void reverse() const
    {
        const accounts::ReversalOutcome o = accounts::ReverseCollection(
            db::AdoConn(), {collected, QStringLiteral("星海贸易公司"), kTime}, kCashier, kLater, {});
        if (o != accounts::ReversalOutcome::Reversed) throw db::DbError(QStringLiteral("reversal failed"));
    }

    // One collection made and kept as the reversal's.
    void prepareReversal()
    {
        restoreOpen();
        collect();
        db::Database& d = db::AdoConn();
        collected = d.scalar("SELECT MAX(ID) FROM Contract_ARRecv").toLongLong();
        paidBy = d.scalar("SELECT RecvPayment FROM Contract_ARList WHERE RecvID = ?", {collected}).toString();
        lines.clear();
        for (const db::Row& r : d.query("SELECT SourceID, RecvType, PayMentCode, Cy_Money, Left_Money, RecvUser, RecvTime "
                                        "FROM Other_RecvList WHERE ID > ? ORDER BY ID",
                                        {otherMark}))
            lines.append({r.value(0), r.value(1), r.value(2), r.money("Cy_Money").toDb(), r.money("Left_Money").toDb(),
                          r.value(5), r.text("RecvTime").left(19)});
    }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int history)
{
    if (!current || current->pg != pg || current->history != history) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, history);
    }
    return *current;
}

enum class Op { Collect, Reverse };

void prepare(BenchVenue& v, Op op)
{
    if (op == Op::Reverse) v.prepareReversal();
}

void reset(BenchVenue& v, Op op)
{
    if (op == Op::Collect) v.restoreOpen();
    else v.restoreCollected();
}

void work(BenchVenue& v, Op op)
{
    if (op == Op::Collect) v.collect();
    else v.reverse();
}

void run(benchmark::State& state, bool pg, Op op)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        prepare(v, op);
        for (auto _ : state) {
            state.PauseTiming();
            reset(v, op);
            state.ResumeTiming();
            work(v, op);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void floor(benchmark::State& state, bool pg, Op op)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        prepare(v, op);
        reset(v, op);
        statements = recordStatements(db::AdoConn(), [&] { work(v, op); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [op] { reset(*current, op); });
}

void BM_Collection(benchmark::State& state, bool pg) { run(state, pg, Op::Collect); }
void BM_Collection_Floor(benchmark::State& state, bool pg) { floor(state, pg, Op::Collect); }
void BM_CollectionReversal(benchmark::State& state, bool pg) { run(state, pg, Op::Reverse); }
void BM_CollectionReversal_Floor(benchmark::State& state, bool pg) { floor(state, pg, Op::Reverse); }

const bool registered = [] {
    registerEnginePairs("BM_Collection", BM_Collection, BM_Collection_Floor, {1000, 10000, 100000});
    registerEnginePairs("BM_CollectionReversal", BM_CollectionReversal, BM_CollectionReversal_Floor, {1000, 10000, 100000});
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
