// The leave, return and list windows: the tag typed or read from its key
// card, the confirmation key following the information shown, a second card
// kept apart while a tag is handled (leave) or replacing it (return), the
// fingerprint window opened and nothing written by it, and the list's
// filters, keys, sorting and position panel.
#include "LeaveVenue.h"
#include "ScriptedBoxes.h"
#include "handtags/Leave.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_LR.h"
#include "handtags/windows/frmHandCode_LR_PIS.h"
#include "handtags/windows/frmHandCode_Leave.h"
#include "handtags/windows/frmHandCode_Return.h"
#include "app/CardReadRequest.h"
#include "mainwin/TaskWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>

using namespace handtags;

namespace {

// The card reader answers the window's request with `chip`.
void present(db::Database& db, const CardReadRequest* request, const QString& chip)
{
    db.exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?",
            {chip, request->requestId()});
}

QStringList listed(frmHandCode_LR& w)
{
    QStringList out;
    const int tag = w.TDBGrid1->columnIndex("原手牌");
    for (int r = 0; r < w.TDBGrid1->rowCount(); ++r) out << w.TDBGrid1->displayText(tag, r);
    return out;
}

} // namespace

class TestLeaveWindows : public QObject {
    Q_OBJECT
private slots:
    void init() { RegisterHandTagWindows(); }
    void registered();
    void leaveWindow_data() { ENGINE_DATA(); }
    void leaveWindow();
    void leaveCardsAndFingerprint();
    void returnWindow_data() { ENGINE_DATA(); }
    void returnWindow();
    void listWindow_data() { ENGINE_DATA(); }
    void listWindow();
};

void TestLeaveWindows::registered()
{
    for (const char* name : {"frmHandCode_LR", "frmHandCode_Leave", "frmHandCode_Return", "frmHandCode_LR_PIS"})
        QVERIFY2(mainwin::TaskWindowAvailable(name), name);
    frmHandCode_LR_PIS w;
    QCOMPARE(w.windowTitle(), QString("录入指纹"));
    QCOMPARE(w.Label1->text(), QString("请按手指!"));
    QTest::mouseClick(w.Command1, Qt::LeftButton);   // does nothing
    QCOMPARE(w.result(), 0);
}

// Typed in another case with blanks, Enter shows the stored tag's
// information and enables "确认离开"; an edit disables it again; a refusal
// keeps the window; Yes writes the leave and closes it.
void TestLeaveWindows::leaveWindow()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    v.issue("A01", "V1", 30);
    v.issue("A02", "V1", 30);
    v.unsettledLine("A02");

    frmHandCode_Leave w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("客入临时离开登记"));
    QVERIFY(!w.Command1->isEnabled());
    QVERIFY(!w.Text2->isVisible());
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT RequestType FROM Request_Affirm"), QStringList{"离开登记"});
    QVERIFY(w.Timer1().isActive());

    ScriptedBoxes boxes;
    w.Text1->setText(" a02 ");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(w.Text1->text(), QString("A02"));
    QVERIFY(w.info().endsWith(BatchText({"A01"})));
    QVERIFY(w.Command1->isEnabled());
    boxes.answer(box::vbYes).answer(box::vbOK);
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, LeaveLockedText);
    QVERIFY(w.isVisible());

    w.Text1->setText("A01");
    QVERIFY(w.info().isEmpty());
    QVERIFY(!w.Command1->isEnabled());
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QVERIFY(w.Command1->isEnabled());
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, LeaveDoneText);
    QCOMPARE(boxes.last().title, LeaveCaption);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(v.leaves(), QStringList{"V1|A01||101|null|away|null"});
}

// An unknown card, a card into the empty window, a second card kept apart;
// the fingerprint key opens its window after the question and writes nothing.
void TestLeaveWindows::leaveCardsAndFingerprint()
{
    LeaveVenue v("sqlite");
    v.issue("A01", "V1");
    v.issue("A03", "V1");
    int fingerWindows = 0;
    mainwin::RegisterTaskWindow("frmHandCode_LR_PIS", [&] { ++fingerWindows; });

    frmHandCode_Leave w;
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    present(v.db(), w.Request, "NOCARD");
    w.Timer1_Timer();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QString("非法手牌号！"));
    QCOMPARE(int(boxes.last().iconOf()), int(box::vbCritical));
    QVERIFY(w.Text1->text().isEmpty());

    present(v.db(), w.Request, "KA01");
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QString("A01"));
    QVERIFY(w.info().contains("到达,登记号：V1"));
    present(v.db(), w.Request, "KA03");
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QString("A01"));
    QCOMPARE(w.Text2->text(), QString("A03"));

    boxes.clear();
    w.Text1->setText("  ");
    boxes.answer(box::vbOK);
    w.Command3_Click();
    QCOMPARE(boxes.texts(), QStringList{LeaveFingerEmptyText});
    w.Text1->setText("A01");
    boxes.answer(box::vbYes);
    w.Command3_Click();
    VERIFY_BOXES(boxes);
    QCOMPARE(fingerWindows, 1);
    QVERIFY(w.Command1->isEnabled());
    QCOMPARE(v.leaves(), QStringList());
    boxes.answer(box::vbNo);
    w.Command3_Click();
    QCOMPARE(fingerWindows, 1);
    VERIFY_BOXES(boxes);
}

// Enter shows the open leave; a card replaces the tag shown; "返回确认" does
// its own look-up, opens the fingerprint window for a leave registered with
// one, then says "操作完成" and closes.
void TestLeaveWindows::returnWindow()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    const QDateTime now = v.now();
    v.issue("A01", "V1");
    v.issue("A02", "V2");
    v.leave("A01", "V1", v.hoursAgo(now, 1));
    v.leave("A02", "V2", v.hoursAgo(now, 2), {}, "FP-7");
    QStringList order;
    mainwin::RegisterTaskWindow("frmHandCode_LR_PIS", [&] { order << "fingerprint"; });

    frmHandCode_Return w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("客人返回登记"));
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT RequestType FROM Request_Affirm"), QStringList{"返回登记"});
    ScriptedBoxes boxes;
    w.Text1->setText("a01");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(w.Text1->text(), QString("A01"));
    QVERIFY(w.info().contains("已离开 1.0 小时"));
    w.Text1->setText("A05");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(w.info(), InfoBreak + ReturnNoLeaveInfo);

    present(v.db(), w.Request, "KA02");
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QString("A02"));
    QVERIFY(w.info().contains("已离开 2.0 小时"));
    VERIFY_BOXES(boxes);

    boxes.answer(box::vbYes).answer(box::vbOK);
    QObject::connect(&w, &QDialog::finished, [&] { order << "closed"; });
    mainwin::RegisterTaskWindow("frmHandCode_LR_PIS", [&] { order << "fingerprint after " + boxes.texts().join(","); });
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(order, (QStringList{"fingerprint after 是否要确认该客人 ( A02 ) 返回,并返还手牌号  ?", "closed"}));
    QCOMPARE(boxes.last().text, LeaveDoneText);
    QCOMPARE(v.awayMarks(), (QStringList{"A01|null|here", "A02|null|here"}));
    QCOMPARE(v.leaves(), (QStringList{"V1|A01||102|null|away|null", "V2|A02|FP-7|102|101|back|null"}));
}

// Opening: the default range from the server's clock, the rows in leave
// order; the keys' captions; the leave key reads the list again; header
// sorting; "未返回" with a return range gives nothing; the position panel.
void TestLeaveWindows::listWindow()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    const QDateTime now = v.now();
    v.leave("A02", "V1", v.hoursAgo(now, 3), v.hoursAgo(now, 1));
    v.leave("A01", "V1", v.hoursAgo(now, 5));
    v.leave("A03", "V1", v.hoursAgo(now, 26));
    mainwin::RegisterTaskWindow("frmHandCode_Leave", [&] { v.leave("A04", "V4", v.hoursAgo(now, 0)); });

    frmHandCode_LR w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("客人临时出入管理"));
    QCOMPARE(w.TDBGrid1->caption(), QString("客人临时出入登记一览表"));
    QStringList keys;
    for (QAction* a : w.Toolbar1->actions()) keys << a->objectName() + "=" + a->text();
    QCOMPARE(keys, (QStringList{"View=  查 询  ", "Set_Leave=离开登记", "Set_Return=返回登记", "Print= 打 印 ",
                                "Quit=退 出"}));
    QVERIFY(w.Check1->isChecked() && !w.Check2->isChecked());
    // From the server's clock as the window opened.
    const auto picked = [](const QDateTimeEdit* p) { return p->dateTime().toString("yyyy-MM-dd HH:mm:ss"); };
    QCOMPARE(picked(w.DTP1[0]), v.hoursAgo(now, 24));
    QCOMPARE(picked(w.DTP2[0]), v.hoursAgo(now, 24));
    QCOMPARE(picked(w.DTP1[1]), v.hoursAgo(now, -2));
    QCOMPARE(picked(w.DTP2[1]), v.hoursAgo(now, -2));
    QCOMPARE(w.Combo1->currentText(), QString("(全部)"));
    QCOMPARE(listed(w), (QStringList{"A01", "A02"}));
    QCOMPARE(w.Panel1->text(), QString("1/2"));
    QVERIFY(!w.TDBGrid1->column(0).visible);
    QCOMPARE(w.TDBGrid1->displayText(w.TDBGrid1->columnIndex("离开时间"), 0), v.hoursAgo(now, 5).mid(2));

    w.key("Set_Leave")->trigger();
    QCOMPARE(listed(w), (QStringList{"A01", "A02", "A04"}));
    w.TDBGrid1->setCurrentRow(2);
    QCOMPARE(w.Panel1->text(), QString("3/3"));

    const int leaveColumn = w.TDBGrid1->columnIndex("离开时间");
    w.HeaderClick(leaveColumn);
    w.HeaderClick(leaveColumn);
    QCOMPARE(listed(w), (QStringList{"A04", "A02", "A01"}));
    w.HeaderClick(w.TDBGrid1->columnIndex("原手牌"));
    QCOMPARE(listed(w), (QStringList{"A01", "A02", "A04"}));

    QTest::mouseClick(w.Check1, Qt::LeftButton);
    QVERIFY(!w.DTP1[0]->isEnabled() && !w.DTP1[1]->isEnabled());
    w.key("View")->trigger();
    QCOMPARE(listed(w).size(), 4);
    w.Text1->setText("A0'3");   // only text
    w.key("View")->trigger();
    QCOMPARE(listed(w), QStringList());
    QCOMPARE(w.Panel1->text(), QString("0/0"));
    w.Text1->clear();
    w.Combo1->setCurrentIndex(1);
    QTest::mouseClick(w.Check2, Qt::LeftButton);
    w.key("View")->trigger();
    QCOMPARE(listed(w), QStringList());
    w.key("Quit")->trigger();
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(TestLeaveWindows)
#include "tst_leave_windows.moc"
