// The order query window offscreen, on both engines: what it shows on
// opening, the colours of the status cells and of early clock-offs, the bill
// detail button, the header sort, the tree narrowing grid and totals, and
// the refused runs that keep what was shown.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/BillCodes.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/clock/WorkstationClock.h"
#include "receipts/windows/frmQuery_Center_Orders.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace receipts;

namespace {

const QString Caption = QStringLiteral("开单明细查询(原始单)");

// Four lines of the last hours, one of each status, and one from the day
// before that the default from time leaves out. The server's clock is
// pinned (TestDb::pinClock): the window's range starts at an hour and ends
// with a business day of its own reading of the clock.
struct Venue {
    explicit Venue(const QString& engine, const QString& hourLimit = {}, bool totals = false) : t(engine), v(t.share())
    {
        CurUserCode = TestVenue::CashierCode;
        now = t.pinClock();
        db().exec("INSERT INTO TimeKind (TimeType, TimeName) VALUES (1, '轮钟'), (2, '点钟')");
        //   id hand   item                 kind dzok  diff  order bill  minutes back
        line(1, "A01", TestVenue::Massage, 1, 1, 5, 0, 0, 180);
        line(2, "A01", TestVenue::Goods, 0, 0, 0, 77, 42, 120);
        line(3, "A02", TestVenue::Ticket, 0, 0, {}, 9, -1, 60);
        line(4, "A03", TestVenue::Goods, 0, 0, 0, 0, 0, 30);
        line(5, "A04", TestVenue::Ticket, 0, 0, 0, 0, 0, 20 * 60);
        if (!hourLimit.isEmpty())
            SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("在综合查单中,只允许查询所设置小时数内的单据"), hourLimit);
        if (totals) SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("综合查单是否显示合计数"), QStringLiteral("是"));
    }
    db::Database& db() { return t.db(); }
    void line(int id, const char* hand, const QString& item, int kind, int dzok, QVariant diff, int order, int bill,
              int minutesBack)
    {
        db().exec("INSERT INTO Center_Orders (ID, SourceId, HandCode, PriceId, ItemNum, WorkSele, DZOK, DZ_Diff_Time,"
                  " OrderID, BillID, UserCode, ModiTime) VALUES (?, 1, ?, ?, 1, ?, ?, ?, ?, ?, '301', ?)",
                  {id, QString::fromLatin1(hand), item, kind, dzok, diff, order, bill,
                   wsclock::format(now.addSecs(-60 * minutesBack))});
    }
    TestDb t;
    TestVenue v;
    QDateTime now;
};

// The ids of the shown rows, top to bottom.
QList<int> shownIds(const frmQuery_Center_Orders& w)
{
    QList<int> ids;
    const int col = w.TDBOrders->columnIndex(QStringLiteral("id"));
    for (int r = 0; r < w.TDBOrders->rowCount(); ++r) ids << w.TDBOrders->displayText(col, r).toInt();
    return ids;
}

QStringList columnTexts(const frmQuery_Center_Orders& w, const QString& caption)
{
    QStringList texts;
    const int col = w.TDBOrders->columnIndex(caption);
    for (int r = 0; r < w.TDBOrders->rowCount(); ++r) texts << w.TDBOrders->displayText(col, r);
    return texts;
}

// Stands in for the bill detail window: a modal window that closes at once,
// noting the bill it was opened for.
struct BillDetailStandIn {
    BillDetailStandIn()
    {
        mainwin::RegisterTaskWindow(QStringLiteral("frmBillDetail"), [this] {
            bills << PassValue;
            QDialog d;
            QTimer::singleShot(0, &d, &QDialog::accept);
            d.exec();
        });
    }
    ~BillDetailStandIn() { mainwin::RegisterTaskWindow(QStringLiteral("frmBillDetail"), {}); }
    QStringList bills;
};

void clickHeader(frmQuery_Center_Orders& w, const QString& caption)
{
    QHeaderView* h = w.TDBOrders->view()->horizontalHeader();
    const int col = w.TDBOrders->columnIndex(caption);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(col) + 4, h->height() / 2));
}

void clickNode(frmQuery_Center_Orders& w, const QString& key)
{
    QTreeWidgetItem* node = w.node(key);
    QVERIFY2(node, qPrintable(key));
    const QRect r = w.TreeView1->visualItemRect(node);
    QTest::mouseClick(w.TreeView1->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

class TestOrderQueryWindow : public QObject {
    Q_OBJECT

private slots:
    void opening_data() { ENGINE_DATA(); }
    void opening();
    void colours_data() { ENGINE_DATA(); }
    void colours();
    void billDetail_data() { ENGINE_DATA(); }
    void billDetail();
    void headerSort_data() { ENGINE_DATA(); }
    void headerSort();
    void treeNarrowsGridAndTotals_data() { ENGINE_DATA(); }
    void treeNarrowsGridAndTotals();
    void refusedRuns_data() { ENGINE_DATA(); }
    void refusedRuns();
};

void TestOrderQueryWindow::opening()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    frmQuery_Center_Orders w;
    QCOMPARE(w.windowTitle(), Caption);

    QDateTime from = v.now.addSecs(-12 * 3600);
    from.setTime(QTime(from.time().hour(), 0, 0));
    QString start, end;
    GetWorkTimeRange(start, end);
    QCOMPARE(w.DTP1[0]->dateTime(), from);
    QCOMPARE(w.DTP1[1]->dateTime(), wsclock::parse(end));

    QCOMPARE(w.ComPriceDepart->itemText(0), QStringLiteral("(全部)"));
    QCOMPARE(w.ComPriceDepart->count(), 4);
    QCOMPARE(w.ComHouse->count(), 3);
    QCOMPARE(w.ComPrice->itemText(1), QStringLiteral("001 浴资"));
    QCOMPARE(w.PriceIDs.value(1), TestVenue::Ticket);
    QCOMPARE(w.ComWorkSele->itemText(2), QStringLiteral("点钟"));
    QCOMPARE(w.TimeTypes.value(2), 2);
    QCOMPARE(w.TDBOrders->rowCount(), 0);

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The first activation runs grouping 手牌.
    QVERIFY(w.Option1[1]->isChecked());
    QCOMPARE(w.GroupIndex, 1);
    QCOMPARE(shownIds(w), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(w.TDBOrders->caption(), from.toString("yyyy-MM-dd HH:mm") + "至" + wsclock::parse(end).toString("yyyy-MM-dd HH:mm")
                                         + "开单明细查询(手牌)");
    QCOMPARE(w.TreeView1->topLevelItem(0)->text(0), QStringLiteral("共有手牌:3"));
    QCOMPARE(w.Panel1->text(), QStringLiteral("当前记录:1/4"));
    QCOMPARE(w.Panel2->text(), QString());   // totals off by default
    QCOMPARE(columnTexts(w, "类别").first(), QStringLiteral("轮钟"));
    QCOMPARE(columnTexts(w, "开单人").first(), QStringLiteral("301(刘小燕)"));

    // Enter in the tag box runs the query with the trimmed tag.
    w.TxtHand->setText(" a02 ");
    QTest::keyClick(w.TxtHand, Qt::Key_Return);
    QCOMPARE(shownIds(w), QList<int>{3});
    // A grouping button runs it again under its grouping.
    QTest::mouseClick(w.Option1[9], Qt::LeftButton);
    QCOMPARE(w.GroupIndex, 9);
    QCOMPARE(w.TreeView1->topLevelItem(0)->text(0), QStringLiteral("所有单状态"));
    QCOMPARE(w.TreeView1->topLevelItem(0)->childCount(), 5);
    VERIFY_BOXES(boxes);
}

void TestOrderQueryWindow::colours()
{
    QFETCH(QString, engine);
    Venue v(engine);
    frmQuery_Center_Orders w;
    w.show();
    QCOMPARE(shownIds(w), (QList<int>{1, 2, 3, 4}));
    const QAbstractItemModel* m = w.TDBOrders->view()->model();
    auto bg = [m](int row, int col) { return m->index(row, col).data(Qt::BackgroundRole).value<QColor>(); };
    const int other = w.TDBOrders->columnIndex("手牌号");
    QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("下钟"));
    QCOMPARE(bg(0, 0), QColor(224, 255, 192));
    QCOMPARE(bg(0, other), QColor(255, 192, 192));   // clocked off early: the whole row
    QCOMPARE(bg(1, 0), QColor(128, 240, 255));
    QCOMPARE(bg(2, 0), QColor(255, 128, 128));
    for (int row : {1, 2, 3}) QVERIFY(!m->index(row, other).data(Qt::BackgroundRole).isValid());  // 0 or empty
    QVERIFY(!m->index(3, 0).data(Qt::BackgroundRole).isValid());
    // The current row keeps its colours.
    w.TDBOrders->setCurrentRow(2);
    QCOMPARE(bg(2, 0), QColor(255, 128, 128));
}

void TestOrderQueryWindow::billDetail()
{
    QFETCH(QString, engine);
    Venue v(engine);
    BillDetailStandIn detail;
    frmQuery_Center_Orders w;
    w.show();
    QAction* payInfo = w.button("PayInfo");
    QVERIFY(payInfo);
    const QList<bool> enabled{false, true, false, false};   // only the settled line
    for (int row = 0; row < 4; ++row) {
        w.TDBOrders->setCurrentRow(row);
        QCOMPARE(payInfo->isEnabled(), enabled.at(row));
        QCOMPARE(w.Panel1->text(), QStringLiteral("当前记录:%1/4").arg(row + 1));
        w.Toolbar_ButtonClick("PayInfo");
    }
    QCOMPARE(detail.bills, QStringList{"42"});

    // Back from the bill detail the list stays as it was, though a line came in.
    v.line(6, "A05", TestVenue::Goods, 0, 0, 0, 0, 0, 5);
    w.TDBOrders->setCurrentRow(1);
    payInfo->trigger();
    QCOMPARE(detail.bills, (QStringList{"42", "42"}));
    QCOMPARE(w.TDBOrders->rowCount(), 4);

    // An empty result: nothing to open.
    w.TxtHand->setText("Z99");
    w.Toolbar_ButtonClick("view");
    QCOMPARE(w.TDBOrders->rowCount(), 0);
    QCOMPARE(w.Panel1->text(), QStringLiteral("0/0"));
    QVERIFY(!payInfo->isEnabled());
    w.Toolbar_ButtonClick("PayInfo");
    QCOMPARE(detail.bills.size(), 2);
}

void TestOrderQueryWindow::headerSort()
{
    QFETCH(QString, engine);
    Venue v(engine);
    frmQuery_Center_Orders w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QStringList up{"A01", "A01", "A02", "A03"}, down{"A03", "A02", "A01", "A01"};
    clickHeader(w, "手牌号");
    QCOMPARE(columnTexts(w, "手牌号"), up);
    clickHeader(w, "手牌号");
    QCOMPARE(columnTexts(w, "手牌号"), down);
    clickHeader(w, "手牌号");
    QCOMPARE(columnTexts(w, "手牌号"), up);
    clickHeader(w, "手牌号");
    QCOMPARE(columnTexts(w, "手牌号"), down);
    // Another column starts ascending.
    clickHeader(w, "状态");
    QCOMPARE(columnTexts(w, "状态"), (QStringList{"", "下钟", "结帐", "锁定"}));
}

void TestOrderQueryWindow::treeNarrowsGridAndTotals()
{
    QFETCH(QString, engine);
    Venue v(engine, {}, true);
    frmQuery_Center_Orders w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Panel2->text(), QStringLiteral("合计钟数： 4； 其中已结帐记录： 1单， 钟数： 1； 未结帐记录： 3单， 钟数： 3"));
    // With the totals on, the caption is written again with the seconds.
    QVERIFY(w.TDBOrders->caption().startsWith(w.DTP1[0]->dateTime().toString("yyyy-MM-dd HH:mm:ss") + "至"));

    clickNode(w, "'A01'");
    QCOMPARE(shownIds(w), (QList<int>{1, 2}));
    QCOMPARE(w.Panel2->text(), QStringLiteral("合计钟数： 2； 其中已结帐记录： 1单， 钟数： 1； 未结帐记录： 1单， 钟数： 1"));

    QTest::mouseClick(w.Option1[9], Qt::LeftButton);
    QCOMPARE(shownIds(w), (QList<int>{1, 2, 3, 4}));   // by order time
    clickNode(w, "'已锁定'");
    QCOMPARE(shownIds(w), QList<int>{3});
    QCOMPARE(w.Panel2->text(), QStringLiteral("合计钟数： 1； 其中已结帐记录： 0单， 钟数： 0； 未结帐记录： 1单， 钟数： 1"));
    clickNode(w, "'未下钟'");
    QCOMPARE(shownIds(w), QList<int>{4});
    clickNode(w, "root");
    QCOMPARE(shownIds(w), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(w.Panel2->text(), QStringLiteral("合计钟数： 4； 其中已结帐记录： 1单， 钟数： 1； 未结帐记录： 3单， 钟数： 3"));
}

void TestOrderQueryWindow::refusedRuns()
{
    QFETCH(QString, engine);
    Venue v(engine, "6");
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    frmQuery_Center_Orders w;
    w.show();
    // The default from time lies 12 hours back: beyond a limit of 6 hours.
    QCOMPARE(boxes.texts(), QStringList{"无权限查询该时间段的单，只允行查询 6 小时内的单"});
    QCOMPARE(boxes.last().title, Caption);
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(w.TDBOrders->rowCount(), 0);

    w.DTP1[0]->setDateTime(v.now.addSecs(-5 * 3600));
    w.Toolbar_ButtonClick("view");
    QCOMPARE(shownIds(w), (QList<int>{1, 2, 3, 4}));
    clickNode(w, "'A01'");
    QCOMPARE(shownIds(w), (QList<int>{1, 2}));

    // Quotes in tag and technician: only the tag's message; the grid, the
    // tree and the node's filter stay.
    boxes.answer(box::vbOK);
    w.TxtHand->setText("A'01");
    w.TxtEmp->setText("0\"8");
    QTest::keyClick(w.TxtEmp, Qt::Key_Return);
    QCOMPARE(boxes.texts().last(), QStringLiteral("手牌不可以包括有引号"));
    QCOMPARE(boxes.shown().size(), 2);
    QCOMPARE(shownIds(w), (QList<int>{1, 2}));
    QCOMPARE(w.TreeView1->topLevelItem(0)->text(0), QStringLiteral("共有手牌:3"));
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestOrderQueryWindow)
#include "tst_orderquery_window.moc"
