// The reversal window: its list of the cashier's records with the 12-hour
// footer and the colour of reversed rows, and its two button columns.
#include "ReversalVenue.h"
#include "CaughtReceipts.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardReversal.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCardAC_Back.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/grid/windows/DataGrid.h"
#include "platform/printing/Printing.h"

#include <QTableView>
#include <QTextDocument>
#include <QtTest>

using namespace cardservice;

namespace {

// Finds a record by the text shown in the ID column, so the result is a display row that follows
// the window's sort order. An unlisted record gives -1, from which the callers get an invalid
// model index.
int rowOf(frmCardAC_Back& w, qint64 id)
{
    const int c = w.TDBCard->columnIndex("ID");
    for (int r = 0; r < w.TDBCard->rowCount(); ++r)
        if (w.TDBCard->displayText(c, r) == QString::number(id)) return r;
    return -1;
}

// Sends a real mouse click to the cell's centre instead of calling the handler. A failed QVERIFY
// here marks the test as failed but leaves only this helper, so the calling test runs on.
void clickButton(frmCardAC_Back& w, qint64 id, int column)
{
    QTableView* view = w.TDBCard->view();
    const QModelIndex i = view->model()->index(rowOf(w, id), column);
    QVERIFY(i.isValid());
    // visualRect is in viewport coordinates; without scrolling, a cell outside the visible part
    // would be clicked at a point the viewport doesn't cover.
    view->scrollTo(i);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(i).center());
}

// Column 3 stands for the whole row. An unlisted id also gives false, so a negative result means
// something only for a row known to be listed.
bool coloured(frmCardAC_Back& w, qint64 id)
{
    const QModelIndex i = w.TDBCard->view()->model()->index(rowOf(w, id), 3);
    return i.data(Qt::BackgroundRole).value<QColor>() == QColor(255, 140, 140);
}

} // namespace

// Each test is paired with a _data slot and runs once per row, taking its engine name from there.
class TestCardReversalWindow : public QObject {
    Q_OBJECT
private slots:
    void listAndFooter_data() { ENGINE_DATA(); }
    void listAndFooter();
    void buttons_data() { ENGINE_DATA(); }
    void buttons();
};

// With N = 48 the list reaches back 48 hours but the footer sums 12 hours,
// the reversal record's negative amount included; another cashier's
// records are neither listed nor counted.
void TestCardReversalWindow::listAndFooter()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    SaveSystemSetup(v.db(), "收银", ReversalHoursSetting, "48");
    // Ages are in minutes. The footer takes 100 + 50 - 50 = 100; the 200 is 13 hours old, so it is
    // listed but not summed, and the 1000 at 50 hours is past both limits.
    const qint64 recent = v.record(v.Card, "充值", Money::fromInt(100), v.ago(50), TestVenue::CashierCode);
    const qint64 reversed = v.record(v.Card, "充值", Money::fromInt(50), v.ago(11 * 60), TestVenue::CashierCode,
                                     {{"Cancel_Time", v.ago(120)}});
    const qint64 reversal = v.record(v.Card, "撤消充值", Money::fromInt(-50), v.ago(120), TestVenue::CashierCode,
                                     {{"Cancel_Time", v.ago(120)}, {"Cancel_SourceID", reversed}});
    const qint64 older = v.record(v.Card, "发行", Money::fromInt(200), v.ago(13 * 60), TestVenue::CashierCode);
    v.record(v.Card, "充值", Money::fromInt(1000), v.ago(50 * 60), TestVenue::CashierCode);
    v.record(v.Card, "充值", Money::fromInt(7), v.ago(30), TestVenue::SupervisorCode);

    frmCardAC_Back w;
    w.show();
    QCOMPARE(w.windowTitle(), QString("撤消贵宾卡发行/充值操作"));
    QCOMPARE(w.TDBCard->rowCount(), 4);
    // Newest first: 50, 120, 660 and 780 minutes old.
    QCOMPARE(rowOf(w, recent), 0);
    QCOMPARE(rowOf(w, reversal), 1);
    QCOMPARE(rowOf(w, reversed), 2);
    QCOMPARE(rowOf(w, older), 3);
    QCOMPARE(w.TDBCard->footerText("收款金额"), QString("100"));
    QVERIFY(coloured(w, reversed));
    QVERIFY(coloured(w, reversal));
    QVERIFY(!coloured(w, recent));

    SaveSystemSetup(v.db(), "收银", ReversalHoursSetting, "1");
    // The changed setting takes effect on reloading, without a new window. Only the 50-minute-old
    // record is left, and the footer stays 100 because the reversed pair cancels out.
    w.LoadRecords();
    QCOMPARE(w.TDBCard->rowCount(), 1);
    QCOMPARE(w.TDBCard->footerText("收款金额"), QString("100"));
}

// 撤消 on a reversed row does nothing; 重新打印 prints it; 撤消 on an open
// row reverses it and lists the result.
void TestCardReversalWindow::buttons()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    RegisterCardServiceWindows();
    QVERIFY(mainwin::TaskWindowAvailable("frmCardAC_Back"));
    ReversalVenue::TopUp u;
    u.time = v.ago(30);
    u.payments = {{TestVenue::Cash, "300"}};
    const qint64 open = v.topUp(u);
    const qint64 done = v.record(v.Card, "充值", Money::fromInt(20), v.ago(40), TestVenue::CashierCode,
                                 {{"Cancel_Time", v.ago(35)}});

    frmCardAC_Back w;
    w.Affirm = [] { return QString(); };
    w.show();
    {
        // No answers are scripted, as no box is expected. The block ends this object before the
        // next ScriptedBoxes is made.
        ScriptedBoxes none;
        clickButton(w, done, 0);
        VERIFY_BOXES(none);
        QCOMPARE(v.count("Card_ACList"), 2);
    }
    clickButton(w, open, 1);
    QCOMPARE(receipts.shown.size(), 1);
    QVERIFY2(receipts.shown.first().contains("收款说明：现金(300) ；"), qPrintable(receipts.shown.first()));

    ScriptedBoxes boxes;
    // Answers are queued in the order the boxes appear: the confirmation, the card number, then
    // the closing message.
    boxes.answer(box::vbYes).answerText(v.Card).answer(box::vbOK);
    clickButton(w, open, 0);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts().first(), QString("你真的要撤消该充值的操作吗？"));
    QCOMPARE(boxes.texts().last(), QString("撤消成功，准备打印报表"));
    QCOMPARE(receipts.shown.size(), 2);
    // The two earlier records plus the new reversal record.
    QCOMPARE(w.TDBCard->rowCount(), 3);
    QVERIFY(coloured(w, open));
    QCOMPARE(v.money("RemainNum"), QString("100"));
}

QTEST_MAIN(TestCardReversalWindow)
#include "tst_cardreversal_window.moc"
