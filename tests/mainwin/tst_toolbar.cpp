/*
 * Drives the main window's commands by button name, menu entry and typed text against a test
 * database, and checks what they leave in the tables, the globals and the timers. Each test opens
 * a TestDb for its engine, fills a PricedVenue, and lets Commands.enter() pull tags into the
 * working bill before a command runs. Task windows are replaced by StandIn objects, whose callback
 * runs while the command waits, so a test can see the state a real window would find. Message
 * boxes are answered by ScriptedBoxes, and an answer has to be queued before the command that
 * asks. LastPay, OrderTempWhere, PassValue and the HMSPay values are globals shared with the
 * commands.
 */
#include "CommandFixture.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/CardReadRequest.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/TaskWindows.h"

#include <QTest>

namespace {

// A window of another task, registered for one test.
struct StandIn {
    // Kept because the destructor has to unregister under the same name.
    QString name;
    int opened = 0;
    // Runs on each opening, before the command gets control back. It may be empty.
    std::function<void()> inside;
    explicit StandIn(const QString& n, std::function<void()> f = {}) : name(n), inside(std::move(f))
    {
        // The registered function captures this, so a StandIn must stay where it was built and
        // must live through the command under test.
        mainwin::RegisterTaskWindow(name, [this] {
            ++opened;
            // Calling an empty std::function throws std::bad_function_call, and several tests pass
            // no callback.
            if (inside) inside();
        });
    }
    // Replaces the registration with an empty function. Without this the registry would keep a
    // pointer to a destroyed object, and the next test would find a window it did not register.
    ~StandIn() { mainwin::RegisterTaskWindow(name, {}); }
};

// The request type the main window registers for itself. Tests count rows of this type in
// Request_Affirm to tell its request from one made by another window.
const QString HandRequest = QStringLiteral("结帐读手牌");

} // namespace

class tst_Toolbar : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before every data row. The globals outlive a test, so without the reset
    // the empty OrderTempWhere expected by payOnEmptyBill() could hold the IDs of an earlier
    // payment.
    void init()
    {
        LastPay.clear();
        OrderTempWhere.clear();
        HMSPayBindID = 0;
        HMSPayAcID = 0;
    }
    void payOnEmptyBill_data() { ENGINE_DATA(); }
    void payOnEmptyBill();
    void payRecordsCheckout_data();
    void payRecordsCheckout();
    void payWithoutCheckoutWindow_data() { ENGINE_DATA(); }
    void payWithoutCheckoutWindow();
    void payAsksForClockOff_data();
    void payAsksForClockOff();
    void selectAllOffersEachTagOnce_data() { ENGINE_DATA(); }
    void selectAllOffersEachTagOnce();
    void groupPayAndReversal_data();
    void groupPayAndReversal();
    void menusRefuseWithLines_data() { ENGINE_DATA(); }
    void menusRefuseWithLines();
    void menuReRegistersCardRequest_data() { ENGINE_DATA(); }
    void menuReRegistersCardRequest();
    void hotelBindingWithoutPay_data() { ENGINE_DATA(); }
    void hotelBindingWithoutPay();
};

// No tag is entered, so the bill is empty and Pay has to stop before its first side effect: no
// window, no Temp_PayOpt row, no IDs in OrderTempWhere.
void tst_Toolbar::payOnEmptyBill()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    // Registered although it must not open: the count of 0 only means something if an opening
    // would have been counted.
    StandIn pay(QStringLiteral("frmPay"));
    ScriptedBoxes boxes;
    Commands c;
    c.toolbar.Toolbar1_ButtonClick(QStringLiteral("Pay"));
    QCOMPARE(pay.opened, 0);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Temp_PayOpt"), 0);
    QVERIFY(OrderTempWhere.isEmpty());
    VERIFY_BOXES(boxes);
}

void tst_Toolbar::payRecordsCheckout_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("settled");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "settled") << true;
        TestDb::newRow(e, "closed without settling") << false;
    }
}

// Pays three lines of two tags and looks at the checkout twice: from inside the window through the
// captured variables, and again after the command has returned.
void tst_Toolbar::payRecordsCheckout()
{
    QFETCH(QString, engine);
    QFETCH(bool, settled);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(QStringLiteral("A01"));
    v.addLine(QStringLiteral("A01"), TestVenue::Massage);
    v.addLine(QStringLiteral("A02"), TestVenue::Goods, {}, 2);
    // An earlier checkout of this workstation, and another workstation's.
    v.db().exec("INSERT INTO Temp_PayOpt (UserCode, ComputerName, SendTime, RecvBillID) VALUES (?, ?, GETDATE(), 3)",
                {CurUserCode, PCName});
    v.db().exec("INSERT INTO Temp_PayOpt (UserCode, ComputerName, SendTime) VALUES ('901', 'SY-02', GETDATE())");
    ScriptedBoxes boxes;
    Commands c;
    c.timers.start();
    // Started before paying, so that the later checks can show the card request is active again
    // after the window closes.
    c.timers.StartReadHandCard();
    c.enter(QStringLiteral("A01"));
    c.enter(QStringLiteral("A02"));
    QCOMPARE(c.host.bill.size(), 3);
    // A marker text: a checkout closed without settling must leave it as it is, a settled one must
    // overwrite it.
    c.host.label1 = QStringLiteral("earlier");
    // Called before the payment, so the empty batchList() expected after a settlement is not just
    // a list that was never set.
    c.keys.SetBatchTreeView(c.host.bill, QString(), false);

    bool stoppedInside = false;
    db::RecordSet rowInside;
    // The callback only records. A QCOMPARE in here would leave the lambda on failure, not the
    // test, so the comparisons follow after the command.
    StandIn pay(QStringLiteral("frmPay"), [&] {
        stoppedInside = c.timersStopped();
        rowInside = v.db().query("SELECT UserCode, SendTime, RecvBillID FROM Temp_PayOpt WHERE ComputerName = ?", {PCName});
        // BillID 7 has to come back as RecvBillID of the checkout row, and the three texts as the
        // parts of label1: 166 as the amount, A01,A02 as the tags and 301 as the room.
        if (settled) {
            LastPay.HandCodes = QStringLiteral("A01,A02");
            LastPay.HouseCodes = QStringLiteral("301");
            LastPay.RecvMoney = QStringLiteral("166");
            LastPay.BillID = 7;
        }
    });
    // The typed "+" takes the keyboard way to the payment; other tests call Pay() or click the
    // button.
    c.enter(QStringLiteral("+"));
    QCOMPARE(pay.opened, 1);
    QVERIFY(stoppedInside);
    QCOMPARE(rowInside.size(), 1);
    QCOMPARE(rowInside.first().text("UserCode"), CurUserCode);
    QVERIFY(!rowInside.first().text("SendTime").isEmpty());
    QVERIFY(rowInside.first().isNull("RecvBillID"));
    const QList<qint64> ids{c.host.bill.at(0).toInt("OrderID"), c.host.bill.at(1).toInt("OrderID"),
                            c.host.bill.at(2).toInt("OrderID")};
    // The list comparison includes the order, so the IDs must be handed over in the order of the
    // bill lines.
    QCOMPARE(OrderTempWhere, ids);

    QVERIFY(c.timersRunning());
    QVERIFY(c.timers.cardRequestActive());
    // Exactly one: taking the request up again must not leave the earlier row beside the new one.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Request_Affirm WHERE RequestType = ?", {HandRequest}), 1);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Temp_PayOpt WHERE ComputerName = 'SY-02'"), 1);
    // A settled checkout keeps its row and gets the bill number and time. An abandoned one loses
    // the row, so the workstation no longer counts as being in checkout.
    const db::RecordSet row = v.db().query("SELECT RecvBillID, RecvTime FROM Temp_PayOpt WHERE ComputerName = ?", {PCName});
    if (settled) {
        QCOMPARE(row.size(), 1);
        QCOMPARE(row.first().toInt("RecvBillID"), 7);
        QVERIFY(!row.first().text("RecvTime").isEmpty());
        QCOMPARE(c.host.label1, QStringLiteral("上次结帐情况--- 金额:166  手牌:A01,A02   房间:301"));
        QVERIFY(c.keys.batchList().isEmpty());
    } else {
        QVERIFY(row.isEmpty());
        QCOMPARE(c.host.label1, QStringLiteral("earlier"));
        QCOMPARE(c.host.bill.size(), 3); // reloaded: the lines are still held
    }
    VERIFY_BOXES(boxes);
}

// No StandIn is registered for the checkout window, so the command meets a name that has no window
// behind it.
void tst_Toolbar::payWithoutCheckoutWindow()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(QStringLiteral("A01"));
    ScriptedBoxes boxes;
    Commands c;
    c.timers.start();
    c.enter(QStringLiteral("A01"));
    boxes.answer(box::vbOK);
    c.toolbar.Pay();
    QCOMPARE(boxes.texts(), QStringList{mainwin::NotOpenYet});
    // The IDs are handed over before the window is looked up, so they are set even though nothing
    // opened.
    QCOMPARE(OrderTempWhere, QList<qint64>{c.host.bill.first().toInt("OrderID")});
    // Nothing was settled: the workstation is not left in checkout.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Temp_PayOpt"), 0);
    QVERIFY(c.timersRunning());
    QCOMPARE(c.host.bill.size(), 1);
    VERIFY_BOXES(boxes);
}

void tst_Toolbar::payAsksForClockOff_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QVariant>("dzok");
    QTest::addColumn<bool>("asked");
    for (const QString& e : TestDb::engines()) {
        // 0 asks, while 1 and null go straight to the checkout. A default QVariant is bound as SQL
        // null, which must not be taken for 0.
        TestDb::newRow(e, "not confirmed") << QVariant(0) << true;
        TestDb::newRow(e, "confirmed") << QVariant(1) << false;
        TestDb::newRow(e, "null does not count") << QVariant() << false;
    }
}

// The question depends on DZOK of the order lines held by the bill. Answering No has to stop the
// payment before the window opens and before a Temp_PayOpt row is written.
void tst_Toolbar::payAsksForClockOff()
{
    QFETCH(QString, engine);
    QFETCH(QVariant, dzok);
    QFETCH(bool, asked);
    TestDb t(engine);
    PricedVenue v(t.share());
    // Two equal lines merge into one bill line, yet the question names A01 twice: it lists the
    // order lines, not the merged line.
    const qint64 a = v.addLine(QStringLiteral("A01"), TestVenue::Massage, TestVenue::Technician);
    const qint64 b = v.addLine(QStringLiteral("A01"), TestVenue::Massage, TestVenue::Technician);
    v.db().exec("UPDATE Center_Orders SET DZOK = ? WHERE ID IN (?, ?)", {dzok, a, b});
    const qint64 settled = v.addLine(QStringLiteral("A07"), TestVenue::Massage, TestVenue::Technician);
    StandIn pay(QStringLiteral("frmPay"));
    ScriptedBoxes boxes;
    Commands c;
    c.enter(QStringLiteral("A01"));
    // A07 was paid without its clock-off confirmed. Its line carries the
    // OrderID of its settled row, a number of another sequence that here is
    // the one of A01's working line: it is never named.
    QCOMPARE(c.host.bill.size(), 1);
    // Runs after the tag was entered, because the OrderID to copy does not exist earlier. With
    // DZOK 0 and the same OrderID this row looks like one of A01's lines; BillID 9 marks it as
    // settled.
    v.db().exec("UPDATE Center_Orders SET DZOK = 0, OrderID = ?, BillID = 9 WHERE ID = ?",
                {c.host.bill.first().toInt("OrderID"), settled});
    // Queued only where a question is due; in the other rows the payment must go through without a
    // box.
    if (asked) boxes.answer(box::vbNo);
    c.toolbar.Pay();
    if (asked) {
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请注意，下列开单记录并未确认下钟：\n手牌号：A01-----技师号：08\n手牌号：A01-----技师号：08\n是否继续结帐？")});
        QCOMPARE(boxes.last().buttonSetOf(), int(box::vbYesNo));
        QCOMPARE(boxes.last().defaultButton(), 0);
        QCOMPARE(pay.opened, 0);
        QCOMPARE(v.count("SELECT COUNT(*) FROM Temp_PayOpt"), 0);
    } else {
        QCOMPARE(pay.opened, 1);
    }
    VERIFY_BOXES(boxes);
}

// A03 has two lines but must be offered once, and its refusal must not keep A01 and A02 out of the
// bill.
void tst_Toolbar::selectAllOffersEachTagOnce()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    // A03 comes first and again last, so the expected order A03, A01, A02 is that of first
    // appearance and differs from a sorted list.
    v.addLine(QStringLiteral("A03"), TestVenue::Goods, {}, 1);
    v.addLine(QStringLiteral("A01"), TestVenue::Goods, {}, 2);
    v.addLine(QStringLiteral("A02"), TestVenue::Goods, {}, 3);
    v.addLine(QStringLiteral("A03"), TestVenue::Massage, {}, 4);
    // Another cashier at another workstation holds other lines of A03.
    auto other = t.openAnother();
    // Written over a second connection straight into OrderTemp, so A03 counts as held by someone
    // else while its own two lines stay pending.
    other->exec("INSERT INTO OrderTemp (UserCode, ComputerName, HandCode, PriceId, ItemNum, OrderTime) "
                "VALUES (?, 'SY-02', 'A03', ?, 1, '2024-03-15 14:00:00')",
                {TestVenue::SupervisorCode, TestVenue::Goods});
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    Commands c;
    c.host.LoadCenterOrders({});
    c.toolbar.Toolbar1_ButtonClick(QStringLiteral("SelectALL"));
    QCOMPARE(c.host.selected, (QStringList{QStringLiteral("A03"), QStringLiteral("A01"), QStringLiteral("A02")}));
    QCOMPARE(boxes.shown().size(), 1); // the hold message, once
    // Both A03 lines stay pending while the other two tags move to the bill.
    QCOMPARE(c.host.billTags(), (QStringList{QStringLiteral("A01"), QStringLiteral("A02")}));
    QCOMPARE(c.host.pendingTags(), (QStringList{QStringLiteral("A03"), QStringLiteral("A03")}));
    VERIFY_BOXES(boxes);
}

void tst_Toolbar::groupPayAndReversal_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "group checkout") << QStringLiteral("GroupPay") << QStringLiteral("frmPaySelect_Group");
        TestDb::newRow(e, "reversal") << QStringLiteral("RepBill") << QStringLiteral("frmBillBack");
    }
}

// Presses the same button twice: with a line in the bill it is refused, and after the line is
// given back it opens its window.
void tst_Toolbar::groupPayAndReversal()
{
    QFETCH(QString, engine);
    QFETCH(QString, button);
    QFETCH(QString, window);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(QStringLiteral("A01"));
    ScriptedBoxes boxes;
    Commands c;
    c.timers.start();
    c.timers.StartReadHandCard();
    bool stoppedInside = false;
    QString passValueInside;
    StandIn w(window, [&] {
        stoppedInside = c.timersStopped();
        passValueInside = PassValue;
        // The other window reads cards for itself.
        CardReadRequest(nullptr).StartReadCard(QStringLiteral("贵宾卡结帐"));
    });

    c.enter(QStringLiteral("A01"));
    boxes.answer(box::vbOK);
    c.toolbar.Toolbar1_ButtonClick(button);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已有已选结帐单，请撤消选择后再重新操作此项!")});
    QCOMPARE(boxes.last().title, QStringLiteral("撤消结帐"));
    QCOMPARE(w.opened, 0);
    QVERIFY(c.timersRunning());

    // Gives the line back, which removes the reason for the refusal.
    c.enter(QStringLiteral("-"));
    // A leftover value to tell the two commands apart: the reversal clears PassValue before its
    // window opens, the group checkout leaves it alone.
    PassValue = QStringLiteral("left over");
    c.toolbar.Toolbar1_ButtonClick(button);
    QCOMPARE(w.opened, 1);
    QVERIFY(stoppedInside);
    QCOMPARE(passValueInside, button == u"RepBill" ? QString() : QStringLiteral("left over"));
    QVERIFY(c.timersRunning());
    QCOMPARE(v.count("SELECT COUNT(*) FROM Request_Affirm WHERE RequestType = ?", {HandRequest}), 1);
    // With the count above, this shows that the request made inside the window is gone and only
    // the main window's own remains.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Request_Affirm"), 1);
    VERIFY_BOXES(boxes);
}

// Clicks through the whole menu with one line held. Every entry but one must refuse, and the
// timers must be running after each.
void tst_Toolbar::menusRefuseWithLines()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(QStringLiteral("A01"));
    ScriptedBoxes boxes;
    Commands c;
    c.timers.start();
    c.timers.StartReadHandCard();
    c.enter(QStringLiteral("A01"));
    // Pins the number of entries, so that an added one fails here until someone decides whether it
    // may open over a held bill.
    QCOMPARE(mainwin::MainMenus::entries().size(), 16);
    for (const auto& e : mainwin::MainMenus::entries()) {
        bool runningInside = false;
        // Built anew in each round, so the registration ends with the round and opened starts at
        // 0.
        StandIn w(e.window, [&] { runningInside = c.timersRunning(); });
        // Drops the boxes of the previous entry, so that texts() holds the message of this one
        // alone.
        boxes.clear();
        const bool refused = e.name != u"mnuQuery_Other_Orders";
        if (refused) boxes.answer(box::vbOK);
        c.menus.click(e.name);
        if (refused) {
            QCOMPARE(w.opened, 0);
            // The shift handover has its own text and title; the other refusals share one text
            // under the main window's caption.
            if (e.name == u"mnuPayerApply") {
                QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请将你选择的单全部返回后才可以交接班!")});
                QCOMPARE(boxes.last().title, QStringLiteral("交接班"));
            } else {
                QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请将你选择的单全部返回后才可以操作")});
                QCOMPARE(boxes.last().title, c.host.caption());
            }
            QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
        } else {
            // The subsystem-bills query opens over a working bill, timers running.
            QCOMPARE(w.opened, 1);
            QVERIFY(runningInside);
        }
        // Passes the entry's name as the failure message, since the loop otherwise would not show
        // which one failed.
        QVERIFY2(c.timersRunning(), qPrintable(e.name));
        VERIFY_BOXES(boxes);
    }
}

// Goes through three entries in turn, and the state left by one is the start of the next: the
// request is registered again after the first, missing after the second and back after the third.
void tst_Toolbar::menuReRegistersCardRequest()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    Commands c;
    c.timers.start();
    c.timers.StartReadHandCard();
    auto otherRequest = [&] { CardReadRequest(nullptr).StartReadCard(QStringLiteral("贵宾卡管理")); };
    bool stoppedInside = false;
    StandIn deposit(QStringLiteral("frmHandCode_Deposit"), [&] {
        stoppedInside = c.timersStopped();
        otherRequest();
    });
    // Makes a foreign request although the entry does not expect one, so the main window's request
    // is displaced and nobody restores it.
    StandIn prices(QStringLiteral("frmMulti_Time"), otherRequest);

    c.menus.click(QStringLiteral("mnuDeposit"));
    QCOMPARE(deposit.opened, 1);
    QVERIFY(stoppedInside);
    QVERIFY(c.timersRunning());
    // Matching the ID as well as the type shows that the row is the one the timers now refer to,
    // not a leftover of the same type.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Request_Affirm WHERE RequestType = ? AND ID = ?",
                   {HandRequest, c.timers.cardRequestId()}),
             1);

    // The price view makes no request of its own: none is registered after it.
    c.menus.click(QStringLiteral("mnuQueryCard"));
    QCOMPARE(prices.opened, 1);
    QVERIFY(c.timersRunning());
    QCOMPARE(v.count("SELECT COUNT(*) FROM Request_Affirm WHERE RequestType = ?", {HandRequest}), 0);

    // A window not built yet: the entry says so and the timers run again.
    boxes.answer(box::vbOK);
    c.menus.click(QStringLiteral("mnuContractAR"));
    QCOMPARE(boxes.texts(), QStringList{mainwin::NotOpenYet});
    QVERIFY(c.timersRunning());
    // Up from 0 to 1 although no window opened: the request is restored on this path too.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Request_Affirm WHERE RequestType = ?", {HandRequest}), 1);
    VERIFY_BOXES(boxes);
}

// The binding window sets only HMSPayAcID and leaves HMSPayBindID at 0. That must not lead on to
// the checkout, and the 5 must not survive for a later payment.
void tst_Toolbar::hotelBindingWithoutPay()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    Commands c;
    c.timers.start();
    StandIn pay(QStringLiteral("frmPay"));
    StandIn bind(QStringLiteral("frmHMSBind"), [] { HMSPayAcID = 5; });
    c.menus.click(QStringLiteral("mnuHMSBind"));
    QCOMPARE(bind.opened, 1);
    QCOMPARE(pay.opened, 0);
    QCOMPARE(HMSPayBindID, 0);
    QCOMPARE(HMSPayAcID, 0);
    QVERIFY(c.timersRunning());
    VERIFY_BOXES(boxes);
}

QTEST_GUILESS_MAIN(tst_Toolbar)
#include "tst_toolbar.moc"
