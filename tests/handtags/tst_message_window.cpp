// The message list and the message editor: the filter strip at load, the
// first query, the row colours, the toolbar's keys with the editor they open
// (and when the list reads again), voiding a row in place; the editor's
// loading from PassValue, its keys and its result.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "handtags/Message.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Message.h"
#include "handtags/windows/frmHandCode_Message_Add.h"
#include "mainwin/TaskWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QPushButton>
#include <QtTest>

using namespace handtags;

namespace {

// The server's clock is pinned (TestDb::pinClock): the window opens on the
// day of its own reading of the clock, which is then the day laid out here.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        CurUserCode = TestVenue::CashierCode;
        t.pinClock();
    }
    db::Database& db() { return t.db(); }
    qint64 add(const QString& tag, const QString& text, const QString& modiTime, const QVariant& cancelTime = {},
               const QVariant& billId = {})
    {
        db().exec("INSERT INTO Hand_Message (HandCode, Message, UserCode, ModiTime, CancelUser, CancelTime, BillID) "
                  "VALUES (?, ?, '901', ?, ?, ?, ?)",
                  {tag, text, modiTime, cancelTime.isNull() ? QVariant() : QVariant("901"), cancelTime, billId});
        return db().lastInsertId();
    }
    QString serverNow(int hours)
    {
        const QString now = db().scalar("SELECT GETDATE()").toString().left(19);
        return QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss").addSecs(hours * 3600).toString("yyyy-MM-dd HH:mm:ss");
    }
    TestDb t;
    UpgradedVenue v;
};

QStringList shown(frmHandCode_Message& w, const char* caption)
{
    QStringList out;
    const int c = w.TDBGrid1->columnIndex(QString::fromUtf8(caption));
    for (int r = 0; r < w.TDBGrid1->rowCount(); ++r) out << w.TDBGrid1->displayText(c, r);
    return out;
}

void select(frmHandCode_Message& w, const QString& text)
{
    w.TDBGrid1->setCurrentRow(int(shown(w, "留言内容").indexOf(text)));
}

// The colour of each shown row: "red", "green" or "" (the grid's own).
QStringList colours(frmHandCode_Message& w, grid::DataGrid::CellStyle style)
{
    QStringList out;
    for (int r = 0; r < w.TDBGrid1->rowCount(); ++r) {
        const std::optional<QColor> c = style(r, 1);
        out << (!c ? QString() : *c == QColor(251, 202, 202) ? QString("red")
                             : *c == QColor(194, 222, 194)   ? QString("green")
                                                             : c->name());
    }
    return out;
}

// A picture of the window for a look at it (CASHIER_GRAB names a folder).
void grabTo(QWidget& w, const char* name)
{
    if (qEnvironmentVariableIsEmpty("CASHIER_GRAB")) return;
    w.grab().save(qEnvironmentVariable("CASHIER_GRAB") + "/" + QString::fromLatin1(name) + ".png");
}

// A stand-in for the editor: records the PassValue it was given and leaves
// `result` there.
struct EditorStandIn {
    QStringList given;
    QString result;
    void install()
    {
        mainwin::RegisterTaskWindow("frmHandCode_Message_Add", [this] {
            given << PassValue;
            PassValue = result;
        });
    }
};

} // namespace

class TestMessageWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { RegisterHandTagWindows(); }
    void listWindow_data() { ENGINE_DATA(); }
    void listWindow();
    void editor_data() { ENGINE_DATA(); }
    void editor();
};

// The strip at load, the first query with its colours and position panel,
// the toolbar's keys: "Edit" and "Cancel" refuse confirmed and voided rows,
// the editor is opened with the row's ID (or empty) and the list reads again
// only when it leaves a value; a void shows in its row at once without a new
// query; with no rows both keys do nothing.
void TestMessageWindow::listWindow()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const QString newest = v.serverNow(-1);
    v.add("A01", "open", newest);
    v.add("A02", "voided", v.serverNow(-2), v.serverNow(-2));
    v.add("A03", "confirmed", v.serverNow(-3), {}, 9);
    v.add("A04", "old open", v.serverNow(-50));
    v.add("A05", "old voided", v.serverNow(-50), v.serverNow(-49));

    frmHandCode_Message w;
    QCOMPARE(w.windowTitle(), MessageListCaption);
    QStringList entries;
    for (int i = 0; i < w.Combo1->count(); ++i) entries << w.Combo1->itemText(i);
    QCOMPARE(entries, (QStringList{"(全部)", "正常", "已确认", "已作废"}));
    QCOMPARE(w.Combo2->itemText(0), QString("(全部)"));
    QCOMPARE(w.Combo2->itemText(1), QString("101   王丽娟"));
    QCOMPARE(w.Combo1->currentIndex(), 0);
    QCOMPARE(w.Combo2->currentIndex(), 0);
    QVERIFY(!w.Check1->isChecked());
    QVERIFY(!w.DTP1[0]->isEnabled() && !w.DTP1[1]->isEnabled());
    const QDate today = QDate::fromString(GetServerTime().left(10), "yyyy-MM-dd");
    QCOMPARE(w.DTP1[0]->dateTime(), QDateTime(today.addDays(-1), QTime(0, 0, 0)));
    QCOMPARE(w.DTP1[1]->dateTime(), QDateTime(today.addDays(1), QTime(23, 59, 59)));
    w.Check1->setChecked(true);
    QVERIFY(w.DTP1[0]->isEnabled() && w.DTP1[1]->isEnabled());
    w.Check1->setChecked(false);
    QStringList keys;
    for (QAction* a : w.Toolbar1->actions()) keys << a->objectName() + "=" + a->text();
    QCOMPARE(keys, (QStringList{"View=  查 询  ", "Add=登记留言", "Edit=留言修改", "Cancel=留言作废", "Print= 打 印 ",
                                "Quit=退 出"}));
    QCOMPARE(w.TDBGrid1->caption(), QString("客人留言登记一览表"));
    QStringList columns;
    for (int c = 0; c < w.TDBGrid1->columnCount(); ++c)
        if (w.TDBGrid1->column(c).visible) columns << w.TDBGrid1->column(c).caption;
    QCOMPARE(columns, (QStringList{"手牌号", "留言内容", "登记人", "登记时间", "作废人", "作废时间", "确认时间"}));

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(shown(w, "留言内容"), (QStringList{"open", "voided", "confirmed", "old open"}));
    QCOMPARE(shown(w, "登记时间").first(), newest.mid(2));
    QCOMPARE(w.Panel1->text(), QString("1/4"));
    const auto style = w.rowStyle();
    QCOMPARE(colours(w, style), (QStringList{"", "red", "green", ""}));

    ScriptedBoxes boxes;
    EditorStandIn editor;
    editor.install();
    // Refused rows open nothing.
    for (int i = 0; i < 4; ++i) boxes.answer(box::vbOK);
    for (const char* key : {"Edit", "Cancel"}) {
        select(w, "confirmed");
        w.Toolbar_Click(key);
        select(w, "voided");
        w.Toolbar_Click(key);
    }
    QCOMPARE(boxes.texts(), (QStringList{MessageConfirmedText, MessageVoidedText, MessageConfirmedText, MessageVoidedText}));
    QCOMPARE(boxes.last().title, MessageListCaption);
    VERIFY_BOXES(boxes);
    QVERIFY(editor.given.isEmpty());

    // The editor left nothing: no new query.
    const qint64 later = v.add("B01", "later", v.serverNow(0));
    select(w, "open");
    w.Toolbar_Click("Edit");
    w.Toolbar_Click("Add");
    QCOMPARE(editor.given, (QStringList{shown(w, "ID").value(0), ""}));
    QCOMPARE(shown(w, "留言内容").size(), 4);

    // Voided in place: the row shows its new values and colour, the rest
    // stays as loaded, the current row stays.
    w.TDBGrid1->setCurrentRow(3);
    boxes.clear();
    boxes.answer(box::vbYes);
    w.Toolbar_Click("Cancel");
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QString("是否要作废该留言?"));
    QCOMPARE(shown(w, "留言内容"), (QStringList{"open", "voided", "confirmed", "old open"}));
    QCOMPARE(shown(w, "作废人").value(3), TestVenue::CashierCode);
    QVERIFY(!shown(w, "作废时间").value(3).isEmpty());
    QCOMPARE(colours(w, style), (QStringList{"", "red", "green", "red"}));
    QCOMPARE(w.Panel1->text(), QString("4/4"));
    grabTo(w, "frmHandCode_Message");

    // The editor saved: the list reads again.
    editor.result = "OK";
    w.Toolbar_Click("Add");
    QCOMPARE(shown(w, "ID").value(0), QString::number(later));

    // Filters only take effect on "View".
    w.Text1->setText("a02");
    w.Combo1->setCurrentIndex(2);
    QCOMPARE(shown(w, "留言内容"), (QStringList{"later", "open", "voided", "confirmed"}));
    w.Toolbar_Click("View");
    QCOMPARE(shown(w, "留言内容"), QStringList{});
    QCOMPARE(w.Panel1->text(), QString("0/0"));
    editor.given.clear();
    boxes.clear();
    w.Toolbar_Click("Edit");
    w.Toolbar_Click("Cancel");
    QVERIFY(editor.given.isEmpty());
    QVERIFY(boxes.shown().isEmpty());
    w.Combo1->setCurrentIndex(3);
    w.Toolbar_Click("View");
    QCOMPARE(shown(w, "留言内容"), QStringList{"voided"});
    mainwin::RegisterTaskWindow("frmHandCode_Message_Add", {});
}

// The editor: a new message (empty PassValue) with the keys moving on, the
// message box cut at 100 characters, a refusal keeping the window and its
// entries, the save leaving "OK"; an edited message loaded from its ID with
// the tag box disabled; "取 消" leaving PassValue empty.
void TestMessageWindow::editor()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    PassValue.clear();
    {
        frmHandCode_Message_Add w;
        QCOMPARE(w.windowTitle(), MessageEditCaption);
        QCOMPARE(w.editedId(), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Text1));
        QTest::keyClick(w.Text1, Qt::Key_Return);   // empty: stays
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Text1));
        QTest::keyClicks(w.Text1, "a01");
        QTest::keyClick(w.Text1, Qt::Key_Return);
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Text2));
        QTest::keyClick(w.Text2, Qt::Key_Return);   // no line break, empty: stays
        QCOMPARE(w.Text2->toPlainText(), QString());
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Text2));

        // Blank text: refused, focus back in the text, the window stays.
        QTest::keyClicks(w.Text2, "  ");
        boxes.answer(box::vbOK);
        w.Command1_Click(0);
        QCOMPARE(boxes.last().text, QString("留言内容不能为空!"));
        QVERIFY(w.isVisible());
        QCOMPARE(w.Text1->text(), QString("A01"));   // the stored spelling replaced the typed one
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Text2));

        w.Text2->setPlainText(QString(120, QChar(u'留')));
        QCOMPARE(w.Text2->toPlainText().size(), MessageTextLength);
        QTest::keyClick(w.Text2, Qt::Key_Return);
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Command1[0]));
        grabTo(w, "frmHandCode_Message_Add");
        boxes.answer(box::vbYes);
        QTest::mouseClick(w.Command1[0], Qt::LeftButton);
        VERIFY_BOXES(boxes);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(PassValue, QString("OK"));
    }
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT HandCode, Message, UserCode FROM Hand_Message"),
             QStringList{"A01|" + QString(100, QChar(u'留')) + "|101"});

    // Editing: loaded by ID, the tag box disabled and PassValue emptied.
    const qint64 id = v.db().scalar("SELECT ID FROM Hand_Message").toLongLong();
    PassValue = QString::number(id);
    {
        frmHandCode_Message_Add w;
        QVERIFY(PassValue.isEmpty());
        QCOMPARE(w.editedId(), id);
        QCOMPARE(w.Text1->text(), QString("A01"));
        QVERIFY(!w.Text1->isEnabled());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Text2));
        w.Text2->setPlainText("改过的");
        boxes.answer(box::vbYes);
        w.Command1_Click(0);
        VERIFY_BOXES(boxes);
        QCOMPARE(PassValue, QString("OK"));
    }
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT HandCode, Message FROM Hand_Message"), QStringList{"A01|改过的"});

    PassValue = QString::number(id);
    frmHandCode_Message_Add w;
    w.show();
    QTest::mouseClick(w.Command1[1], Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QVERIFY(PassValue.isEmpty());
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestMessageWindow)
#include "tst_message_window.moc"
