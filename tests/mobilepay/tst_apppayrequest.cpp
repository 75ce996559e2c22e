// The mobile-payment window's mini-app request: posting it, the amount
// change, and what each answer of the back end asks of the window.
#include "MiniApp.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "checkout/PayRecords.h"
#include "mobilepay/AppPayRequest.h"

#include <QtTest>

using mobilepay::AppAnswerAction;

// Each test takes a database engine from its data rows and builds a fresh TestDb with a
// PricedVenue on it. Together the tests follow a request through its life: a row is posted to
// Temp_MicroCloudPay, its amount is altered, the phone side writes an answer, cards::TakeAppAnswer
// takes that answer, and ReadMobileAppAnswer turns it into an action for the window. The last step
// depends on the orders in MobilePay_List, and posting also touches the globals MobilePaidFlag and
// MobileRPayMode.
class TestAppPayRequest : public QObject {
    Q_OBJECT
private slots:
    void postAndChange_data() { ENGINE_DATA(); }
    void postAndChange();
    void answers_data() { ENGINE_DATA(); }
    void answers();
    void phoneAnswerWrittenMeanwhileIsKept_data() { ENGINE_DATA(); }
    void phoneAnswerWrittenMeanwhileIsKept();
};

void TestAppPayRequest::postAndChange()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    auto& db = t.db();
    // An older request of the same computer: the count of 1 after posting proves that it was
    // replaced, since a plain insert would leave two rows.
    db.exec("INSERT INTO Temp_MicroCloudPay (BillType, ComputerName) VALUES ('贵宾卡支付', 'SY-01')");
    // Both globals start with leftovers of an earlier payment, because posting has to reset them
    // to 0 and to an empty text.
    MobilePaidFlag = -1;
    MobileRPayMode = "贵宾卡支付";

    const qint64 id = mobilepay::PostAppPayRequest(
        db, {"贵宾卡充值", Money::parse("1000"), Money::parse("800"), "会员卡(8001) 充值：充1000", "101", "SY-01"});
    QCOMPARE(MobilePaidFlag, 0);
    QVERIFY(MobileRPayMode.isEmpty());
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Temp_MicroCloudPay WHERE ComputerName = 'SY-01'").toInt(), 1);

    // Only PayMoney moves, from 800 to 500; BillMoney must still read 1000 below.
    mobilepay::SetAppRequestPayMoney(db, id, Money::parse("500"));
    const db::RecordSet rs = db.query("SELECT BillType, BillMoney, PayMoney, Explian, UserCode, R_Time "
                                      "FROM Temp_MicroCloudPay WHERE ID = ?", {id});
    QCOMPARE(rs.size(), 1);
    const db::Row& r = rs.first();
    QCOMPARE(r.text("BillType"), QStringLiteral("贵宾卡充值"));
    QCOMPARE(r.money("BillMoney"), Money::parse("1000"));
    QCOMPARE(r.money("PayMoney"), Money::parse("500"));
    QCOMPARE(r.text("Explian"), QStringLiteral("会员卡(8001) 充值：充1000"));
    // R_Time stays Null on a request without an answer, and the amount change must not fill it.
    QVERIFY(r.isNull("R_Time"));

    // A row deleted by another window of this computer: the change writes nothing.
    db.exec("DELETE FROM Temp_MicroCloudPay");
    mobilepay::SetAppRequestPayMoney(db, id, Money::parse("1"));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Temp_MicroCloudPay").toInt(), 0);
}

void TestAppPayRequest::answers()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    auto& db = t.db();
    // Inserts an order that differs only in its number, its two flags and Recv_SourceID, and
    // returns the generated ID that the resulting action must carry.
    auto order = [&](const char* orderId, QVariant paid, QVariant fail, QVariant used) {
        db.exec("INSERT INTO MobilePay_List (R_OrderID, LocalOrderCode, Payway, PayMoney, R_IsPaid, R_IsFail, "
                "Recv_SourceID) VALUES (?, '{A}', 3, '20', ?, ?, ?)",
                {QString::fromUtf8(orderId), paid, fail, used});
        return db.lastInsertId();
    };
    const QVariant Null;
    const qint64 paid = order("P1", 1, 0, Null);
    const qint64 open = order("P2", Null, Null, 0);
    // P3 is both paid and failed, so the failure has to win. P4 is paid but has Recv_SourceID 55
    // and counts as used, while Null in P1 and 0 in P2 both count as unused.
    order("P3", 1, 1, Null);
    order("P4", 1, 0, 55);

    struct Case {
        const char* mode;
        const char* orderId;
        const char* cardNo;
        const char* idCardNo;
        AppAnswerAction::Kind kind;
        const char* message;
        qint64 order;
    };
    // Refusals carry a message and order 0. For a card payment one of the two card values is
    // enough: C1 alone or R1-8001 alone gives CardPaid.
    const QList<Case> cases{
        {"手机支付", "P1", "", "", AppAnswerAction::TakePaid, "", paid},
        {"手机支付", "P2", "", "", AppAnswerAction::WaitPaid, "", open}, // Null flags: wait, not refuse
        {"手机支付", "", "", "", AppAnswerAction::Refuse, "为手机支付时，支付订单号不能为空", 0},
        {"手机支付", "P9", "", "", AppAnswerAction::Refuse, "没有找到支付订单", 0},
        {"手机支付", "P3", "", "", AppAnswerAction::Refuse, "已失败支付订单不可以使用", 0},
        {"手机支付", "P4", "", "", AppAnswerAction::Refuse, "该支付订单已使用", 0},
        {"贵宾卡支付", "", "", "C1", AppAnswerAction::CardPaid, "", 0},
        {"远程贵宾卡支付", "", "R1-8001", "", AppAnswerAction::CardPaid, "", 0},
        {"贵宾卡支付", "", "", "", AppAnswerAction::Refuse, "贵宾卡支付时，卡号与标识码均不能为空", 0},
        {"", "", "", "", AppAnswerAction::Refuse, "未能识别微云支付类别：", 0},
    };
    for (const Case& c : cases) {
        cards::AppAnswer a;
        a.rTime = "2026-12-13 10:00:00";
        a.payMode = QString::fromUtf8(c.mode);
        a.mobileOrderId = QString::fromUtf8(c.orderId);
        a.cardNo = QString::fromUtf8(c.cardNo);
        a.idCardNo = QString::fromUtf8(c.idCardNo);
        const AppAnswerAction act = mobilepay::ReadMobileAppAnswer(db, a);
        QCOMPARE(act.kind, c.kind);
        QCOMPARE(act.message, QString::fromUtf8(c.message));
        QCOMPARE(act.order.id, c.order);
        QCOMPARE(act.payMode, a.payMode);
    }
}

void TestAppPayRequest::phoneAnswerWrittenMeanwhileIsKept()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    auto& db = t.db();
    const qint64 id = mobilepay::PostAppPayRequest(db, {"消费", Money::parse("88"), Money::parse("88"), "", "101", "SY-01"});
    QCOMPARE(miniapp::payByPhone(db, "SY-01", "W1", false), id);

    // The guest pays a second order in the same second, between the window's
    // read of the row and its taking of the answer.
    auto backEnd = t.openAnother();
    bool written = false;
    // The hook fires on the window's own UPDATE, so W2 lands after the row was read and before the
    // taking is complete. The written flag limits this to the first UPDATE.
    db.setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (written || !sql.startsWith("UPDATE Temp_MicroCloudPay")) return;
        written = true;
        miniapp::payByPhone(*backEnd, "SY-01", "W2", true);
    });
    cards::AppAnswer a;
    // The take fails because the row no longer holds the answer that was read; W2 stays in place
    // for the next call.
    QVERIFY(!cards::TakeAppAnswer(db, id, &a));
    db.setStatementObserver({});
    QVERIFY(written);
    QVERIFY(cards::TakeAppAnswer(db, id, &a));
    QCOMPARE(a.mobileOrderId, QStringLiteral("W2"));
    const AppAnswerAction act = mobilepay::ReadMobileAppAnswer(db, a);
    QCOMPARE(act.kind, AppAnswerAction::TakePaid);
    QCOMPARE(db.scalar("SELECT PayMoney FROM MobilePay_List WHERE ID = ?", {act.order.id}).toString().toDouble(), 88.0);
    // An answer can be taken once; a further call finds nothing.
    QVERIFY(!cards::TakeAppAnswer(db, id, &a));
}

QTEST_GUILESS_MAIN(TestAppPayRequest)
#include "tst_apppayrequest.moc"
