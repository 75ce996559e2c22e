// Selecting hand tags into the working bill through the main window: by tag,
// technician, room, arrival batch and merged rooms, the holds between
// cashiers, the guest's message, the loan warning and BOSS tags.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "StationDriver.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/KeyEntry.h"
#include "mainwin/MainState.h"
#include "mainwin/SelectOrders.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/Toolbar.h"
#include "mainwin/windows/OrderGrids.h"
#include "mainwin/windows/frmPaySelect.h"
#include "platform/clock/WorkstationClock.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using mainwin::HandTagKey;
using mainwin::RoomKey;
using mainwin::TechnicianKey;

namespace {

const QString A01 = QStringLiteral("A01");
const QString A02 = QStringLiteral("A02");
const QString A03 = QStringLiteral("A03");
const QString A04 = QStringLiteral("A04");

// The tags of the working bill as the window shows it, each once, in order.
QStringList billTags(const frmPaySelect& w)
{
    QStringList tags;
    for (const db::Row& r : w.workingBill())
        if (!tags.contains(r.text("HandCode"))) tags << r.text("HandCode");
    return tags;
}

void enter(frmPaySelect& w, const QString& key, int kind = HandTagKey)
{
    w.setKeyKind(kind);
    w.Text1->setText(key);
    w.keyEntry().Command1_Click();
}

// Another cashier at another workstation (its own connection) holds the
// tag's pending lines since `minutesAgo` minutes (by the server's clock).
void heldByOther(TestDb& t, const QString& tag)
{
    const std::unique_ptr<db::Database> other = t.openAnother();
    CurUserCode = TestVenue::SupervisorCode;
    mainwin::PaySelect_SendPayMoney(*other, mainwin::PendingQuery::byKey("HandCode", tag),
                                    [](db::Database&, qint64, const QString&, const QString&, const QString&) {});
    CurUserCode = TestVenue::CashierCode;
}

// The other cashier's hold dated `minutesAgo` on the server's clock. The
// age is counted in minute boundaries passed, so the clock is pinned: the
// check that follows reads the moment the hold was dated from.
void holdDated(TestDb& t, PricedVenue& v, int minutesAgo)
{
    const QDateTime now = t.pinClock();
    v.db().exec("UPDATE OrderTemp SET OrderTime = ? WHERE UserCode = ?",
                {wsclock::format(now.addSecs(-60 * qint64(minutesAgo))), TestVenue::SupervisorCode});
}

// What changes the working bill after a tag of arrival AR1 was taken.
enum class BillChange { ListTagClicked, ListTakenWhole, GivenBack, LineCancelled, Settled, HandedOver, ReadAgain };

} // namespace

class tst_SelectOrders : public QObject {
    Q_OBJECT
private slots:
    void init() { mainwin::setWorkingBillPriced(true); }
    void byKey_data();
    void byKey();
    void arrivalBatch_data() { ENGINE_DATA(); }
    void arrivalBatch();
    void batchLineFollowsTheBill_data();
    void batchLineFollowsTheBill();
    void mergedRooms_data() { ENGINE_DATA(); }
    void mergedRooms();
    void holdOfAnotherCashier_data();
    void holdOfAnotherCashier();
    void guestMessage_data() { ENGINE_DATA(); }
    void guestMessage();
    void loanWarning_data() { ENGINE_DATA(); }
    void loanWarning();
    void bossTags_data() { ENGINE_DATA(); }
    void bossTags();
    void itemWithoutPrice_data() { ENGINE_DATA(); }
    void itemWithoutPrice();
    void failedRepricingStopsCheckout_data() { ENGINE_DATA(); }
    void failedRepricingStopsCheckout();
};

void tst_SelectOrders::byKey_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("tags");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "tag") << int(HandTagKey) << A02 << QStringList{A02};
        TestDb::newRow(e, "tag in other case") << int(HandTagKey) << QStringLiteral("a02") << QStringList{A02};
        TestDb::newRow(e, "technician") << int(TechnicianKey) << TestVenue::Technician << QStringList{A01, A03};
        TestDb::newRow(e, "room") << int(RoomKey) << TestVenue::OtherRoom << QStringList{A02};
    }
}

// A01 has a massage by technician 08 in room 101 and a drink; A02 a drink in
// room 102; A03 a massage by 08 in room 101; a line of 08 without a tag.
void tst_SelectOrders::byKey()
{
    QFETCH(QString, engine);
    QFETCH(int, kind);
    QFETCH(QString, key);
    QFETCH(QStringList, tags);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(A01, TestVenue::Massage, TestVenue::Technician, 1, TestVenue::Room);
    v.addLine(A01);
    v.addLine(A02, TestVenue::Goods, {}, 2, TestVenue::OtherRoom);
    v.addLine(A03, TestVenue::Massage, TestVenue::Technician, 3, TestVenue::Room);
    v.addLine(QString(), TestVenue::Massage, TestVenue::Technician, 4, TestVenue::Room);
    ScriptedBoxes boxes;
    auto w = openMainWindow();

    enter(*w, key, kind);
    QCOMPARE(billTags(*w), tags);
    // Every line of each selected tag is held by this bill and priced.
    for (const QString& tag : tags)
        QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE HandCode = ? AND (OrderID = 0 OR BillID <> -1)", {tag}), 0);
    Money total;
    for (const db::Row& r : w->workingBill()) {
        QVERIFY(!r.isNull("RecvMoney"));
        total += r.money("RecvMoney");
    }
    QCOMPARE(w->workingModel()->total(), total);
    QVERIFY(w->workingBillPriced());
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE COALESCE(HandCode, '') = '' AND OrderID = 0"), 1);
    QVERIFY(w->Text1->text().isEmpty());

    // Entering the key again takes nothing new and keeps the bill.
    const int lines = w->workingBill().size();
    enter(*w, key, kind);
    QCOMPARE(w->workingBill().size(), lines);
    VERIFY_BOXES(boxes);
}

// A01 and A02 came together (arrival AR1), A03 on its own: the batch line
// names the arrival, the list offers A02, and "全 选" takes it.
void tst_SelectOrders::arrivalBatch()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    for (const QString& tag : {A01, A02, A03})
        v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode) VALUES (?, '2024-03-15 12:00:00', ?)",
                    {tag, tag == A03 ? QStringLiteral("AR2") : QStringLiteral("AR1")});
    v.addLine(A01);
    v.addLine(A02, TestVenue::Goods, {}, 2);
    v.addLine(A03, TestVenue::Goods, {}, 3);
    ScriptedBoxes boxes;
    auto w = openMainWindow();

    enter(*w, A01);
    QCOMPARE(w->Label1->text(), QStringLiteral("本批客人共有 2 人，分别为：A01、A02  已选择数：1"));
    QCOMPARE(w->TreeView2->topLevelItemCount(), 1);
    QCOMPARE(w->TreeView2->topLevelItem(0)->text(0), A02);
    QCOMPARE(billTags(*w), QStringList{A01});
    // The pending grid shows what is left of the batch.
    QCOMPARE(w->pendingLines().size(), 1);
    QCOMPARE(w->pendingLines().first().text("HandCode"), A02);

    w->Command2->click();
    QCOMPARE(billTags(*w), (QStringList{A01, A02}));
    QCOMPARE(w->TreeView2->topLevelItemCount(), 0);
    QVERIFY(w->pendingLines().isEmpty());
    VERIFY_BOXES(boxes);
}

void tst_SelectOrders::batchLineFollowsTheBill_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("line");
    const QString batch = QStringLiteral("本批客人共有 2 人，分别为：A01、A02");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "a tag of the list clicked") << int(BillChange::ListTagClicked) << batch + "  已选择数：2";
        TestDb::newRow(e, "the list taken whole") << int(BillChange::ListTakenWhole) << batch + "  已选择数：2";
        TestDb::newRow(e, "given back with -") << int(BillChange::GivenBack) << QString();
        TestDb::newRow(e, "a tag's line cancelled") << int(BillChange::LineCancelled) << batch + "  已选择数：1";
        TestDb::newRow(e, "settled, then another tag taken")
            << int(BillChange::Settled) << QStringLiteral("上次结帐情况--- 金额:20  手牌:A01,A02");
        TestDb::newRow(e, "handed over") << int(BillChange::HandedOver) << QString();
        TestDb::newRow(e, "read again after another window took a tag")
            << int(BillChange::ReadAgain) << batch + "  已选择数：1";
    }
}

// The batch line counts the batch's tags in the working bill whatever
// changes the bill, and goes once the bill is empty; a settlement's line
// takes its place for good.
void tst_SelectOrders::batchLineFollowsTheBill()
{
    QFETCH(QString, engine);
    QFETCH(int, change);
    QFETCH(QString, line);
    TestDb t(engine);
    PricedVenue v(t.share());
    for (const QString& tag : {A01, A02})
        v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode) VALUES (?, '2024-03-15 12:00:00', 'AR1')",
                    {tag});
    v.addLine(A01);
    v.addLine(A02, TestVenue::Goods, {}, 2);
    v.addLine(A03, TestVenue::Goods, {}, 3);
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    // A handover asks for an empty working bill: A01's line has gone then.
    if (BillChange(change) == BillChange::HandedOver) v.db().exec("DELETE FROM Center_Orders WHERE HandCode = 'A01'");
    enter(*w, A01);
    const QString batch = QStringLiteral("本批客人共有 2 人，分别为：A01、A02");
    QVERIFY(w->Label1->text().startsWith(batch));
    // A02 clicked in the same-batch list: both tags in the bill.
    const auto takeA02 = [&] {
        w->keyEntry().TreeView2_NodeClick(A02);
        QCOMPARE(w->Label1->text(), batch + QStringLiteral("  已选择数：2"));
    };

    switch (BillChange(change)) {
    case BillChange::ListTagClicked: takeA02(); break;
    case BillChange::ListTakenWhole: w->Command2->click(); break;
    case BillChange::GivenBack: enter(*w, QStringLiteral("-")); break;
    case BillChange::LineCancelled:
        takeA02();
        for (int r = 0; r < w->workingBill().size(); ++r)
            if (w->workingBill().at(r).text("HandCode") == A02) w->TDBOrders->setCurrentIndex(w->workingModel()->index(r, 0));
        w->TDBOrders_ButtonClick();
        break;
    case BillChange::Settled: {
        takeA02();
        mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), [&] {
            v.db().exec("DELETE FROM OrderTemp WHERE UserCode = ?", {CurUserCode});
            LastPay.HandCodes = QStringLiteral("A01,A02");
            LastPay.RecvMoney = QStringLiteral("20");
            LastPay.BillID = 1;
        });
        w->toolbarButton(QStringLiteral("Pay"))->trigger();
        mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), {});
        w->SelectOrders(A03, {}, true);
        QCOMPARE(billTags(*w), QStringList{A03});
        break;
    }
    case BillChange::HandedOver:
        QVERIFY(w->workingBill().isEmpty());
        mainwin::RegisterTaskWindow(QStringLiteral("frmOver"), [] { CurUserCode = TestVenue::SupervisorCode; });
        w->menuEntry(QStringLiteral("mnuPayerApply"))->trigger();
        mainwin::RegisterTaskWindow(QStringLiteral("frmOver"), {});
        QCOMPARE(CurUserCode, TestVenue::SupervisorCode);
        break;
    case BillChange::ReadAgain:
        takeA02();
        v.db().exec("DELETE FROM OrderTemp WHERE HandCode = ?", {A02});
        w->LoadOrderTemp();
        break;
    }
    QCOMPARE(w->Label1->text(), line);
    VERIFY_BOXES(boxes);
}

// Rooms 101 and 102 are merged for their sheets 1 and 2: taking A01 of room
// 101 takes A02 of room 102 with it; a line opened in 102 after the merge
// (sheet 5) stays, and the cashier is told.
void tst_SelectOrders::mergedRooms()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(A01, TestVenue::Goods, {}, 1, TestVenue::Room);
    v.addLine(A02, TestVenue::Goods, {}, 2, TestVenue::OtherRoom);
    v.addLine(A03, TestVenue::Goods, {}, 5, TestVenue::OtherRoom);
    v.db().exec("INSERT INTO Temp_HouseHB (HBNO, HouseCode, SourceID, MaxSourceID) VALUES (7, ?, 1, 1), (7, ?, 2, 2)",
                {TestVenue::Room, TestVenue::OtherRoom});
    ScriptedBoxes boxes;
    auto w = openMainWindow();

    boxes.answer(box::vbOK).answer(box::vbOK);
    enter(*w, A01);
    QCOMPARE(billTags(*w), (QStringList{A01, A02}));
    QCOMPARE(boxes.texts(),
             (QStringList{QStringLiteral("请注意：下列房间已合并，系统将会自动将所属单据一起结帐\n\n101、102"),
                          QStringLiteral("请注意：房间102在合并操作后有新开房操作，新开的单据本次并未自动选择结帐")}));
    VERIFY_BOXES(boxes);
}

void tst_SelectOrders::holdOfAnotherCashier_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("minutesAgo");
    QTest::addColumn<int>("answer"); // 0: no question expected
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "5 minutes: refused, no question") << 5 << 0;
        TestDb::newRow(e, "10 minutes: still refused") << 10 << 0;
        TestDb::newRow(e, "11 minutes, No: stays held") << 11 << int(box::vbNo);
        TestDb::newRow(e, "11 minutes, Yes: released") << 11 << int(box::vbYes);
    }
}

void tst_SelectOrders::holdOfAnotherCashier()
{
    QFETCH(QString, engine);
    QFETCH(int, minutesAgo);
    QFETCH(int, answer);
    TestDb t(engine);
    PricedVenue v(t.share());
    const qint64 pending = v.addLine(A01);
    heldByOther(t, A01);
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    holdDated(t, v, minutesAgo);

    boxes.answer(box::vbOK);
    if (answer) boxes.answer(answer);
    w->SelectOrders(A01, {}, true);
    QStringList expected{QStringLiteral("手牌 A01 的单已被收银 (901) 锁定，但并未结帐！   (注意：必须其它收银退出，方可选定)")};
    if (answer) expected << QStringLiteral("手牌 A01 的单已被收银 (901) 锁定超过10分钟，要删除该锁定吗？");
    QCOMPARE(boxes.texts(), expected);
    QCOMPARE(boxes.shown().first().kind, box::Request::Skinned);
    if (answer) {
        QCOMPARE(boxes.last().defaultButton(), 1); // No
        QCOMPARE(boxes.last().title, QStringLiteral("提示"));
    }
    // Nothing is selected in any case.
    QVERIFY(!w->hasWorkingLines());
    const bool released = answer == box::vbYes;
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp WHERE UserCode = ?", {TestVenue::SupervisorCode}), released ? 0 : 1);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE ID = ? AND OrderID = 0 AND BillID = 0", {pending}),
             released ? 1 : 0);

    // Entered again, a released tag is taken.
    if (released) {
        boxes.clear();
        w->SelectOrders(A01, {}, true);
        QCOMPARE(billTags(*w), QStringList{A01});
        QVERIFY(boxes.shown().isEmpty());
    }
    VERIFY_BOXES(boxes);
}

void tst_SelectOrders::guestMessage()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(A01);
    v.db().exec("INSERT INTO Hand_Message (HandCode, Message, ModiTime) VALUES (?, '朋友在大厅等候', '2024-03-15 13:00:00')", {A01});
    v.db().exec("INSERT INTO Hand_Message (HandCode, Message, ModiTime, CancelTime) "
                "VALUES (?, '已取消的留言', '2024-03-15 12:00:00', '2024-03-15 12:30:00')",
                {A01});
    ScriptedBoxes boxes;
    auto w = openMainWindow();

    boxes.answer(box::vbOK);
    w->SelectOrders(A01, {}, true);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("客人(A01)有留言信息，如下：\n\n朋友在大厅等候")});
    QCOMPARE(boxes.last().kind, box::Request::Skinned);
    QCOMPARE(boxes.last().title, QStringLiteral("提示信息"));
    QCOMPARE(boxes.last().icon, QStringLiteral("vbExclamation"));

    // Once the tag is in the bill, entering it again (a new line) shows nothing.
    boxes.clear();
    v.addLine(A01, TestVenue::Goods, {}, 2);
    w->SelectOrders(A01, {}, true);
    QVERIFY(boxes.shown().isEmpty());
    QCOMPARE(w->workingBill().size(), 2);
    VERIFY_BOXES(boxes);
}

void tst_SelectOrders::loanWarning()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    for (const QString& tag : {A01, A02})
        v.db().exec("INSERT INTO Loan_Info (HandCode, ItemMoney, Loan_ModiTime) VALUES (?, 100, '2024-03-15 13:00:00'), "
                    "(?, 50.5, '2024-03-15 13:10:00')",
                    {tag, tag});
    v.db().exec("INSERT INTO Loan_Info (HandCode, ItemMoney, Return_ModiTime) VALUES (?, 30, '2024-03-15 13:20:00')", {A01});
    v.addLine(A02);
    ScriptedBoxes boxes;
    auto w = openMainWindow();

    // A loan and no lines: warned, with the open total.
    boxes.answer(box::vbOK);
    w->SelectOrders(A01, {}, true);
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("请注意：手牌号(A01)已有借款单，但并未开其它消费单。此借款金额不会在下一收银窗口中统计出来。"
                                        "请注意收款！\n\n如确实收款，请在“借款单”中将此手牌号的借款金额取消\n\n 借款总额：150.5")});
    // A loan beside lines: the bill carries the tag, no warning.
    boxes.clear();
    w->SelectOrders(A02, {}, true);
    QVERIFY(boxes.shown().isEmpty());
    VERIFY_BOXES(boxes);
}

// A01 pays for A02 and A03 (an older record) and for A04 (a newer one).
void tst_SelectOrders::bossTags()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.db().exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, ModiTime) VALUES "
                "(?, '/A02/A03/', '2024-03-15 12:00:00'), (?, '/A04/', '2024-03-15 12:30:00')",
                {A01, A01});
    for (const QString& tag : {A01, A02, A03, A04}) v.addLine(tag);
    ScriptedBoxes boxes;
    auto w = openMainWindow();

    // An attached tag names its BOSS tag and asks; Yes takes the whole party.
    boxes.answer(box::vbOK).answer(box::vbYes).answer(box::vbOK);
    w->SelectOrders(A03, {}, true);
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("请注意：手牌号（A03）已被登记为BOSS手牌（A01）的附属手牌"),
                                         QStringLiteral("是否要将本批所有客人一起结帐?"),
                                         QStringLiteral("请注意：手牌号（A01）已设为BOSS手牌，包含有 3 个附属的手牌，如下：\n\nA04/A02/A03")}));
    QCOMPARE(boxes.shown().at(1).defaultButton(), 0);
    QCOMPARE(boxes.shown().at(1).title, w->windowTitle());
    QCOMPARE(billTags(*w), (QStringList{A01, A02, A03, A04}));

    // A single line taken without following BOSS tags asks nothing.
    enter(*w, QStringLiteral("-"));
    boxes.clear();
    w->SelectOrders(A02, {}, false);
    QVERIFY(boxes.shown().isEmpty());
    QCOMPARE(billTags(*w), QStringList{A02});
    VERIFY_BOXES(boxes);
}

// A line whose item has no price row is taken, shown under its item code and
// counted in the bill's total: nothing is held out of sight.
void tst_SelectOrders::itemWithoutPrice()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(A01);
    PricedVenue::Pending p;
    p.price = QStringLiteral("777");
    p.money = QStringLiteral("25");
    v.addPending(p);
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    w->LoadCenterOrders(mainwin::SqlFilter{QStringLiteral(" AND Center_Orders.HandCode = ?"), {A01}});
    QCOMPARE(w->pendingLines().size(), 2);

    w->SelectOrders(A01, {}, true);
    QCOMPARE(w->workingBill().size(), 2);
    QStringList names;
    Money total;
    for (int i = 0; i < w->workingBill().size(); ++i) {
        names << w->workingModel()->cellText(i, "项目");
        total += w->workingBill().at(i).money("RecvMoney");
    }
    QVERIFY2(names.contains("777"), qPrintable(names.join(',')));
    QCOMPARE(w->workingModel()->total(), total);
    VERIFY_BOXES(boxes);
}

// The merge is stored before the repricing runs: when the repricing fails,
// the cashier is told and checkout refuses the unpriced bill until a
// repricing succeeds.
void tst_SelectOrders::failedRepricingStopsCheckout()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(A01);
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    v.db().exec("ALTER TABLE HouseType_PackSet RENAME TO HouseType_PackSet_Gone");

    boxes.answer(box::vbOK);
    w->SelectOrders(A01, {}, true);
    QCOMPARE(billTags(*w), QStringList{A01});
    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QVERIFY(!w->workingBillPriced());

    boxes.clear();
    boxes.answer(box::vbOK);
    w->toolbar().Pay();
    QCOMPARE(v.count("SELECT COUNT(*) FROM Temp_PayOpt"), 0);
    QCOMPARE(boxes.shown().size(), 1);

    v.db().exec("ALTER TABLE HouseType_PackSet_Gone RENAME TO HouseType_PackSet");
    QVERIFY(mainwin::RepriceWorkingBill(A01));
    QVERIFY(w->workingBillPriced());
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(tst_SelectOrders)
#include "tst_selectorders.moc"
