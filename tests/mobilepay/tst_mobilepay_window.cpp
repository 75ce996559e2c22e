// The mobile-payment window: its loading and tabs, the amount change, the
// waiting panel and closing, the mini-app's answers, the choice of paid
// orders, and a QR order whose drawn picture reads back as the order's code.
#include "AsACashier.h"
#include "MiniApp.h"
#include "PayGateway.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "checkout/PayRecords.h"
#include "mobilepay/Gateway.h"
#include "mobilepay/GatewayHttp.h"
#include "mobilepay/windows/frmMobilePay.h"
#include "ui/windows/OwnerButton.h"
#include "LoadedWait.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace mobilepay;

namespace {

// One cashier station with its database, a local gateway and scripted message boxes. The order of
// the members matters: v is built from t, and since destruction runs backwards, the database
// outlives whatever uses it.
struct Venue {
    explicit Venue(const QString& engine)
        : t(engine), v(t.share()), http([]() -> db::Database& { return db::AdoConn(); })
    {
        // The names and keys must agree with the settings rows written by merchant() below,
        // because an answer naming another merchant is refused.
        gw.options().merchants = {{"商户A", "收银", "key-1"}, {"支付宝商户", "收银", "key-2"}};
        listening = gw.listen();
        SaveGatewayEndpoint(t.db(), {gw.baseAddress(), QStringLiteral("CashierPay")});
        t.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName) VALUES ('41', '微信支付'), ('42', '支付宝')");
        merchant("微信", "商户A", "key-1");
        merchant("支付宝", "支付宝商户", "key-2");
        // The window takes its task from these globals and leaves its result in them. They are set
        // afresh for each venue so that no test sees the outcome of an earlier one. The bill is
        // 100, of which 60 are to be paid by phone.
        MobileBillMoney = Money::fromInt(100);
        MobilePayMoney = Money::fromInt(60);
        MobileBillType = QStringLiteral("消费");
        MobileExplain.clear();
        MobilePays = {MobilePayItem{}};
        MobilePaidFlag = 0;
        MobileReqCancel = 0;
    }
    // Deletes before it inserts, so calling it again replaces the kind's settings instead of
    // adding a second row. The comparison with a string_view is by content; comparing two plain
    // char pointers would compare addresses.
    void merchant(const char* type, const char* name, const char* key)
    {
        t.db().exec("DELETE FROM MobilePay_ClientSet WHERE PayType = ?", {QString::fromUtf8(type)});
        t.db().exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName, Subject, SecretKey) "
                    "VALUES (?, ?, ?, '收银', ?)",
                    {QString::fromUtf8(type), type == std::string_view("微信") ? "41" : "42", QString::fromUtf8(name),
                     QString::fromUtf8(key)});
    }
    // Counts the mini-app requests this station has standing: one while a window is open, none
    // after it has closed.
    int requests() { return t.db().scalar("SELECT COUNT(*) FROM Temp_MicroCloudPay WHERE ComputerName = 'SY-01'").toInt(); }

    TestDb t;
    PricedVenue v;
    PayGateway gw;
    HttpGateway http;
    ScriptedBoxes boxes;
    bool listening = false;
};

// The list of paid orders becomes visible only when loading is done, which may be after the window
// is exposed. Waiting for it keeps the tests from clicking on a half-loaded window.
void open(frmMobilePay& w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(w.TDBRecv->isVisible(), kLoadedWaitMs);
}

} // namespace

class TestMobilePayWindow : public QObject {
    Q_OBJECT
private slots:
    void loadingAndTabs_data() { ENGINE_DATA(); }
    void loadingAndTabs();
    void amountChange_data() { ENGINE_DATA(); }
    void amountChange();
    void closing_data() { ENGINE_DATA(); }
    void closing();
    void miniAppAnswers_data() { ENGINE_DATA(); }
    void miniAppAnswers();
    void choosePaidOrders_data() { ENGINE_DATA(); }
    void choosePaidOrders();
    void qrPictureReadsBack_data() { ENGINE_DATA(); }
    void qrPictureReadsBack();
    void pollLivesThroughOutage_data() { ENGINE_DATA(); }
    void pollLivesThroughOutage();
};

void TestMobilePayWindow::loadingAndTabs()
{
    QFETCH(QString, engine);
    Venue v(engine);
    {
        frmMobilePay w(nullptr, &v.http);
        open(w);
        QVERIFY(w.CmdSetClient->isHidden()); // the cashier has no such right
        QCOMPARE(w.LabPayMoney->text(), QStringLiteral("60"));
        // Opening the window already files a request, so a guest can pay through the mini-app
        // without the cashier pressing anything.
        QCOMPARE(v.requests(), 1);
        // The first tab serves both kinds, so two different merchants are named together. After
        // the switch to the Alipay tab only that one is shown.
        QCOMPARE(w.LabClientName->text(), QStringLiteral("微信：商户A/支付宝：支付宝商户"));
        QVERIFY(w.TxtReadCode->isVisible());
        QVERIFY(w.CmdQRCode->isHidden());
        QCOMPARE(w.CmdPayType[0]->BackColor(), 0x00C0C0FFu);
        // The Alipay tab creates QR orders of kind 11. Reading the guest's code belongs to the
        // first tab, so that field disappears and the create button takes its place.
        w.CmdPayType_Click(2);
        QCOMPARE(w.CmdQRCode->Caption(), QStringLiteral("创建支付宝支付订单"));
        QCOMPARE(w.LabClientName->text(), QStringLiteral("支付宝商户"));
        QCOMPARE(w.qrKind(), 11);
        QVERIFY(w.TxtReadCode->isHidden());
        QCOMPARE(w.CmdPayType[0]->BackColor(), 0x00FFFFFFu);
        w.close();
    }
    // One merchant for both kinds; then none.
    v.merchant("支付宝", "商户A", "key-1");
    // The right is granted while no window is open. The next one finds it as it loads and shows
    // the settings button that was hidden above.
    v.t.db().exec("INSERT INTO RolesControl (UserCode, nSubItem) VALUES ('101', '后台管理员权限设置')");
    {
        frmMobilePay w(nullptr, &v.http);
        open(w);
        QVERIFY(!w.CmdSetClient->isHidden());
        // When both kinds share a merchant the name appears once, without the service prefixes.
        QCOMPARE(w.LabClientName->text(), QStringLiteral("商户A"));
        w.close();
    }
    v.t.db().exec("DELETE FROM MobilePay_ClientSet");
    {
        frmMobilePay w(nullptr, &v.http);
        open(w);
        QCOMPARE(w.LabClientName->text(), QStringLiteral("没有设置支付商户"));
        w.close();
    }
}

void TestMobilePayWindow::amountChange()
{
    QFETCH(QString, engine);
    Venue v(engine);
    frmMobilePay w(nullptr, &v.http);
    open(w);
    struct Case {
        const char* typed;
        const char* message; // "" none
        const char* shown;
    };
    // The cases run in sequence on one window, each starting from the amount the last one left.
    // The upper limit is the original 60, not the amount shown: after 25.5, typing 60 is accepted
    // again. Text after a number is ignored, and text without a number is refused like 0.
    const QList<Case> cases{
        {"", "", "60"},          // cancelled
        {"60", "", "60"},        // the same
        {"0", "支付金额必须要大于0", "60"},
        {"-3", "支付金额必须要大于0", "60"},
        {"abc", "支付金额必须要大于0", "60"},
        {"60.01", "支付金额不能大于当前要支付的金额", "60"},
        {"25.5元", "", "25.5"},
        {"60", "", "60"},        // back to the whole amount
        {"40", "", "40"},
    };
    for (const Case& c : cases) {
        // Forgets the boxes of the previous case, so that last() and the closing check speak of
        // this one only.
        v.boxes.clear();
        // Answers have to be queued before the click, which asks for them while it runs. A second
        // answer is queued only where a message is expected.
        v.boxes.answerText(QString::fromUtf8(c.typed));
        if (*c.message) v.boxes.answer(box::vbOK);
        w.CmdChangePayMoney_Click();
        QCOMPARE(w.LabPayMoney->text(), QString::fromUtf8(c.shown));
        if (*c.message) QCOMPARE(v.boxes.last().text, QString::fromUtf8(c.message));
        VERIFY_BOXES(v.boxes);
    }
    // The mini-app request asks for the new amount; the bill's stays.
    const db::RecordSet rs = v.t.db().query("SELECT BillMoney, PayMoney FROM Temp_MicroCloudPay WHERE ID = ?",
                                            {w.appRequestId()});
    // The last case set 40, and the request row filed at opening was updated to it. Only the part
    // to be paid changes.
    QCOMPARE(rs.first().money("PayMoney"), Money::fromInt(40));
    QCOMPARE(rs.first().money("BillMoney"), Money::fromInt(100));
    w.close();
}

void TestMobilePayWindow::closing()
{
    QFETCH(QString, engine);
    Venue v(engine);
    frmMobilePay w(nullptr, &v.http);
    open(w);
    w.flow(); // the panel of a submitted order refuses the close
    w.PicTip->show();
    // The close is refused while the waiting panel shows. Hiding the panel is enough to let the
    // same call succeed.
    w.close();
    QVERIFY(w.isVisible());
    w.PicTip->hide();
    w.close();
    QVERIFY(!w.isVisible());
    // Closing withdraws the station's mini-app request. The globals then say that nothing was
    // paid: flag 0 and a single item without an ID.
    QCOMPARE(v.requests(), 0);
    QCOMPARE(MobilePays.size(), 1);
    QCOMPARE(MobilePays[0].ID, 0);
    QCOMPARE(MobilePaidFlag, 0);
}

void TestMobilePayWindow::miniAppAnswers()
{
    QFETCH(QString, engine);
    Venue v(engine);
    {
        frmMobilePay w(nullptr, &v.http);
        open(w);
        // The mini-app's side answers the request this window filed, hence the same ID. Writing
        // the answer changes nothing in the window until its timer handler reads it.
        const qint64 id = miniapp::payByPhone(v.t.db(), "SY-01", "W100", true);
        QCOMPARE(id, w.appRequestId());
        // Not read while the waiting panel shows.
        w.PicTip->show();
        // The handler is called directly, so the test does not wait for the timer and decides
        // itself when the answer is read.
        w.TimerWxAPP_Timer();
        QVERIFY(w.isVisible());
        w.PicTip->hide();
        w.TimerWxAPP_Timer();
        QVERIFY(!w.isVisible());
        // The flag is -1 for paid, not 1, so code that tests it must not compare with 1.
        QCOMPARE(MobilePaidFlag, -1);
        QCOMPARE(MobileRPayMode, QStringLiteral("手机支付"));
        QCOMPARE(MobilePays[0].PayMoney, Money::fromInt(60));
        // Kind 3 marks a payment made in the mini-app. PrepareCreateOrder refuses this kind, so it
        // comes only from an answer like this one.
        QCOMPARE(MobilePays[0].Payway, 3);
    }
    {
        frmMobilePay w(nullptr, &v.http);
        open(w);
        // The window before this one left the flag at -1. Opening a new window puts it back to 0,
        // otherwise an old payment would count for the new bill.
        QCOMPARE(MobilePaidFlag, 0);
        QVERIFY(miniapp::writeAnswer(v.t.db(), "SY-01", "远程贵宾卡支付", "", "C9", "消费") > 0);
        w.TimerWxAPP_Timer();
        QVERIFY(!w.isVisible());
        QCOMPARE(MobilePaidFlag, -1);
        QCOMPARE(MobileRPayMode, QStringLiteral("远程贵宾卡支付"));
        // A payment by remote VIP card has no mobile order behind it, so the item keeps ID 0
        // although the flag says paid.
        QCOMPARE(MobilePays[0].ID, 0);
    }
    {
        // A refused answer: the message, and the window stays.
        frmMobilePay w(nullptr, &v.http);
        open(w);
        QVERIFY(miniapp::writeAnswer(v.t.db(), "SY-01", "现金", "", "", "消费") > 0);
        // The message is modal to the handler, so its answer must be waiting before the handler
        // runs.
        v.boxes.answer(box::vbOK);
        w.TimerWxAPP_Timer();
        QVERIFY(w.isVisible());
        QCOMPARE(v.boxes.last().text, QStringLiteral("未能识别微云支付类别：现金"));
        QCOMPARE(MobilePaidFlag, 0);
        w.close();
    }
    VERIFY_BOXES(v.boxes);
}

void TestMobilePayWindow::choosePaidOrders()
{
    QFETCH(QString, engine);
    Venue v(engine);
    // Three paid orders that differ only in their end time, enough to tick the outer two and leave
    // the middle one.
    for (const char* t : {"2026-12-13 09:00:00", "2026-12-13 09:05:00", "2026-12-13 09:10:00"})
        v.t.db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_OrderID, R_IsPaid, R_IsFail, R_TimeEnd) "
                      "VALUES (2, '10', 'G', 1, 0, ?)",
                      {QString::fromLatin1(t)});
    frmMobilePay w(nullptr, &v.http);
    open(w);
    QCOMPARE(w.TDBRecv->rowCount(), 3);
    QVERIFY(w.CmdSelOK->isHidden());
    // Column 0 carries the tick. Changing it by code has the same effect as a click: the buttons
    // for chosen orders appear with the ticks and go with them.
    w.TDBRecv->item(0, 0)->setCheckState(Qt::Checked);
    w.TDBRecv->item(2, 0)->setCheckState(Qt::Checked);
    QVERIFY(!w.CmdSelOK->isHidden());
    QVERIFY(!w.CmdQueryCancelPay->isHidden());
    // Switching lists drops the ticks.
    w.CmdQuery_Click(1);
    w.CmdQuery_Click(0);
    QVERIFY(w.CmdSelOK->isHidden());
    w.TDBRecv->item(0, 0)->setCheckState(Qt::Checked);
    w.TDBRecv->item(2, 0)->setCheckState(Qt::Checked);
    w.CmdSelOK_Click();
    QVERIFY(!w.isVisible());
    // The placeholder item is replaced by one item for each ticked row, in list order. The IDs are
    // compared through paidRows(), so the test does not depend on which way the list is sorted.
    QCOMPARE(MobilePays.size(), 2);
    QCOMPARE(MobilePays[0].ID, w.paidRows()[0].id);
    QCOMPARE(MobilePays[1].ID, w.paidRows()[2].id);
    VERIFY_BOXES(v.boxes);
}

void TestMobilePayWindow::qrPictureReadsBack()
{
    QFETCH(QString, engine);
    Venue v(engine);
    // The gateway leaves an order unpaid until pay() is called, which keeps the window in its
    // waiting state for the checks below.
    v.gw.options().payMode = PayGateway::PayMode::WhenTold;
    frmMobilePay w(nullptr, &v.http);
    open(w);
    w.CmdPayType_Click(1);
    w.CmdQRCode_Click();
    // If the order was not created, the failure prints the texts of the message boxes, which is
    // where the window gives its reason.
    QVERIFY2(w.PicTip->isVisible(), qPrintable(v.boxes.texts().join(" | ")));
    QVERIFY(w.PicQRCode->isVisible());
    QCOMPARE(w.LabTip->text(), QStringLiteral("请等待用户支付"));
    QVERIFY(w.TimerQuery->isActive());
    // While an order is awaited the main area is locked and only the waiting panel can be used, so
    // no second order can be started beside it.
    QVERIFY(!w.PicMain->isEnabled());
    // Read without a condition, which works because this test has created just one order.
    const QString qrText = v.t.db().scalar("SELECT R_QRCode FROM MobilePay_List").toString();
    QVERIFY(!qrText.isEmpty());

    // The decoder is an optional tool. Where it is not installed only the reading back is left
    // out, and the rest of the test still runs.
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (!zbar.isEmpty()) {
        QTemporaryDir dir;
        const QString file = dir.filePath("qr.png");
        QVERIFY(w.PicQRCode->pixmap().save(file));
        QProcess p;
        p.start(zbar, {"--raw", "-q", file});
        QVERIFY(p.waitForFinished(kLoadedWaitMs));
        // With --raw the program prints the bare content followed by a line end, hence the trim.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), qrText);
    }

    // The cashier stops waiting: the order stays open in the unpaid list.
    w.CmdCancelPay_Click();
    QVERIFY(!w.PicTip->isVisible());
    QVERIFY(!w.TimerQuery->isActive());
    QCOMPARE(v.t.db().scalar("SELECT R_IsPaid FROM MobilePay_List").toInt(), 0);
    w.CmdQuery_Click(1);
    QCOMPARE(w.TDBNoRecv->rowCount(), 1);
    // Once the guest has paid, the list's check finds it.
    QVERIFY(v.gw.pay(w.flow().watched().orderId));
    v.boxes.answer(box::vbOK);
    // Checks the order in row 0 with the gateway. Being paid by now, it leaves the unpaid list and
    // turns up in the paid one.
    w.TDBNoRecv_ButtonClick(0);
    QCOMPARE(v.boxes.last().text, QStringLiteral("该订单已支付成功"));
    QCOMPARE(w.TDBNoRecv->rowCount(), 0);
    w.CmdQuery_Click(0);
    QCOMPARE(w.TDBRecv->rowCount(), 1);
    w.close();
    VERIFY_BOXES(v.boxes);
}

// The poll through a database outage: the cashier is told once, the order
// stays watched, and once the server is back the poll finds it paid: its
// ticks go on quietly while the connection is still away.
void TestMobilePayWindow::pollLivesThroughOutage()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.gw.options().payMode = PayGateway::PayMode::WhenTold;
    frmMobilePay w(nullptr, &v.http);
    open(w);
    w.CmdPayType_Click(1);
    w.CmdQRCode_Click();
    QVERIFY(w.TimerQuery->isActive());
    // Kept from before the outage, to show at the end that the payment was booked on this very
    // order.
    const qint64 id = w.flow().watched().id;
    // Hands the timer an event with its own ID, so it fires at once and by the usual route,
    // without waiting for the interval.
    const auto tick = [&w] {
        QTimerEvent e(w.TimerQuery->timerId());
        QCoreApplication::sendEvent(w.TimerQuery, &e);
    };
    const StationsHold hold;

    v.t.databaseGoes();
    // Four failed polls bring one message: the first tells the cashier and the others stay silent.
    // It is a notice, and no answer is queued for it.
    for (int i = 0; i < 4; ++i) tick();
    QCOMPARE(int(v.boxes.shown().size()), 1);
    QCOMPARE(v.boxes.last().kind, box::Request::Notice);
    QVERIFY2(v.boxes.last().text.startsWith(QStringLiteral("查询订单是否已支付没有完成")), qPrintable(v.boxes.last().text));
    QVERIFY(w.TimerQuery->isActive());
    QVERIFY(w.PicTip->isVisible());
    QCOMPARE(w.LabTip->text(), QStringLiteral("请等待用户支付"));
    // A failed poll must leave the flow free again, or the polls after it could not do their work.
    QVERIFY(!w.flow().busy());

    v.t.databaseReturns();
    QVERIFY(v.gw.pay(w.flow().watched().orderId));
    // Queued before the ticks start, because any one of them may be the poll that finds the
    // payment and shows the box.
    v.boxes.answer(box::vbOK);
    // The number of ticks until the connection is back is not fixed, so they are repeated until a
    // second box appears. The total must then be exactly two: the notice of the outage and the
    // success.
    QVERIFY(ticksUntil(tick, [&] { return v.boxes.shown().size() > 1; }));
    QCOMPARE(int(v.boxes.shown().size()), 2);
    QCOMPARE(v.boxes.last().text, QStringLiteral("支付成功"));
    QCOMPARE(MobilePays[0].ID, id);
    QCOMPARE(v.t.db().scalar("SELECT R_IsPaid FROM MobilePay_List WHERE ID = ?", {id}).toInt(), 1);
    VERIFY_BOXES(v.boxes);
}

// A full application is needed here, since the tests show real windows and draw a picture.
QTEST_MAIN(TestMobilePayWindow)
#include "tst_mobilepay_window.moc"
