// A shared-card top-up and its cancellation meeting another workstation that
// takes the same mobile orders in ascending order, as the settlement and the
// card top-up lock them, and a debit's cancellation meeting a settlement that
// chose the same voucher: one waits for the other, both end as they would
// alone, and PostgreSQL meets no deadlock.
#include "CrossedStation.h"
#include "PayRows.h"
#include "ScriptedBoxes.h"
#include "SettleKinds.h"
#include "cardshare/CardUse.h"
#include "cardshare/ShareOperation.h"
#include "settlement/SettleSteps.h"

#include <QtTest>

using namespace cardshare;
using namespace settlekinds;

namespace {

const QString Stamp = QStringLiteral("2026-03-02 11:00:00");

struct Venue : KindsVenue {
    Venue() : KindsVenue(QStringLiteral("pg"), {}) {}

    // A top-up of card 2001 the service has answered (its row, not yet
    // confirmed here) and the request confirming it, paid by `orders`.
    ConfirmRequest topUp(const QString& guid, const char* price, const QList<qint64>& orders)
    {
        db().exec("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, CardNo, IDCardNo, ACSellPrice, ACTemplateID)"
                  " VALUES (?, ?, '2001', 'R2001', ?, 0)",
                  {OptTopUp, guid, m(price).toDb()});
        ConfirmRequest r;
        r.optType = OptTopUp;
        r.guid = guid;
        r.cardNo = QStringLiteral("2001");
        r.sellPrice = m(price);
        r.templateId = 0;
        r.curUser = TestVenue::CashierCode;
        r.money.mobileMoney = r.money.wxMoney = m(price);
        r.money.wxCode = WeChat;
        r.money.mobileOrders = orders;
        r.serverTime = Stamp;
        return r;
    }
    QStringList rows(const QString& sql, const QVariantList& p = {}) { return TestDb::rowsOf(db(), sql, p); }
};

bool touches(const QString& sql, const QString& table)
{
    return sql.contains(QStringLiteral(" ") + table + QStringLiteral(" "));
}

} // namespace

class TestShareCrossed : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!TestDb::hasPostgres()) QSKIP("row locks: PostgreSQL only");
    }
    void confirmationMeetsSettlement();
    void cancellationMeetsTakingTill();
    void useCancelMeetsSettlement_data();
    void useCancelMeetsSettlement();
};

// The cashier chose the later order first. As the top-up goes on to the
// earlier one, another workstation settles a bill with both: the settlement
// waits, then finds them taken.
void TestShareCrossed::confirmationMeetsSettlement()
{
    Venue v;
    ScriptedBoxes boxes;
    auto watcher = v.t.openAnother();
    const qint64 a = v.mobileOrder("25"), b = v.mobileOrder("15");
    const ConfirmRequest topUp = v.topUp(QStringLiteral("T-1"), "40", {b, a});
    v.working(A01, "100");
    settlement::SettleRequest bill = v.request();
    bill.mobilePayMoney = bill.weChatMoney = m("40");
    bill.weChatPayCode = WeChat;
    bill.mobilePays = {{a, m("25")}, {b, m("15")}};
    boxes.answer(box::vbOK);
    const qint64 deadlocks = countedDeadlocks(v.db());

    int links = 0;
    settlement::SettleResult settled;
    CrossedStation other(
        v.db(), *watcher, v.t.info(),
        [&](const QString& sql) { return sql.startsWith(QStringLiteral("UPDATE MobilePay_List")) && ++links == 2; },
        [&](db::Database& d) { settled = settlement::SettleBill(d, bill); });
    const ConfirmResult confirmed = ConfirmOperation(v.db(), topUp);
    other.join();
    VERIFY_BOXES(boxes);
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QCOMPARE(confirmed.message, QString());
    QCOMPARE(confirmed.outcome, ConfirmResult::Done);
    QVERIFY(!settled.settled);
    QCOMPARE(settled.reason, settlement::MobilePayTakenReason);
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    const QString linked = QStringLiteral("远程贵宾卡充值|%1").arg(confirmed.id);
    QCOMPARE(v.rows("SELECT Recv_Type, Recv_SourceID FROM MobilePay_List ORDER BY ID"), (QStringList{linked, linked}));
    QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
}

// A top-up paid by two orders is cancelled while another workstation takes
// the same two in ascending order, stopped here between the two. The
// earlier order was written again after the later (as any change of it
// does), so a scan of the top-up's orders meets the later one first. The
// cancellation waits for the other, then frees both.
void TestShareCrossed::cancellationMeetsTakingTill()
{
    Venue v;
    ScriptedBoxes boxes;
    auto watcher = v.t.openAnother();
    const qint64 a = v.mobileOrder("25"), b = v.mobileOrder("15");
    const ConfirmResult top = ConfirmOperation(v.db(), v.topUp(QStringLiteral("T-1"), "40", {a, b}));
    QCOMPARE(top.outcome, ConfirmResult::Done);
    v.db().exec("UPDATE MobilePay_List SET Recv_SourceID = NULL WHERE ID = ?", {a});
    v.db().exec("UPDATE MobilePay_List SET Recv_SourceID = ? WHERE ID = ?", {top.id, a});
    CancelRequest cancel;
    QCOMPARE(ReadCancelSource(v.db(), top.id, cancel.src), QString());
    v.db().exec("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, CardNo, IDCardNo, ACSellPrice)"
                " VALUES (?, 'C-1', '2001', 'R2001', ?)",
                {OptTopUpCancel, m("-40").toDb()});
    cancel.issue = false;
    cancel.mode = QStringLiteral("充值");
    cancel.eventGuid = cancel.requestGuid = QStringLiteral("C-1");
    cancel.echoedSource = cancel.src.optGuid;
    cancel.curUser = TestVenue::CashierCode;
    cancel.serverTime = Stamp;
    const qint64 deadlocks = countedDeadlocks(v.db());

    auto till = v.t.openAnother();
    db::Transaction taking(*till);
    db::lockRows(*till, QStringLiteral("MobilePay_List"), QStringLiteral("ID"), {a});
    ConfirmResult cancelled;
    CrossedStation other(
        *till, *watcher, v.t.info(), [&](const QString& sql) { return touches(sql, QStringLiteral("MobilePay_List")); },
        [&](db::Database& d) { cancelled = ConfirmCancel(d, cancel); });
    QString tillError;
    try {
        db::lockRows(*till, QStringLiteral("MobilePay_List"), QStringLiteral("ID"), {b});
        taking.commit();
    } catch (const db::DbError& e) {
        tillError = e.reason();
    }
    other.join();
    VERIFY_BOXES(boxes);
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QCOMPARE(tillError, QString());
    QCOMPARE(cancelled.message, QString());
    QCOMPARE(cancelled.outcome, ConfirmResult::Done);
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.rows("SELECT Recv_Type, Recv_SourceID FROM MobilePay_List"), (QStringList{"null|null", "null|null"}));
    QCOMPARE(v.rows("SELECT CancelSourceGUID FROM CardShare_Client_OptList WHERE ID = ?", {top.id}),
             QStringList{"T-1"});
}

void TestShareCrossed::useCancelMeetsSettlement_data()
{
    QTest::addColumn<bool>("cancelFirst");
    QTest::newRow("settlement holds the voucher") << false;
    QTest::newRow("cancel holds the voucher") << true;
}

// The cashier chose a voucher for a bill; meanwhile its debit was claimed
// for a cancel and the service answered it. As one of the two confirms
// (the cancel) or settles (the bill) with the voucher locked, the other comes
// to it: it waits, the settlement then finds the voucher claimed or
// cancelled and the cancel goes through.
void TestShareCrossed::useCancelMeetsSettlement()
{
    QFETCH(bool, cancelFirst);
    Venue v;
    ScriptedBoxes boxes;
    auto watcher = v.t.openAnother();
    const qint64 use = payrows::voucher(v.db(), QStringLiteral("{S1}"));
    v.working(A01, "100");
    settlement::SettleRequest bill = v.request();
    bill.remoteCardMoney = m("35");
    bill.remoteOptIds = {use};
    UseCancel cancel;
    QCOMPARE(ReadUseForCancel(v.db(), use, cancel), QString());
    cancel.optGuid = QStringLiteral("{C1}");
    QVERIFY(ClaimForCancel(v.db(), cancel));
    const qint64 cancelRow = payrows::cancelRow(v.db(), QStringLiteral("{C1}"));
    boxes.answer(box::vbOK);
    const qint64 deadlocks = countedDeadlocks(v.db());

    Confirmation cancelled;
    settlement::SettleResult settled;
    auto confirm = [&](db::Database& d) {
        cancelled = ConfirmCancel(d, cancel, {cancel.optGuid, cancel.sourceGuid, {}}, {TestVenue::CashierCode, false, {}},
                                  payrows::Now);
    };
    auto settle = [&](db::Database& d) { settled = settlement::SettleBill(d, bill); };
    // Each at its first write after it locked the voucher.
    const QString at = cancelFirst ? QStringLiteral("UPDATE CardShare_Client_OptList SET CardType")
                                   : QStringLiteral("UPDATE CardShare_Client_OptList SET RecvBillID");
    CrossedStation other(
        v.db(), *watcher, v.t.info(), [&](const QString& sql) { return sql.startsWith(at); },
        [&](db::Database& d) { cancelFirst ? settle(d) : confirm(d); });
    if (cancelFirst)
        confirm(v.db());
    else
        settle(v.db());
    other.join();
    VERIFY_BOXES(boxes);
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QVERIFY2(cancelled.ok, qPrintable(cancelled.message));
    QVERIFY(!settled.settled);
    QCOMPARE(settled.reason, settlement::VoucherTakenReason);
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    QCOMPARE(v.rows("SELECT ID, RecvBillID, CancelSourceGUID, Remark FROM CardShare_Client_OptList ORDER BY ID"),
             (QStringList{QStringLiteral("%1|null|{S1}|null").arg(use), QStringLiteral("%1|null|{S1}|null").arg(cancelRow)}));
    QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
}

QTEST_MAIN(TestShareCrossed)
#include "tst_sharecrossed.moc"
