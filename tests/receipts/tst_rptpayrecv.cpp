/*
 * Drives the cashier settlement report window against a database prepared by CashReportDay and
 * checks what the window offers, refuses, shows and stores. A test first sets up bills and
 * settings, then builds the window, queues the answers for expected message boxes and triggers
 * Command1. The results are read from three places: the box texts, the previews caught by the
 * handler and the stored rows from d.rows(). The workstation's ini file is the one state that
 * could pass between tests, so it is removed around each of them.
 */
#include "CashReportDay.h"
#include "ScriptedBoxes.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/printing/Printing.h"
#include "platform/settings/IniFile.h"
#include "receipts/cashreport/CashReport.h"
#include "receipts/windows/RegisterReceiptWindows.h"
#include "receipts/windows/frmRptPayRecv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QListWidget>
#include <QPrintPreviewWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

using namespace receipts;

namespace {

// Section and key of the grouping option in the ini file. The tests read and write it under these
// names to see what the window's Check3 did with it.
const QString Section = QStringLiteral("收银结算报表");
const QString Key = QStringLiteral("按贵宾卡类别分组统计发行/充值");

settings::IniFile ini() { return settings::IniFile::beside(); }

QString at(const QDateTime& t) { return wsclock::format(t); }

// The reports the window shows, as "title: text" in order.
struct Previews {
    // The handler captures this, so it must not outlive the object: the destructor puts the
    // earlier handler back. A copy would not be the one that receives the reports.
    Previews()
    {
        previous = report::setPreviewHandler([this](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget& t) {
            shown << t.title + QStringLiteral(": ") + doc.toPlainText();
        });
    }
    ~Previews() { report::setPreviewHandler(std::move(previous)); }
    QStringList shown;
    report::PrintDevice previous;
};

// Row i of List1 belongs to entry i of CashierCodes(). QStringList::value gives an empty string
// past the end, so a list longer than the codes fails the comparison instead of crashing.
QStringList selected(const frmRptPayRecv& w)
{
    QStringList out;
    for (int i = 0; i < w.List1->count(); ++i)
        if (w.List1->item(i)->isSelected()) out << w.CashierCodes().value(i);
    return out;
}

} // namespace

class TestRptPayRecv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR)); }
    // Qt Test calls this before each data row. Removing the file here as well as in cleanup()
    // covers one left by a run that was aborted.
    void init() { QFile::remove(ini().path()); }
    void cleanup() { QFile::remove(ini().path()); }
    void loadAndSelect_data() { ENGINE_DATA(); }
    void loadAndSelect();
    void refusals_data() { ENGINE_DATA(); }
    void refusals();
    void runShowsReports_data() { ENGINE_DATA(); }
    void runShowsReports();
    void onlyHimself_data() { ENGINE_DATA(); }
    void onlyHimself();
    void groupingOption_data() { ENGINE_DATA(); }
    void groupingOption();
    void previewWithoutPrinting_data() { ENGINE_DATA(); }
    void previewWithoutPrinting();
    void failedRun_data() { ENGINE_DATA(); }
    void failedRun();
};

void TestRptPayRecv::loadAndSelect()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    // An inactive cashier and the waiter are not offered.
    d.db().exec("INSERT INTO Users (UserCode, ChineseName, RoleID, Availability) VALUES ('102', '李', 1, 0)");
    ScriptedBoxes boxes;
    RegisterReceiptWindows();
    QVERIFY(mainwin::TaskWindowAvailable("frmRptPayRecv"));

    // The clock is pinned before the window is built, so the period the window works out for
    // itself and the one from DefaultReportPeriod start from the same moment.
    const QDateTime now = d.t.pinClock();
    frmRptPayRecv w;
    QDateTime start, end;
    DefaultReportPeriod(now, &start, &end);
    QCOMPARE(w.windowTitle(), QStringLiteral("收银结算报表统计"));
    QCOMPARE(w.DTP1->dateTime(), start);
    QCOMPARE(w.DTP2->dateTime(), end);
    QCOMPARE(w.DTP1->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(w.CashierCodes(), (QStringList{"101", "901"}));
    QCOMPARE(w.List1->item(1)->text(), QStringLiteral("901  陈志强"));
    QCOMPARE(selected(w), QStringList{"101"});
    QVERIFY(!w.Check1->isChecked());
    QVERIFY(!w.Check3->isChecked());
    QVERIFY(w.previewMayPrint());
    QVERIFY(!w.ProgressBar1->isVisible());

    // Checking Check1 selects both rows and locks the list, so single rows cannot be taken out
    // while the box is checked.
    QTest::mouseClick(w.Check1, Qt::LeftButton);
    QCOMPARE(selected(w), (QStringList{"101", "901"}));
    QVERIFY(!w.List1->isEnabled());
    // Unchecking clears every selection, the cashier's own too.
    QTest::mouseClick(w.Check1, Qt::LeftButton);
    QCOMPARE(selected(w), QStringList{});
    QVERIFY(w.List1->isEnabled());
    // The answer is queued before the click because the box comes up, and is answered, inside
    // Command1_Click().
    boxes.answer(box::vbOK);
    w.Command1_Click();
    QCOMPARE(boxes.texts(), QStringList{"请选择收银！"});
    QCOMPARE(boxes.last().title, QStringLiteral("收银结算报表统计"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    VERIFY_BOXES(boxes);
}

void TestRptPayRecv::refusals()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    ScriptedBoxes boxes;
    Previews previews;
    frmRptPayRecv w;
    const QDateTime now = d.t.pinClock();

    // Start and end are equal here: an empty period is refused just like a reversed one.
    w.DTP1->setDateTime(now.addSecs(-3600));
    w.DTP2->setDateTime(now.addSecs(-3600));
    boxes.answer(box::vbOK);
    w.Command1_Click();
    // 49 hours is one more than the 48 that apply when no limit has been saved.
    w.DTP1->setDateTime(now.addSecs(-49 * 3600));
    w.DTP2->setDateTime(now);
    boxes.answer(box::vbOK);
    w.Command1_Click();
    // Saved while the window is already open, and the next click names 24 hours. The limit
    // therefore has to be read at the time of the run, not kept from when the window was built.
    SaveSystemSetup("收银", "允许收银打印所设置小时内的结算报表", "24");
    boxes.answer(box::vbOK);
    w.Command1_Click();
    // Within the limit, and nothing was taken.
    w.DTP1->setDateTime(now.addSecs(-3600));
    boxes.answer(box::vbOK);
    w.Command1_Click();
    QCOMPARE(boxes.texts(), (QStringList{"开始时间不能大于或等于结束时间！", "系统只允许打印 48 小时内的结算报表",
                                         "系统只允许打印 24 小时内的结算报表", "没有找到符合条件的数据！"}));
    VERIFY_BOXES(boxes);
    QCOMPARE(previews.shown, QStringList{});
    QVERIFY(!w.ProgressBar1->isVisible());
}

void TestRptPayRecv::runShowsReports()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    const QDateTime now = d.t.pinClock();
    d.bill("101", at(now.addSecs(-3600)), {{"01", "100"}});
    d.bill("901", at(now.addSecs(-1800)), {{"02", "30"}});
    // The item summary is built from order lines, not from the bills, so it needs this row to have
    // an item to show.
    d.db().exec("INSERT INTO Orders (BillID, BillCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney, RecvUser, RecvTime)"
                " VALUES (1, 'B', 'A01', ?, 2, 136, 136, '101', ?)",
                {TestVenue::Ticket, at(now.addSecs(-3600))});
    SaveSystemSetup("收银", "打印收银结算单时是否允许打印项目汇总表", "是");
    d.db().exec("INSERT INTO LoginUserRecv (UserCode, GroupSort, RecordSort) VALUES ('101', 1, 0)"); // an earlier run

    ScriptedBoxes boxes;
    Previews previews;
    frmRptPayRecv w;
    // Two hours back takes in both bills, taken 60 and 30 minutes ago, and stays within the 48
    // hours allowed by default.
    w.DTP1->setDateTime(now.addSecs(-2 * 3600));
    QTest::mouseClick(w.Check1, Qt::LeftButton);
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    VERIFY_BOXES(boxes);
    // The item summary comes first and the settlement report second; the checks below rely on that
    // order.
    QCOMPARE(previews.shown.size(), 2);
    QVERIFY(previews.shown[0].startsWith(QStringLiteral("收银结算报表: 收银项目汇总表")));
    QVERIFY2(previews.shown[0].contains(QStringLiteral("收银员：全部收银")), qPrintable(previews.shown[0]));
    QVERIFY2(previews.shown[0].contains(QStringLiteral("浴资")), qPrintable(previews.shown[0]));
    QVERIFY(previews.shown[1].startsWith(QStringLiteral("收银结算报表: 收银结算报表")));
    QVERIFY2(previews.shown[1].contains(QStringLiteral("银行卡")), qPrintable(previews.shown[1]));
    // Both cashiers are in one run with a row for each payment method: 100 under 01 from cashier
    // 101 and 30 under 02 from cashier 901.
    QCOMPARE(d.rows(), (QStringList{"1|消费项目收款|收入项|01|现金|100|100", "1|消费项目收款|收入项|02|银行卡|30|30"}));
    // The first 19 characters are the length of yyyy-MM-dd HH:mm:ss, so a fraction of a second
    // returned by the database does not matter. Equality with the pinned time shows that the stamp
    // follows the workstation's clock.
    const QString runTime = d.db().scalar("SELECT ModiTime FROM RptAllSum WHERE UserCode = '101'").toString().left(19);
    QCOMPARE(runTime, at(now));
    QVERIFY(!w.ProgressBar1->isVisible());

    // With no order line the item summary is shown empty.
    d.db().exec("DELETE FROM Orders");
    // The handler appends, so without this the two earlier reports would still be counted. The
    // bills are untouched, which is why the settlement report appears again.
    previews.shown.clear();
    w.Command1_Click();
    VERIFY_BOXES(boxes);
    QCOMPARE(previews.shown.size(), 2);
    QVERIFY2(previews.shown[0].contains(QStringLiteral("（无项目）")), qPrintable(previews.shown[0]));
}

void TestRptPayRecv::onlyHimself()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    const QDateTime now = d.t.pinClock();
    d.bill("101", at(now.addSecs(-600)), {{"01", "100"}});
    d.bill("901", at(now.addSecs(-600)), {{"01", "30"}});
    // Saved before the window is built, since the cashier list and the disabled controls are
    // checked straight after construction.
    SaveSystemSetup("收银", "是否允许打印全部收银结算单", "否");
    ScriptedBoxes boxes;
    Previews previews;
    frmRptPayRecv w;
    QCOMPARE(w.List1->count(), 1);
    QCOMPARE(w.List1->item(0)->text(), QStringLiteral("101  王丽娟"));
    QCOMPARE(selected(w), QStringList{"101"});
    QVERIFY(!w.List1->isEnabled());
    QVERIFY(!w.Check1->isEnabled());
    w.Command1_Click();
    VERIFY_BOXES(boxes);
    QCOMPARE(previews.shown.size(), 1);
    QVERIFY2(previews.shown[0].contains(QStringLiteral("收银员：101(王丽娟)")), qPrintable(previews.shown[0]));
    // The 30 taken by cashier 901 in the same period and by the same method must stay out: 100,
    // not 130.
    QCOMPARE(d.rows(), QStringList{"1|消费项目收款|收入项|01|现金|100|100"});
}

// The workstation's option is written back when it was read or changed,
// never overwritten by a window that did not read it.
void TestRptPayRecv::groupingOption()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    ScriptedBoxes boxes;
    {
        frmRptPayRecv w; // no option yet: read as "0", written back
        QVERIFY(!w.Check3->isChecked());
        w.Command2->click();
    }
    QCOMPARE(ini().read(Section, Key), QStringLiteral("0"));
    ini().write(Section, Key, "1");
    {
        frmRptPayRecv w;
        QVERIFY(w.Check3->isChecked());
        // The file holds 1, so the box starts checked and this click clears it. Leaving by close()
        // must save the 0 just as leaving through Command2 does.
        QTest::mouseClick(w.Check3, Qt::LeftButton);
        w.close();
    }
    QCOMPARE(ini().read(Section, Key), QStringLiteral("0"));

    ini().write(Section, Key, "1");
    SaveSystemSetup("收银", "是否允许打印收银结算单", "否");
    {
        frmRptPayRecv w;
        // The element type is spelled out because the pointers are of different widget classes,
        // from which a plain braced list could not deduce one.
        for (QWidget* c : std::initializer_list<QWidget*>{w.DTP1, w.DTP2, w.Check1, w.Command1, w.List1})
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
        QCOMPARE(w.List1->count(), 0);
        QVERIFY(!w.Check3->isChecked()); // not read
        w.Command2->click();
    }
    // The box stood unchecked, yet the file keeps its 1: a window that was barred from reading the
    // option must not save the state it shows.
    QCOMPARE(ini().read(Section, Key), QStringLiteral("1"));
    {
        frmRptPayRecv w;
        // Two clicks bring the box back to unchecked but still count as a change, so this time the
        // 1 is replaced by 0.
        QTest::mouseClick(w.Check3, Qt::LeftButton);
        QTest::mouseClick(w.Check3, Qt::LeftButton);
        w.Command2->click();
    }
    QCOMPARE(ini().read(Section, Key), QStringLiteral("0"));
    VERIFY_BOXES(boxes);
}

void TestRptPayRecv::previewWithoutPrinting()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    const QDateTime now = d.t.pinClock();
    d.bill("101", at(now.addSecs(-600)), {{"01", "100"}});
    SaveSystemSetup("收银", "是否只允许收银预览结算单但不允许打印出来", "是");
    ScriptedBoxes boxes;
    Previews previews; // the view-only preview takes the place of any other
    frmRptPayRecv w;
    QVERIFY(!w.previewMayPrint());

    QString seen;
    // The preview is modal and holds Command1_Click() until it closes. The timer is started
    // beforehand and fires within the preview's own event loop, where it can inspect and close it.
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, [&] {
        // Gives null while no modal window is up or a different one is; the next tick, 50 ms
        // later, tries again.
        auto* p = qobject_cast<ViewOnlyPreview*>(QApplication::activeModalWidget());
        if (!p) return;
        poll.stop();
        QStringList actions;
        for (QAction* a : p->findChildren<QAction*>()) actions << a->text();
        seen = actions.join(',');
        seen += QStringLiteral(";pages=%1").arg(p->view()->pageCount());
        p->accept();
    });
    poll.start();
    w.Command1_Click();
    VERIFY_BOXES(boxes);
    // If the preview never appeared, seen is still empty and this check fails, so the absence of
    // print actions below cannot pass by accident.
    QVERIFY2(seen.contains(";pages=1"), qPrintable(seen));
    QVERIFY2(!seen.contains(QStringLiteral("打印")) && !seen.contains("Print", Qt::CaseInsensitive), qPrintable(seen));
    QCOMPARE(previews.shown, QStringList{});
}

// A run that fails part-way tells why and leaves no half report behind.
void TestRptPayRecv::failedRun()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    const QDateTime now = d.t.pinClock();
    d.bill("101", at(now.addSecs(-600)), {{"01", "100"}});
    // Without this table a statement of the run fails, although there is a bill to report.
    d.db().exec("DROP TABLE Group_TC_PayMoney");
    ScriptedBoxes boxes;
    Previews previews;
    frmRptPayRecv w;
    boxes.answer(box::vbOK);
    w.Command1_Click();
    VERIFY_BOXES(boxes);
    // Only the fixed opening is compared, because the reason after it comes from the database and
    // differs between engines.
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("统计结算报表时出错，原因：")), qPrintable(boxes.last().text));
    QCOMPARE(d.rows(), QStringList{});
    QCOMPARE(previews.shown, QStringList{});
    QVERIFY(!w.ProgressBar1->isVisible());
}

// The tests create widgets, so they need the QApplication that this macro sets up.
QTEST_MAIN(TestRptPayRecv)
#include "tst_rptpayrecv.moc"
