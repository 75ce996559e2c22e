// The BOSS windows: the registration driven through its boxes (Enter, the
// focus leaving the BOSS box, the ticks of the list, the hand-over through
// PassValue), and the list with its default rows, colours, pickers, and the
// toolbar's new, edit and cancel against records as the database holds them.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "handtags/Treat.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Treat.h"
#include "handtags/windows/frmHandCode_Treat_ADD.h"
#include "mainwin/TaskWindows.h"
#include "platform/grid/windows/DataGrid.h"
#include "venue/DemoVenue.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

using namespace handtags;

namespace {

// The server's clock is pinned (TestDb::pinClock): the list opens on the
// day of its own reading of the clock, which is then the day laid out here.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        CurUserCode = TestVenue::CashierCode;
        PassValue.clear();
        PassValue2.clear();
        t.pinClock();
    }
    db::Database& db() { return t.db(); }
    qint64 treat(const QString& boss, const QString& list, const QString& modi, const QVariant& recv = {},
                 const QVariant& cancel = {})
    {
        db().exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, UserCode, ModiTime, RecvTime, CancelTime)"
                  " VALUES (?, ?, '301', ?, ?, ?)",
                  {boss, list, modi, recv, cancel});
        return db().lastInsertId();
    }
    TestDb t;
    TestVenue v;
};

QStringList column(frmHandCode_Treat& w, const char* caption)
{
    QStringList out;
    const int c = w.TDBGrid1->columnIndex(QString::fromUtf8(caption));
    for (int r = 0; r < w.TDBGrid1->rowCount(); ++r) out << w.TDBGrid1->displayText(c, r);
    return out;
}

void select(frmHandCode_Treat& w, qint64 id)
{
    w.TDBGrid1->setCurrentRow(int(column(w, "登记号").indexOf(QString::number(id))));
}

QVariant background(frmHandCode_Treat& w, qint64 id)
{
    const int row = int(column(w, "登记号").indexOf(QString::number(id)));
    return w.TDBGrid1->view()->model()->index(row, 2).data(Qt::BackgroundRole);
}

} // namespace

class TestTreatWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registration_data() { ENGINE_DATA(); }
    void registration();
    void list_data() { ENGINE_DATA(); }
    void list();
};

void TestTreatWindow::registration()
{
    QFETCH(QString, engine);
    Venue v(engine);
    for (const char* tag : {"A01", "A02", "A03"}) venue::issueHandTag(v.db(), QString::fromLatin1(tag), 5, "7");
    ScriptedBoxes boxes;

    qint64 id = 0;
    {
        frmHandCode_Treat_ADD w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.windowTitle(), QString("BOSS手牌管理   新登记"));
        QCOMPARE(w.Command1[0]->text(), QString("保 存"));
        QCOMPARE(w.Command1[1]->text(), QString("退 出"));
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Text1));

        QTest::keyClicks(w.Text1, "a01");
        QTest::keyClick(w.Text1, Qt::Key_Return);
        QVERIFY2(w.Text3->toPlainText().contains("到达,登记号：7\n\n 该批客人共有 3 人，其它客人的手牌分别为：\n   A02、A03"),
                 qPrintable(w.Text3->toPlainText()));
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Text2));
        QVERIFY(w.Text1->isEnabled());
        for (const char* tag : {"a02", "A03"}) {
            QTest::keyClicks(w.Text2, tag);
            QTest::keyClick(w.Text2, Qt::Key_Return);
        }
        QCOMPARE(w.List1->count(), 2);
        QCOMPARE(w.List1->item(0)->text(), QString("A02"));
        QCOMPARE(w.List1->item(1)->checkState(), Qt::Checked);
        QCOMPARE(w.Text2->text(), QString());
        w.List1->item(1)->setCheckState(Qt::Unchecked);   // A03 is left out
        QTest::keyClick(w.Text2, Qt::Key_Return);
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Command1[0]));

        boxes.answer(box::vbYes);
        QTest::mouseClick(w.Command1[0], Qt::LeftButton);
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, QString("是否以手牌（A01）代支付 /A02/ 的消费款项？"));
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(PassValue, QString("OK"));
        QCOMPARE(TestDb::rowsOf(v.db(), "SELECT Pay_HandCode, Treat_HandList, UserCode FROM Hand_Treat"),
                 QStringList{"A01|/A02/|101"});
        id = v.db().scalar("SELECT ID FROM Hand_Treat").toLongLong();
    }

    // Opened from the list to edit: the record loads at once, its BOSS tag
    // fixed; leaving through "退 出" writes nothing and hands back nothing.
    {
        PassValue = "A01";
        PassValue2 = QString::number(id);
        frmHandCode_Treat_ADD w;
        QCOMPARE(PassValue, QString());
        QCOMPARE(PassValue2, QString());
        QCOMPARE(w.state().TreatID, id);
        QVERIFY(!w.state().NewEntry);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.Text1->text(), QString("A01"));
        QVERIFY(!w.Text1->isEnabled());
        QCOMPARE(w.List1->count(), 1);
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Text2));
        w.List1->item(0)->setCheckState(Qt::Unchecked);
        boxes.answer(box::vbOK);
        w.Command1_Click(0);
        QCOMPARE(boxes.last().text, QString("没有已选择附属的手牌，不允许保存！"));
        QVERIFY(w.isVisible());
        QTest::mouseClick(w.Command1[1], Qt::LeftButton);
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QCOMPARE(PassValue, QString());
        VERIFY_BOXES(boxes);
    }

    // A new registration of A01: leaving the BOSS box chooses it, which
    // loads its open record.
    {
        frmHandCode_Treat_ADD w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClicks(w.Text1, "A01");
        w.Text2->setFocus();
        QVERIFY(!w.Text1->isEnabled());
        QCOMPARE(w.state().TreatID, id);
        QCOMPARE(w.List1->count(), 1);
        QVERIFY(w.state().NewEntry);
        VERIFY_BOXES(boxes);
    }
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT Pay_HandCode, Treat_HandList FROM Hand_Treat"), QStringList{"A01|/A02/"});
}

void TestTreatWindow::list()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    const QString now = GetServerTime().left(19);
    const qint64 old = v.treat("A01", "/A02/", "2020-01-01 10:00:00");
    const qint64 settled = v.treat("A02", "/A03/", "2020-01-01 10:00:00", "2020-01-01 12:00:00");
    const qint64 cancelled = v.treat("A03", "/A04/", now, {}, now);
    const qint64 recent = v.treat("A04", "/A05/", now);

    RegisterTreatWindows();
    QVERIFY(mainwin::TaskWindowAvailable("frmHandCode_Treat"));

    // The registration window as a stand-in: what it was handed, and what it
    // does (a record written meanwhile, "OK" or nothing handed back).
    QStringList handed;
    QString reply;
    mainwin::RegisterTaskWindow("frmHandCode_Treat_ADD", [&] {
        handed << PassValue + "|" + PassValue2;
        v.treat("A05", "/A01/", now);
        PassValue = reply;
        PassValue2.clear();
    });

    frmHandCode_Treat w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("BOSS手牌管理"));
    QCOMPARE(w.TDBGrid1->caption(), QString("BOSS手牌登记一览表"));
    QStringList keys;
    for (QAction* a : w.Toolbar1->actions()) keys << a->objectName() + "=" + a->text();
    QCOMPARE(keys, (QStringList{"View=  查 询  ", "Add=新登记", "Edit=修改", "Cancel=撤销登记", "Print= 打 印 ", "Quit=退 出"}));
    QStringList captions;
    for (int c = 0; c < w.TDBGrid1->columnCount(); ++c) captions << w.TDBGrid1->column(c).caption;
    QCOMPARE(captions, (QStringList{"登记号", "BOSS手牌", "附属手牌列表", "登记人", "登记时间", "结帐人", "结帐时间", "撤销人",
                                    "撤销时间", "BillID"}));
    QCOMPARE(w.Combo1->currentText(), QString("(全部)"));
    const QDate today = QDate::fromString(now.left(10), "yyyy-MM-dd");
    QCOMPARE(w.DTP1[0]->dateTime(), QDateTime(today.addDays(-2), QTime(0, 0)));
    QCOMPARE(w.DTP2[1]->dateTime(), QDateTime(today.addDays(1), QTime(23, 59, 59)));
    QVERIFY(!w.DTP1[0]->isEnabled());
    w.Check1->setChecked(true);
    QVERIFY(w.DTP1[0]->isEnabled() && w.DTP1[1]->isEnabled() && !w.DTP2[0]->isEnabled());
    w.Check1->setChecked(false);

    // Open records of any age and today's others, newest first, coloured.
    const QString ids = QString("%1,%2,%3").arg(recent).arg(cancelled).arg(old);
    QCOMPARE(column(w, "登记号").join(','), ids);
    QCOMPARE(w.Panel1->text(), QString("1/3"));
    QCOMPARE(background(w, cancelled), QVariant(QColor(255, 128, 128)));
    QVERIFY(!background(w, old).isValid());
    QCOMPARE(column(w, "登记时间").last(), QString("2020-01-01 10:00:00"));

    // "新登记" reads the list again even when nothing was saved.
    reply.clear();
    w.key("Add")->trigger();
    QCOMPARE(handed, QStringList{"|"});
    QCOMPARE(w.TDBGrid1->rowCount(), 4);
    const qint64 added = v.db().scalar("SELECT MAX(ID) FROM Hand_Treat").toLongLong();

    // "修改": the row's BOSS tag and number; the list is read again only after a save.
    select(w, old);
    w.key("Edit")->trigger();
    QCOMPARE(handed.last(), QString("A01|%1").arg(old));
    QCOMPARE(w.TDBGrid1->rowCount(), 4);
    reply = "OK";
    select(w, old);
    w.key("Edit")->trigger();
    QCOMPARE(w.TDBGrid1->rowCount(), 6);
    QCOMPARE(handed.size(), 3);

    // Refusals on a cancelled row, from the database for "修改".
    boxes.answer(box::vbOK).answer(box::vbOK);
    select(w, cancelled);
    w.key("Edit")->trigger();
    w.key("Cancel")->trigger();
    QCOMPARE(boxes.texts(), (QStringList{TreatClosedText, TreatCancelledText}));
    QCOMPARE(handed.size(), 3);

    // The cancel: No to either question writes nothing; Yes to both cancels.
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbNo);
    select(w, recent);
    w.key("Cancel")->trigger();
    QCOMPARE(boxes.texts(), (QStringList{"是否要撤销BOSS手牌：A04，附属手牌：/A05/之记录？",
                                         "请再次确认，是否立即撤销BOSS手牌：A04，附属手牌：/A05/之记录？"}));
    QCOMPARE(boxes.shown().at(0).defaultButton(), 1);
    QCOMPARE(boxes.shown().at(1).defaultButton(), 1);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Hand_Treat WHERE CancelTime IS NOT NULL").toInt(), 1);
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbYes);
    select(w, recent);
    w.key("Cancel")->trigger();
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CancelUser FROM Hand_Treat WHERE ID = ? AND CancelTime IS NOT NULL", {recent}),
             QStringList{"101"});
    QCOMPARE(background(w, recent), QVariant(QColor(255, 128, 128)));

    // A row settled at another workstation after the list was read.
    v.db().exec("UPDATE Hand_Treat SET RecvTime = ?, RecvUser = '102' WHERE ID = ?", {now, added});
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    select(w, added);
    w.key("Cancel")->trigger();
    QCOMPARE(boxes.last().text, TreatSettledText);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Hand_Treat WHERE ID = ? AND CancelTime IS NULL", {added}).toInt(), 1);
    QCOMPARE(background(w, added), QVariant(QColor(172, 200, 168)));
    boxes.clear();
    boxes.answer(box::vbOK).answer(box::vbOK);
    select(w, added);
    w.key("Cancel")->trigger();
    w.key("Edit")->trigger();
    QCOMPARE(boxes.texts(), (QStringList{TreatSettledText, TreatClosedText}));

    // Settled rows by their settlement time; an empty list does nothing.
    w.Check2->setChecked(true);
    w.DTP2[0]->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    w.DTP2[1]->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(23, 59, 59)));
    w.key("View")->trigger();
    QCOMPARE(column(w, "登记号"), QStringList{QString::number(settled)});
    w.Text1->setText("Z99");
    w.key("View")->trigger();
    QCOMPARE(w.Panel1->text(), QString("0/0"));
    boxes.clear();
    w.key("Edit")->trigger();
    w.key("Cancel")->trigger();
    QVERIFY(boxes.shown().isEmpty());
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestTreatWindow)
#include "tst_treat_window.moc"
