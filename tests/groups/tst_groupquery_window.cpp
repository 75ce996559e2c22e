/*
 * Runs the three group query windows on a seeded booking and compares the text and row counts they
 * show with worked figures. Each test builds its own WindowVenue for the engine under test, then
 * drives the widgets by clicks and direct handler calls. The windows take no database argument, so
 * the fixture shares its database before a window is built. Seed times are offsets from the
 * server's clock, which keeps the bookings and lines equally recent whenever the tests run.
 */
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/ServerTime.h"
#include "groups/windows/frmGroup_QueryInfo.h"
#include "groups/windows/frmGroup_QueryOrders.h"
#include "groups/windows/frmGroup_QueryPay.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

using namespace groups;

namespace {

// A booking due now with two tags, one settled with a line under the
// booking, one open with a recent line; an older booking outside the list.
struct WindowVenue {
    explicit WindowVenue(const QString& engine) : t(engine)
    {
        // Comes first because QueryServerTime() below, like the windows later, is given no
        // database to use.
        t.share();
        TestVenue v(db());
        const QDateTime now = wsclock::parse(QueryServerTime());
        // Offsets are whole hours from one reading of the clock: at(1) is an hour ahead, at(-48)
        // two days back, far enough to keep G0 out of the booking lists.
        auto at = [&](int hours) { return wsclock::format(now.addSecs(hours * 3600)); };
        db().exec("INSERT INTO Prices (PriceID, PriceName, Price, TcEnable) VALUES ('P1', '按摩', 100, 1), ('P2', '足浴', 80, 0)");
        db().exec("INSERT INTO TimeKind (TimeType, TimeName) VALUES (1, '轮钟')");
        db().exec("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, Booking_GuestNum, Hint_Money_one) VALUES"
                  " ('G1', '旅行团', '张导', ?, 2, 120), ('G0', '旧团', NULL, ?, 5, NULL)",
                  {at(1), at(-48)});
        db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode, RecvTime) VALUES ('G1', 'A01', ?), ('G1', 'A02', NULL)",
                  {at(-1)});
        db().exec("INSERT INTO Group_Booking_Price (BookingNo, PriceID, PriceGroup, Guest_Price, Guide_Price) VALUES"
                  " ('G1', 'P1', '套餐', 90, 80), ('G1', 'P2', '套餐', 70, 60)");
        db().exec("INSERT INTO Group_Booking_MultiPrice (BookingNo, PriceID, ItemNum, Guest_Price, Guide_Price) VALUES"
                  " ('G1', 'P2', 2, 130, 120)");
        db().exec("INSERT INTO Center_Bills (id, BillCode, BookingNo) VALUES (1, 'B001', 'G1')");
        db().exec("INSERT INTO Orders (OrderID, BookingNo, BillCode, HandCode, PriceId, ItemNum, RecvMoney, Group_PayMode, RecvUser,"
                  " RecvTime, OrderTime) VALUES (501, 'G1', 'S1', 'A01', 'P1', 1, 90, 2, '101', ?, ?)",
                  {at(-1), at(-2)});
        // OrderID 501 ties A01's line to the settled row in Orders; 0 leaves A02's line open. The
        // open line has to be recent, since old ones are not read for a booking.
        db().exec("INSERT INTO Center_Orders (SourceId, HandCode, EmpCode, PriceId, ItemNum, OrderID, DZOK, WorkSele, ModiTime)"
                  " VALUES (1, 'A01', '08', 'P1', 1, 501, 1, 1, ?), (1, 'A02', '09', 'P2', 2, 0, 0, 1, ?)",
                  {at(-2), at(-1)});
    }
    db::Database& db() { return t.db(); }
    TestDb t;
};

// The iterator visits a parent before its children, so a root's text comes first, whether the
// other items are its children or its siblings.
QStringList treeTexts(QTreeWidget* tree)
{
    QStringList texts;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) texts << (*it)->text(0);
    return texts;
}

} // namespace

// Each test runs once per row of its _data function, which supplies the engine name that QFETCH
// reads.
class TestGroupQueryWindow : public QObject {
    Q_OBJECT

private slots:
    void orderQuery_data() { ENGINE_DATA(); }
    void orderQuery();
    void payQueryForABooking_data() { ENGINE_DATA(); }
    void payQueryForABooking();
    void bookingBrowser_data() { ENGINE_DATA(); }
    void bookingBrowser();
};

void TestGroupQueryWindow::orderQuery()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    // Declared after the venue and before the window, so the window is destroyed first and the
    // database last.
    ScriptedBoxes boxes;
    frmGroup_QueryOrders w;
    w.show();
    // Only the booking due now; nothing chosen, nothing shown.
    QCOMPARE(w.Combo1->count(), 1);
    QCOMPARE(w.Combo1->itemText(0), QStringLiteral("G1 -> 旅行团(张导) 人数:2"));
    QCOMPARE(w.TDBOrders->rowCount(), 0);

    w.Combo1->setCurrentIndex(0);
    // The option's index is the tree mode: 1 groups by hand tag, 5 by line status.
    w.Option1[1]->click();   // 手牌
    QCOMPARE(w.TDBOrders->rowCount(), 2);
    QCOMPARE(w.TDBOrders->caption(), QStringLiteral("G1团体开单明细查询(手牌)"));
    QCOMPARE(treeTexts(w.TreeView1), (QStringList{"共有手牌:2", "A01", "A02"}));
    // Quantity, then in brackets the number of tags that had it. P1 and P2 share a price group,
    // but amounts are combined only within one tag, so A01's 1 and A02's 2 stay apart.
    QCOMPARE(w.Text1->text(), QStringLiteral("项目分组名细:按摩->1(1)  足浴->2(1)  "));
    // A01's settled 1 plus A02's open 2 make 3.
    QCOMPARE(w.Panel2->text(), QStringLiteral("合计钟数： 3； 其中已结帐记录： 1单， 钟数： 1； 未结帐记录： 1单， 钟数： 2"));

    // Nodes are looked up by key, which carries quotes that the displayed text lacks.
    w.TreeView1_NodeClick(w.node(QStringLiteral("'A02'")));
    QCOMPARE(w.TDBOrders->rowCount(), 1);
    // Empty because A02's line is neither clocked off (DZOK 0) nor settled (OrderID 0).
    QCOMPARE(w.TDBOrders->cellText(QStringLiteral("状态")), QString());
    // WorkSele 1 resolved through the TimeKind row seeded above.
    QCOMPARE(w.TDBOrders->cellText(QStringLiteral("类别")), QStringLiteral("轮钟"));
    QCOMPARE(w.Panel1->text(), QStringLiteral("当前记录:1/1"));
    QCOMPARE(w.Panel2->text(), QStringLiteral("合计钟数： 2； 其中已结帐记录： 0单， 钟数： 0； 未结帐记录： 1单， 钟数： 2"));

    w.Option1[5]->click();   // 单状态
    QCOMPARE(treeTexts(w.TreeView1), (QStringList{"所有单状态", "未下钟", "已下钟", "未结帐", "已结帐"}));
    w.TreeView1_NodeClick(w.node(QStringLiteral("'已结帐'")));
    QCOMPARE(w.TDBOrders->cellText(QStringLiteral("状态")), QStringLiteral("结帐"));
    QVERIFY(boxes.shown().isEmpty());
}

void TestGroupQueryWindow::payQueryForABooking()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    ScriptedBoxes boxes;
    // Handed a booking (even one long past): that booking alone, shown at once.
    frmGroup_QueryPay w(QStringLiteral("G0"));
    QCOMPARE(w.Combo1->count(), 1);
    // G0 has no orders, so it is listed but gives no rows.
    QCOMPARE(w.TDBOrders->rowCount(), 0);
    frmGroup_QueryPay g1(QStringLiteral("G1"));
    QCOMPARE(g1.Combo1->currentIndex(), 0);
    QCOMPARE(g1.TDBOrders->rowCount(), 1);
    // The seeded Group_PayMode of 2, shown as words.
    QCOMPARE(g1.TDBOrders->cellText(QStringLiteral("收款对象")), QStringLiteral("客人"));
    QCOMPARE(g1.Panel2->text(), QStringLiteral("合计数量： 1； 收款金额合计：90"));
    QCOMPARE(treeTexts(g1.TreeView1), (QStringList{"共有流水号:1", "S1"}));
    // Without one: the bookings due now, none chosen.
    frmGroup_QueryPay open;
    QCOMPARE(open.Combo1->count(), 1);
    QCOMPARE(open.Combo1->currentIndex(), -1);
    QVERIFY(boxes.shown().isEmpty());
}

void TestGroupQueryWindow::bookingBrowser()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    ScriptedBoxes boxes;
    frmGroup_QueryInfo w;
    QCOMPARE(treeTexts(w.TreeView1), (QStringList{"   ---------预约团体列表---------", "G1 -> 旅行团(张导) 人数:2"}));
    w.TreeView1_NodeClick(w.TreeView1->topLevelItem(0));   // the head line does nothing
    QCOMPARE(w.Label2->text(), QString());

    w.TreeView1_NodeClick(w.TreeView1->topLevelItem(1));
    QCOMPARE(w.Label2->text(), QStringLiteral("G1"));
    QCOMPARE(w.Combo2->currentText(), QStringLiteral("旅行团"));
    QCOMPARE(w.Text[4]->text(), QStringLiteral("120"));
    QCOMPARE(w.Text[5]->text(), QString());
    QCOMPARE(w.TDBGrid1->rowCount(), 2);
    // P2's row shows the code here, while the order details below show its name, 足浴.
    QCOMPARE(w.TDBGrid1->displayText(w.TDBGrid1->columnIndex(QStringLiteral("项目名称")), 1), QStringLiteral("P2"));
    QCOMPARE(w.TDBGrid2->rowCount(), 2);
    QCOMPARE(w.TDBGrid2->displayText(w.TDBGrid2->columnIndex(QStringLiteral("上钟技师")), 0), QStringLiteral("08"));
    QCOMPARE(w.TDBGrid2->displayText(w.TDBGrid2->columnIndex(QStringLiteral("开单明细")), 1), QStringLiteral("足浴(2)"));
    QCOMPARE(w.TDBGrid2->footerText(QStringLiteral("手牌号")), QStringLiteral("手牌总数: 2"));
    // Both tags have lines, one settled and one not, which leaves none unopened: 2 = 1 + 1.
    QCOMPARE(w.Label4->text(), QStringLiteral("手牌明细 --> 已开单数：2(其中  已结帐数：1  未结帐数：1)，  未开单数：0"
                                              "\r\n 开单明细 --> 按摩(1) 足浴(2) "));

    // The clock prices of an item shown by its code: found by the stored code.
    w.TDBGrid1_ButtonClick(6, 1);
    // The window is never shown in this test, so isVisible() would be false throughout;
    // isVisibleTo() tells whether the panel would appear with its window.
    QVERIFY(w.Picture1->isVisibleTo(&w));
    QCOMPARE(w.Label3->text(), QStringLiteral("按钟数设置上钟价格 ------ P2"));
    // The single Group_Booking_MultiPrice row of P2, for a quantity of 2.
    QCOMPARE(w.TDBGrid3->rowCount(), 1);
    // The item grid is locked while the panel is open and released by Command2_Click().
    QVERIFY(!w.TDBGrid1->isEnabled());
    w.Command2_Click();
    QVERIFY(!w.Picture1->isVisibleTo(&w));
    QVERIFY(w.TDBGrid1->isEnabled());
    QVERIFY(boxes.shown().isEmpty());
}

// Widgets need a full QApplication, which the guiless main would not create.
QTEST_MAIN(TestGroupQueryWindow)
#include "tst_groupquery_window.moc"
