// A shared-card voucher's whole life against the stand-in service: two
// debits confirmed, a bill settled with both, its receipt naming the card,
// the bill reversed (the vouchers free again) and both debits cancelled.
#include "PayNet.h"
#include "SettleKinds.h"
#include "receipts/printing/ReceiptPrint.h"
#include "receipts/reversal/BillReversal.h"
#include "LoadedWait.h"

#include <QtTest>

using namespace cardshare;
using namespace settlekinds;

// Takes two debits of one shared card through settlement, reversal and cancel in a single method,
// since each stage needs the rows the former one left. The ids u1 and u2 link the stages: settling
// writes the bill's number into their RecvBillID, reversing empties it, and the cancel loop then
// claims the freed rows. The service works through a second Database object, and the connect and
// cancel steps wait for the control's signals before they read its fields.
class TestVoucherLife : public QObject {
    Q_OBJECT
private slots:
    void settledReversedCancelled_data() { ENGINE_DATA(); }
    void settledReversedCancelled();
};

void TestVoucherLife::settledReversedCancelled()
{
    QFETCH(QString, engine);
    KindsVenue v(engine, {});
    ScriptedBoxes boxes;
    v.db().exec("DELETE FROM CardShare_Client_Workstation_OwnSet");
    v.db().exec("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (1)");
    // Declared before svc, which is built on it, so it is destroyed after svc.
    auto svcDb = v.t.openAnother();
    cardsharesvc::ShareService svc(*svcDb, 1);
    svc.addWorkstation(2, QStringLiteral("东城店"));
    svc.addCard(paynet::DemoCard());
    QVERIFY(svc.start());
    const QString now = QStringLiteral("2026-12-13 10:00:00");

    const qint64 u1 = paynet::Debit(v.db(), now, "30", "0");
    const qint64 u2 = paynet::Debit(v.db(), now, "20", "5");
    QVERIFY(u1 > 0 && u2 > 0);

    v.working(A01, "55");
    settlement::SettleRequest r = v.request();
    // The two debits make up the whole bill: 30 + 0 and 20 + 5 give 55, so no other payment is
    // needed.
    r.remoteCardMoney = m("55");
    r.remoteOptIds = {u1, u2};
    const settlement::SettleResult res = settlement::SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    QCOMPARE(v.rows("SELECT RecvBillID FROM CardShare_Client_OptList WHERE ID IN (?, ?) ORDER BY ID", {u1, u2}),
             (QStringList{QString::number(res.billId), QString::number(res.billId)}));
    const QString summary =
        receipts::ReceiptSummary(v.db(), res.billId, receipts::ReadReceiptLines(v.db(), res.billId, 1), true);
    QVERIFY2(summary.contains(QStringLiteral("东城店-") + paynet::CardNo), qPrintable(summary));

    receipts::ReversalInput in;
    in.billId = res.billId;
    // Read after the settlement, because the reversal is handed the bill row as it was stored.
    in.bill = v.db().query("SELECT * FROM Bills WHERE BillID = ?", {res.billId}).first();
    in.reason = QStringLiteral("点错单");
    in.repTime = QStringLiteral("2026-12-13 10:05:00");
    in.user = TestVenue::CashierCode;
    in.remoteCardEnabled = true;
    in.vouchers = true;
    const receipts::ReversalResult back = receipts::ReverseBill(v.db(), in);
    QVERIFY2(back.ok, qPrintable(back.reason));
    QCOMPARE(v.rows("SELECT RecvBillID FROM CardShare_Client_OptList WHERE ID IN (?, ?) ORDER BY ID", {u1, u2}),
             (QStringList{"null", "null"}));

    // Both freed vouchers are cancelled: the money goes back to the card.
    for (const qint64 use : {u1, u2}) {
        UseCancel c;
        QCOMPARE(ReadUseForCancel(v.db(), use, c), QString());
        RemoteCard_Ctl rc(v.db());
        // The spy must exist before ConnectServer, and the && order matters: ConnectServerBL is
        // read only once the signal has come.
        QSignalSpy ok(&rc, &RemoteCard_Ctl::ConnectServerOK);
        QVERIFY(rc.ConnectServer() && ok.wait(kLoadedWaitMs) && rc.ConnectServerBL);
        // One GUID serves the claim, the request and the confirmation, so it is set before
        // ClaimForCancel.
        c.optGuid = rc.GetGUID();
        QVERIFY(ClaimForCancel(v.db(), c));
        QSignalSpy answered(&rc, &RemoteCard_Ctl::CardUseCancelOK);
        QCOMPARE(rc.CardUse_Cancel(c.idCardNo, c.cardNo, c.useMoney, c.useGiftMoney, c.gainJiFen, c.optGuid,
                                   c.sourceGuid),
                 QString());
        QVERIFY(answered.wait(kLoadedWaitMs));
        const CancelReply reply{answered.first().at(1).toString(), rc.C_GUID, rc.C_Info};
        const Confirmation done = ConfirmCancel(v.db(), c, reply, {TestVenue::CashierCode, false, {}}, now);
        QVERIFY2(done.ok, qPrintable(done.message));
    }
    // The cancels return 30 + 20 of money and 0 + 5 of gift, which brings the card to 100 and 20.
    QCOMPARE(svc.card(paynet::Chip)->remain, Money::fromInt(100));
    QCOMPARE(svc.card(paynet::Chip)->gift, Money::fromInt(20));
    QCOMPARE(v.count("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE OptType = 4 AND SourceRunTime IS NOT NULL"), 2);
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestVoucherLife)
#include "tst_voucherlife.moc"
