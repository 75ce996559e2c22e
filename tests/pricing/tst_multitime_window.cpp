// The price-inquiry window frmMulti_Time, offscreen, on both engines: the
// item tree, the periods, the tiers of the chosen item in the current
// period, the detail panel and its store step, and the columns it adds when
// it opens.
#include "PeriodVenue.h"
#include "ScriptedBoxes.h"
#include "pricing/windows/frmMulti_Time.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeWidget>

namespace {

// Items with tiers (S), without (the shared venue's 001, 101, 301), one
// without a price and one whose code is blank; a day period and a night
// period of Tuesday and Friday.
struct Fixture {
    // Declared first, so the database is ready before the constructor body fills it. day and night
    // hold the IDs of the two periods, which the tests need to find the stored rows.
    PeriodVenue v;
    int day = 0;
    int night = 0;

    explicit Fixture(const QString& engine) : v(engine)
    {
        v.item("S", "120");
        // No price at all; the tree is expected to show it as 0.
        v.item("000", nullptr);
        v.db().exec("INSERT INTO Prices (PriceID, PriceName, Price) VALUES ('  ', '空白', 1)");
        // The night period is stored first although it starts later and has the higher Tno, so a
        // grid in order of storing would fail. It ends at 01:59:59, before its start, because it
        // runs past midnight. WeekDay holds the day numbers between commas, then "/次日" if the next
        // day is included.
        night = v.period("18:00:00", "01:59:59", 2, ",2,5,/次日", {}, {}, "夜场");
        day = v.period("10:00:00", "17:59:59", 1, {}, {}, {}, "白天");
        // Tiers are "quantity:price". The last argument is the length in minutes or units as
        // stored in TimeLen, and the grid shows it on the first tier only.
        v.tiers(day, "S", "1:100,2:180", 50);
        v.tiers(night, "S", "1:90,2:150,4:280", 45);
    }
};

QStringList column(QTableWidget* g, int c)
{
    // A cell without an item gives an empty text, so the list has one entry for each row and
    // positions match row numbers.
    QStringList s;
    for (int r = 0; r < g->rowCount(); ++r) s << (g->item(r, c) ? g->item(r, c)->text() : QString());
    return s;
}

QTreeWidgetItem* node(frmMulti_Time& w, const QString& priceId)
{
    // The key is the item code in single quotes, as 'S', while the first node has the bare key
    // "root" and so can't be mistaken for an item. Gives nullptr if the code has no node; callers
    // use the result unchecked, so the item must exist.
    for (int i = 0; i < w.TreeView2->topLevelItemCount(); ++i)
        if (w.TreeView2->topLevelItem(i)->data(0, frmMulti_Time::KeyRole).toString() == "'" + priceId + "'")
            return w.TreeView2->topLevelItem(i);
    return nullptr;
}

QStringList checkedDays(frmMulti_Time& w)
{
    // The list's texts are trimmed, so padding around a day's name doesn't matter to the
    // comparison.
    QStringList s;
    for (int i = 0; i < w.List1->count(); ++i)
        if (w.List1->item(i)->checkState() == Qt::Checked) s << w.List1->item(i)->text().trimmed();
    return s;
}

// The button of the row's 适用日期 cell, clicked at the cell's right end.
void openPanel(frmMulti_Time& w, int row)
{
    // visualRect gives viewport coordinates, which is why the click goes to the viewport and not
    // to the grid. The window must be shown first, so that the cell has its place. Six pixels in
    // from the right edge falls on the button.
    const QRect cell = w.TdbMT->visualRect(w.TdbMT->model()->index(row, frmMulti_Time::MtWeekDay));
    QTest::mouseClick(w.TdbMT->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 6, cell.center().y()));
}

} // namespace

// Every test row opens the window on its own database, so a saved or deleted period doesn't reach
// the next row.
class TestMultiTimeWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsItemsPeriodsAndTiers_data() { ENGINE_DATA(); }
    void showsItemsPeriodsAndTiers();
    void emptyPriceList_data() { ENGINE_DATA(); }
    void emptyPriceList();
    void detailPanel_data();
    void detailPanel();
    void savePanel_data();
    void savePanel();
    void addsMissingColumns_data() { ENGINE_DATA(); }
    void addsMissingColumns();
};

void TestMultiTimeWindow::showsItemsPeriodsAndTiers()
{
    QFETCH(QString, engine);
    Fixture f(engine);
    frmMulti_Time w;
    w.show();
    // The clicks below are aimed at positions of cells and nodes, which are settled only once the
    // window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("分时段价格设置"));

    // The tree: "root", then the items by code; the blank code has no node.
    QStringList texts, images;
    for (int i = 0; i < w.TreeView2->topLevelItemCount(); ++i) {
        texts << w.TreeView2->topLevelItem(i)->text(0);
        images << w.TreeView2->topLevelItem(i)->data(0, frmMulti_Time::ImageRole).toString();
    }
    QCOMPARE(texts, QStringList({"   --- 所有项目 ---", "(000)项目000 -- 0", "(001)浴资 -- 68", "(101)中式足疗 -- 98",
                                 "(301)可乐 -- 10", "(S)项目S -- 120"}));
    // "0" marks the root, "2" an item without tiers and "3" an item with them, here only S.
    QCOMPARE(images, QStringList({"0", "2", "2", "2", "2", "3"}));
    QCOMPARE(w.TreeView2->topLevelItem(0)->data(0, frmMulti_Time::KeyRole).toString(), QString("root"));

    // The periods by start time; the first item is chosen (it has no tiers).
    QCOMPARE(column(w.TdbMT, frmMulti_Time::MtStart), QStringList({"10:00:00", "18:00:00"}));
    QCOMPARE(column(w.TdbMT, frmMulti_Time::MtEnd), QStringList({"17:59:59", "01:59:59"}));
    QCOMPARE(column(w.TdbMT, frmMulti_Time::MtWeekDay), QStringList({"", ",2,5,/次日"}));
    QCOMPARE(column(w.TdbMT, frmMulti_Time::MtRemark), QStringList({"白天", "夜场"}));
    QVERIFY(w.TdbMT->isColumnHidden(frmMulti_Time::MtId));
    // 000 is the first node after the root. It is chosen by opening the window, without a click.
    QCOMPARE(w.chosenPriceId(), QString("000"));
    QCOMPARE(w.TdbPrice->rowCount(), 0);
    // The caption puts two spaces after the item, then the WeekDay text, a space and the times.
    // The day period has no WeekDay text, so the spaces meet and three are left.
    QCOMPARE(w.TdbPriceCaption->text(), QString("(000)项目000 -- 0   10:00:00--17:59:59 价格表"));

    // S in the day period, then in the night period.
    QTest::mouseClick(w.TreeView2->viewport(), Qt::LeftButton, {}, w.TreeView2->visualItemRect(node(w, "S")).center());
    QCOMPARE(column(w.TdbPrice, frmMulti_Time::PrNum), QStringList({"1", "2"}));
    QCOMPARE(column(w.TdbPrice, frmMulti_Time::PrPrice), QStringList({"100.00", "180.00"}));
    // The length of 50 belongs to the first tier; the second has none and its cell is empty.
    QCOMPARE(column(w.TdbPrice, frmMulti_Time::PrTimeLen), QStringList({"50", ""}));
    QCOMPARE(column(w.TdbPrice, frmMulti_Time::PrUser), QStringList({"901", "901"}));
    QCOMPARE(column(w.TdbPrice, frmMulti_Time::PrTime), QStringList({"2024-02-20 09:30:00", "2024-02-20 09:30:00"}));
    for (int c : {frmMulti_Time::PrId, frmMulti_Time::PrPeriod, frmMulti_Time::PrPriceId})
        QVERIFY(w.TdbPrice->isColumnHidden(c));
    // Clicks the remark cell, which changes the current period. The right end of the 适用日期 cell
    // would open the panel instead.
    QTest::mouseClick(w.TdbMT->viewport(), Qt::LeftButton, {},
                      w.TdbMT->visualRect(w.TdbMT->model()->index(1, frmMulti_Time::MtRemark)).center());
    // The item stays S while the period changes, so the grid goes from two tiers to the night's
    // three.
    QCOMPARE(column(w.TdbPrice, frmMulti_Time::PrPrice), QStringList({"90.00", "150.00", "280.00"}));
    QCOMPARE(w.TdbPriceCaption->text(), QString("(S)项目S -- 120  ,2,5,/次日 18:00:00--01:59:59 价格表"));

    // "root" changes nothing.
    QTest::mouseClick(w.TreeView2->viewport(), Qt::LeftButton, {},
                      w.TreeView2->visualItemRect(w.TreeView2->topLevelItem(0)).center());
    // S stays chosen and its three night tiers stay in the grid, though the click landed on
    // another node.
    QCOMPARE(w.chosenPriceId(), QString("S"));
    QCOMPARE(w.TdbPrice->rowCount(), 3);

    // A look for the developer: CASHIER_GRAB_DIR gets the window as a picture.
    const QString grabs = qEnvironmentVariable("CASHIER_GRAB_DIR");
    // Runs last because it opens the panel, which disables the tree and both grids. Without the
    // variable nothing is saved and the panel stays closed.
    if (!grabs.isEmpty()) {
        w.grab().save(QDir(grabs).filePath("frmMulti_Time-" + engine + ".png"));
        w.TdbMT_ButtonClick(1);
        w.grab().save(QDir(grabs).filePath("frmMulti_Time-panel-" + engine + ".png"));
    }
}

// The price list is emptied before the window is made, since the constructor already loads the
// tree and the grids; the window is never shown here. Only the root node is left, no item is
// chosen, and the periods still appear because they don't depend on the price list.
void TestMultiTimeWindow::emptyPriceList()
{
    QFETCH(QString, engine);
    Fixture f(engine);
    f.v.db().exec("DELETE FROM Prices");
    frmMulti_Time w;
    QCOMPARE(w.TreeView2->topLevelItemCount(), 1);
    QCOMPARE(w.chosenPriceId(), QString());
    QCOMPARE(w.TdbMT->rowCount(), 2);
    QCOMPARE(w.TdbPrice->rowCount(), 0);
}

void TestMultiTimeWindow::detailPanel_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("days");
    QTest::addColumn<bool>("nextDay");
    for (const QString& e : TestDb::engines()) {
        // Row 1 is the night period, as the grid sorts by start time. Its ",2,5,/次日" must tick the
        // second and fifth day and the next-day box.
        QTest::newRow(qPrintable(e + ": Tuesday and Friday, next day")) << e << 1 << "星期二 星期五" << true;
        // An empty WeekDay means the period holds every day; the panel shows that with no day
        // ticked, not with all seven.
        QTest::newRow(qPrintable(e + ": every day")) << e << 0 << "" << false;
    }
}

void TestMultiTimeWindow::detailPanel()
{
    QFETCH(QString, engine);
    QFETCH(int, row);
    QFETCH(QString, days);
    QFETCH(bool, nextDay);
    Fixture f(engine);
    // Taken before the window opens, so the comparison at the end also covers anything written by
    // opening the window or the panel.
    const QStringList periods = f.v.snapshot("Multi_Times");
    const QStringList tiers = f.v.snapshot("MultiTime_Prices");
    frmMulti_Time w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.Picture1->isVisible());

    openPanel(w, row);
    QVERIFY(w.Picture1->isVisible());
    // The click on the button must also make its row current, since the panel works on the current
    // row.
    QCOMPARE(w.TdbMT->currentRow(), row);
    // While the panel is open the tree and the grids are disabled, so the row being edited can't
    // be changed underneath it.
    QVERIFY(!w.TdbMT->isEnabled() && !w.TdbPrice->isEnabled() && !w.TreeView2->isEnabled());
    QCOMPARE(w.DTP1->time().toString("HH:mm:ss"), w.TdbMT->item(row, frmMulti_Time::MtStart)->text());
    QCOMPARE(w.DTP2->time().toString("HH:mm:ss"), w.TdbMT->item(row, frmMulti_Time::MtEnd)->text());
    QCOMPARE(checkedDays(w).join(u' '), days);
    QCOMPARE(w.Check1->isChecked(), nextDay);
    QCOMPARE(w.Text1->text(), row == 1 ? QString("夜场") : QString("白天"));

    // "取 消" stores nothing of what was changed in the panel.
    w.DTP1->setTime(QTime(3, 0));
    // Entry 6 is the seventh day, counted from 0. Neither row has it ticked on opening, so this is
    // a real change that would show up if it were stored.
    w.List1->item(6)->setCheckState(Qt::Checked);
    w.Text1->setText("改");
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    QVERIFY(!w.Picture1->isVisible());
    QVERIFY(w.TdbMT->isEnabled() && w.TdbPrice->isEnabled() && w.TreeView2->isEnabled());
    QCOMPARE(f.v.snapshot("Multi_Times"), periods);
    QCOMPARE(f.v.snapshot("MultiTime_Prices"), tiers);
}

// weekDay is the text expected in the table: commas around the ticked day numbers, then "/次日" if
// the next-day box is ticked. Days 5 and 7 with the box give ",5,7,/次日".
void TestMultiTimeWindow::savePanel_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QList<int>>("days"); // list entries ticked, 1 = Monday
    QTest::addColumn<bool>("nextDay");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<bool>("goneMeanwhile"); // another till deletes the row first
    QTest::addColumn<QString>("weekDay");    // stored; empty with `refused`
    QTest::addColumn<QString>("refused");    // the box that keeps the panel open
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + ": night, times days and remark"))
            << e << 1 << "03:00:00" << "04:30:00" << QList<int>{5, 7} << true << "改" << false << ",5,7,/次日" << "";
        // The longest text fills WeekDay's 20.
        QTest::newRow(qPrintable(e + ": day, every weekday and next day"))
            << e << 0 << "10:00:00" << "17:59:59" << QList<int>{1, 2, 3, 4, 5, 6, 7} << true << "" << false
            << ",1,2,3,4,5,6,7,/次日" << "";
        // Times and remark stay as they were; only the ticks are taken away. With no day and no
        // next day the stored text must be empty, without a lone comma or slash.
        QTest::newRow(qPrintable(e + ": night, no weekday"))
            << e << 1 << "18:00:00" << "01:59:59" << QList<int>{} << false << "夜场" << false << "" << "";
        QTest::newRow(qPrintable(e + ": equal times refused"))
            << e << 1 << "08:00:00" << "08:00:00" << QList<int>{1} << false << "改" << false << ""
            << "开始时间与结束时间不能相同";
        // Only the start of the message is given, because the check compares with startsWith.
        QTest::newRow(qPrintable(e + ": row deleted meanwhile"))
            << e << 0 << "09:00:00" << "12:00:00" << QList<int>{1} << false << "改" << true << ""
            << "时段没有保存，";
    }
}

void TestMultiTimeWindow::savePanel()
{
    QFETCH(QString, engine);
    QFETCH(int, row);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QList<int>, days);
    QFETCH(bool, nextDay);
    QFETCH(QString, remark);
    QFETCH(bool, goneMeanwhile);
    QFETCH(QString, weekDay);
    QFETCH(QString, refused);
    Fixture f(engine);
    // Grid rows follow the start time, so row 0 is the day period and row 1 the night period.
    const int id = row == 0 ? f.day : f.night;
    ScriptedBoxes boxes;
    frmMulti_Time w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    openPanel(w, row);
    w.DTP1->setTime(QTime::fromString(start, "HH:mm:ss"));
    w.DTP2->setTime(QTime::fromString(end, "HH:mm:ss"));
    // Sets all seven entries, ticked or not. The night period opens with days 2 and 5 ticked, and
    // those would be stored too if only the wanted days were set.
    for (int d = 1; d <= 7; ++d) w.List1->item(d - 1)->setCheckState(days.contains(d) ? Qt::Checked : Qt::Unchecked);
    w.Check1->setChecked(nextDay);
    w.Text1->setText(remark);
    // Deleted after the panel has opened on it and before the snapshots. The later comparison then
    // shows that a failed save doesn't bring the row back.
    if (goneMeanwhile) f.v.db().exec("DELETE FROM Multi_Times WHERE ID = ?", {id});
    const QStringList periods = f.v.snapshot("Multi_Times");
    const QStringList tiers = f.v.snapshot("MultiTime_Prices");
    // The answer must be waiting before the click, as the box comes up while the click is being
    // handled.
    if (!refused.isEmpty()) boxes.answer(box::vbOK);

    QTest::mouseClick(w.Command1, Qt::LeftButton);
    VERIFY_BOXES(boxes);
    // Holds for both outcomes: saving a period must leave its tiers alone.
    QCOMPARE(f.v.snapshot("MultiTime_Prices"), tiers);
    if (!refused.isEmpty()) {
        QVERIFY2(boxes.last().text.startsWith(refused), qPrintable(boxes.last().text));
        QCOMPARE(boxes.last().title, QString("分时段价格设置"));
        QCOMPARE(f.v.snapshot("Multi_Times"), periods);
        QVERIFY(w.Picture1->isVisible());
        QVERIFY(!w.TdbMT->isEnabled());
        if (!goneMeanwhile) {
            // The mask 0x70 keeps the icon part of the box style and drops the buttons. Equal
            // times are the user's slip, so the icon is vbInformation and the focus goes to the
            // end time for correction.
            QCOMPARE(boxes.last().style & 0x70, int(box::vbInformation));
            QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.DTP2));
        }
        // What follows applies only to a save that went through.
        return;
    }

    // The current row holds the panel; the other row is as it was.
    QVERIFY(boxes.shown().isEmpty());
    QVERIFY(!w.Picture1->isVisible());
    QVERIFY(w.TdbMT->isEnabled() && w.TdbPrice->isEnabled() && w.TreeView2->isEnabled());
    // Read from the table by ID, not from the grid, so that a change shown but never stored would
    // fail.
    const db::Row stored =
        f.v.db().query("SELECT StartTime, EndTime, WeekDay, BG, Tno FROM Multi_Times WHERE ID = ?", {id}).first();
    QCOMPARE(stored.text("StartTime"), start);
    QCOMPARE(stored.text("EndTime"), end);
    QCOMPARE(stored.text("WeekDay"), weekDay);
    QCOMPARE(stored.text("BG"), remark);
    // Tno can't be edited in the panel and must survive the save: 1 for the day period, 2 for the
    // night.
    QCOMPARE(stored.text("Tno"), QString::number(row == 0 ? 1 : 2));
    // Snapshot lines begin with the ID and a bar. The bar belongs to the search text, or ID 1
    // would also match a line of ID 10.
    const QString otherId = QString::number(row == 0 ? f.night : f.day) + u'|';
    const auto otherRow = [&](const QStringList& lines) {
        QStringList found;
        for (const QString& l : lines)
            if (l.startsWith(otherId)) found << l;
        return found;
    };
    QCOMPARE(otherRow(f.v.snapshot("Multi_Times")), otherRow(periods));
    // Two empty lists would be equal as well, so this makes sure that the other row was really
    // found.
    QCOMPARE(otherRow(periods).size(), 1);
    // The grid shows what was stored.
    QCOMPARE(w.TdbMT->item(row, frmMulti_Time::MtStart)->text(), start);
    // The same row number is read after the save. In the first case the start moves from 18:00:00
    // to 03:00:00, ahead of the day period, yet the row must keep its place in the open grid.
    QCOMPARE(w.TdbMT->item(row, frmMulti_Time::MtWeekDay)->text(), weekDay);
    QCOMPARE(w.TdbMT->item(row, frmMulti_Time::MtRemark)->text(), remark);
}

// Uses the plain venue, not the Fixture, since it replaces both tables with its own.
void TestMultiTimeWindow::addsMissingColumns()
{
    QFETCH(QString, engine);
    PeriodVenue v(engine);
    db::Database& d = v.db();
    // Tables of a venue whose back office never added the newer columns.
    d.exec("DROP TABLE MultiTime_Prices");
    d.exec("DROP TABLE Multi_Times");
    // WeekDay and BG are left out here, and TimeLen in the next table; opening the window has to
    // add them.
    d.exec("CREATE TABLE Multi_Times (ID INTEGER, StartTime VARCHAR(8), EndTime VARCHAR(8))");
    d.exec("CREATE TABLE MultiTime_Prices (ID INTEGER, Multi_Time_ID INTEGER, PriceID VARCHAR(8),"
           " ItemNum NUMERIC(19,4), ItemPrice NUMERIC(19,4))");
    d.exec("INSERT INTO Multi_Times (ID, StartTime, EndTime) VALUES (1, '09:00:00', '12:00:00')");
    {
        // The block closes this window before the columns are checked. The old row must be shown
        // even though its table lacked columns when the window opened.
        frmMulti_Time w;
        QCOMPARE(column(w.TdbMT, frmMulti_Time::MtStart), QStringList({"09:00:00"}));
    }
    for (const char* c : {"WeekDay", "BG"}) QVERIFY2(d.columnExists("Multi_Times", c), c);
    QVERIFY(d.columnExists("MultiTime_Prices", "TimeLen"));

    // Up to date: opening again changes nothing.
    const QStringList before = v.snapshot("Multi_Times");
    { frmMulti_Time w; }
    // The second opening finds the columns in place and must leave the stored period as it was.
    QCOMPARE(v.snapshot("Multi_Times"), before);
}

// The window is made of widgets, so this main function creates a full application, unlike a test
// without a GUI.
QTEST_MAIN(TestMultiTimeWindow)
#include "tst_multitime_window.moc"
