// The list of guests on the premises: its first query in arrival order,
// Enter in the tag box querying with the state chosen, the marking dialog
// opened by name and the list reloaded after it, the export; and the
// marking dialog: the tag box, the list of ticked tags, the refusals and
// the marking itself.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_ZCList.h"
#include "handtags/windows/frmHandSR_Leave.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "receipts/windows/ExportGridFile.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace handtags;

namespace {

struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share()) { CurUserCode = TestVenue::CashierCode; }
    db::Database& db() { return t.db(); }

    void issue(const QString& tag, const QString& arrive, bool back = false, bool away = false)
    {
        db().exec("INSERT INTO Hand_Send_Recv (HandCode, ArriveCode, GuestName, SendTime, BackTime, LeaveUser, LeaveTime) "
                  "VALUES (?, ?, '李先生', '2026-03-15 09:05:00', ?, ?, ?)",
                  {tag, arrive, back ? QVariant("2026-03-15 12:00:00") : QVariant(),
                   away ? QVariant("301") : QVariant(), away ? QVariant("2026-03-15 10:30:00") : QVariant()});
    }
    QStringList marks()
    {
        return TestDb::rowsOf(db(), "SELECT HandCode, LeaveUser, CASE WHEN LeaveTime IS NULL THEN 'here' ELSE 'away' END "
                                     "FROM Hand_Send_Recv ORDER BY ID");
    }

    TestDb t;
    UpgradedVenue v;
};

QStringList column(const grid::DataGrid* g, const QString& caption)
{
    QStringList out;
    const int c = g->columnIndex(caption);
    for (int r = 0; r < g->rowCount(); ++r) out << g->displayText(c, r);
    return out;
}

void enter(QLineEdit* box, const QString& text)
{
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

QStringList entries(const frmHandSR_Leave& d)
{
    QStringList out;
    for (int i = 0; i < d.List1->count(); ++i)
        out << d.List1->item(i)->text() + (d.List1->item(i)->checkState() == Qt::Checked ? "+" : "-");
    return out;
}

} // namespace

class TestPremisesWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { RegisterHandTagWindows(); }
    void list_data() { ENGINE_DATA(); }
    void list();
    void markingDialog_data() { ENGINE_DATA(); }
    void markingDialog();
};

void TestPremisesWindow::list()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.issue("A01", "2");
    v.issue("A02", "10", false, true);
    v.issue("A03", "1");
    v.issue("A04", "3", true);
    bool marked = false;
    mainwin::RegisterTaskWindow("frmHandSR_Leave", [&] {
        marked = true;
        v.db().exec("UPDATE Hand_Send_Recv SET LeaveTime = GETDATE(), LeaveUser = '101' WHERE HandCode = 'A01'");
    });

    ScriptedBoxes boxes;
    frmHandCode_ZCList w;
    QCOMPARE(w.windowTitle(), QString("在场客人"));
    QCOMPARE(w.Combo1->currentText(), QString("(全部)"));
    w.show();
    QCOMPARE(column(w.TDBGrid1, "手牌号"), (QStringList{"A03", "A01", "A02"}));
    QCOMPARE(column(w.TDBGrid1, "发放时间").first(), QString("03-15 09:05"));
    QCOMPARE(column(w.TDBGrid1, "离场时间").last(), QString("03-15 10:30"));
    QVERIFY(!w.TDBGrid1->column(w.TDBGrid1->columnIndex("ID")).visible);
    QVERIFY(!w.TDBGrid1->column(w.TDBGrid1->columnIndex("PkfID")).visible);
    QCOMPARE(w.Panel1->text(), QString("1/3"));

    // The state counts at the next query: Enter in the tag box.
    w.Combo1->setCurrentIndex(2);   // 离场
    QCOMPARE(w.TDBGrid1->rowCount(), 3);
    enter(w.Text1, "");
    QCOMPARE(column(w.TDBGrid1, "手牌号"), QStringList{"A02"});
    enter(w.Text1, "A0");
    QCOMPARE(w.Panel1->text(), QString("0/0"));

    // The marking dialog, then the list again under its filters.
    w.Text1->clear();
    w.key("Add")->trigger();
    QVERIFY(marked);
    QCOMPARE(column(w.TDBGrid1, "手牌号"), (QStringList{"A01", "A02"}));

    // Export: the rows the grid holds; an empty list is refused.
    QTemporaryDir dir;
    QString path = dir.filePath("zc.csv");
    receipts::SetFileDialogHook([&](QWidget*, const QString&, const QString&, const QString&, const QString&,
                                    const QString&) { return path; });
    boxes.answer(box::vbOK);
    w.key("Export")->trigger();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.contains("A01") && text.contains("A02") && !text.contains("A03"));
    enter(w.Text1, "A05");
    path = dir.filePath("empty.xls");
    boxes.answer(box::vbOK);
    w.key("Export")->trigger();
    QCOMPARE(boxes.last().text, QString("没有记录！"));
    receipts::SetFileDialogHook({});
    VERIFY_BOXES(boxes);
    mainwin::RegisterTaskWindow("frmHandSR_Leave", {});
}

// A01 and A02 out with guests, A03 returned, Z99 no tag at all.
void TestPremisesWindow::markingDialog()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.issue("A01", "1");
    v.issue("A02", "1");
    v.issue("A03", "1", true);

    ScriptedBoxes boxes;
    frmHandSR_Leave d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.windowTitle(), QString("离场/在场"));
    QVERIFY(d.Option1[0]->isChecked());
    QCOMPARE(d.focusWidget(), static_cast<QWidget*>(d.Text1));

    // Quotes and blanks cannot be typed.
    QTest::keyClicks(d.Text1, "A'0\" 1");
    QCOMPARE(d.Text1->text(), QString("A01"));
    d.Text1->clear();

    boxes.answer(box::vbOK);
    enter(d.Text1, "Z99");
    QCOMPARE(boxes.last().text, QString("该手牌号不存在"));
    QCOMPARE(d.Text1->text(), QString("Z99"));
    QCOMPARE(d.Text1->selectedText(), QString("Z99"));

    enter(d.Text1, "a01");   // the stored form is listed
    QCOMPARE(entries(d), QStringList{"A01+"});
    QCOMPARE(d.Text1->text(), QString());
    boxes.answer(box::vbOK);
    enter(d.Text1, "A01");
    QCOMPARE(boxes.last().text, QString("该手牌号已选择，不可重复选择"));
    d.List1->item(0)->setCheckState(Qt::Unchecked);
    boxes.answer(box::vbOK);
    d.Confirm();
    QCOMPARE(boxes.last().text, QString("并未选择新增的手牌，无须保存！"));
    enter(d.Text1, "A01");   // ticked again, no second entry
    QCOMPARE(entries(d), QStringList{"A01+"});

    // Enter on an empty box moves on to the confirmation.
    d.Text1->clear();
    QTest::keyClick(d.Text1, Qt::Key_Return);
    QCOMPARE(d.focusWidget(), static_cast<QWidget*>(d.Command2[0]));

    // "+" confirms: the returned tag refuses the whole list.
    enter(d.Text1, "A03");
    boxes.answer(box::vbYes).answer(box::vbOK);
    enter(d.Text1, "+");
    QCOMPARE(boxes.shown().at(boxes.shown().size() - 2).text, QString("是否确认所选手牌离场?"));
    QCOMPARE(boxes.last().text, QString("A03 并未发放，操作无效!"));
    QCOMPARE(boxes.last().title, QString("手牌发放"));
    QVERIFY(d.isVisible());
    QCOMPARE(v.marks(), (QStringList{"A01|null|here", "A02|null|here", "A03|null|here"}));

    d.List1->item(1)->setCheckState(Qt::Unchecked);
    enter(d.Text1, "A02");
    boxes.answer(box::vbNo);
    d.Command2[0]->click();
    QVERIFY(d.isVisible());
    QCOMPARE(v.marks(), (QStringList{"A01|null|here", "A02|null|here", "A03|null|here"}));
    boxes.answer(box::vbYes);
    d.Command2[0]->click();
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(v.marks(), (QStringList{"A01|101|away", "A02|101|away", "A03|null|here"}));

    // Back on the premises.
    frmHandSR_Leave back;
    back.show();
    back.Option1[1]->setChecked(true);
    enter(back.Text1, "A02");
    boxes.answer(box::vbYes);
    enter(back.Text1, "+");
    QCOMPARE(boxes.last().text, QString("是否确认所选手牌返回?"));
    QCOMPARE(v.marks(), (QStringList{"A01|101|away", "A02|null|here", "A03|null|here"}));
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestPremisesWindow)
#include "tst_premises_window.moc"
