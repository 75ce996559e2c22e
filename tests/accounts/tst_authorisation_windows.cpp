// The authorisation list and editor windows: what they show, the editor's
// tag list and save, the list's filters, cancel and choice for checkout.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "PricedVenue.h"
#include "accounts/HandOver.h"
#include "accounts/windows/frmHMSBind.h"
#include "accounts/windows/frmHMSBind_Edit.h"
#include "core/LoginState.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/TaskWindows.h"
#include "tst_authorisation_venue.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace accounts;
using namespace authvenue;

namespace {

// Calls the slots of the authorisation list and editor windows directly, then checks their
// widgets, the scripted message boxes and the rows in the link tables. Windows pass ids to one
// another through globals: HMSBindID names the authorisation to edit and brings back the saved
// one, HMSAcID brings the picked account, and HMSPayBindID and HMSPayAcID carry the choice for
// checkout. Venue therefore sets these globals to 0 before each run, and a test sets HMSBindID
// before it constructs an editor. StandIn takes the place of a window opened by name, so one
// window can be tested without the other.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        addHotel(db());
        CurUserCode = Cashier;
        HMSBindID = 0;
        HMSAcID = 0;
        HMSPayBindID = 0;
        HMSPayAcID = 0;
    }
    db::Database& db() { return t.db(); }
    QStringList rows(const QString& sql, const QVariantList& p = {}) { return TestDb::rowsOf(db(), sql, p); }
    // Must stay declared before v: members are built in declaration order and v is initialised
    // from t.share(). The reverse order of destruction also keeps the database alive until v is
    // gone.
    TestDb t;
    UpgradedVenue v;
};

// A window of another task, registered for one test.
struct StandIn {
    // Used by the constructor to register and by the destructor to clear, so it must not change in
    // between.
    QString name;
    int opened = 0;
    // Runs in place of the window and usually sets a global as that window would. It captures the
    // test's locals by reference, so those must be declared before the StandIn.
    std::function<void()> inside;
    StandIn(const QString& n, std::function<void()> f) : name(n), inside(std::move(f))
    {
        // The registered function holds `this`, so a StandIn must stay where it was built; a
        // copied or moved one would leave the registry pointing at the old object.
        mainwin::RegisterTaskWindow(name, [this] {
            ++opened;
            inside();
        });
    }
    // An empty function replaces the one that holds `this`, so the registry has no pointer to a
    // dead object. Whatever was registered under the name earlier is not put back.
    ~StandIn() { mainwin::RegisterTaskWindow(name, {}); }
};

// Reads the text as displayed, not the stored value, from the top row down, so a comparison also
// covers the formatting and the row order.
QStringList gridColumn(grid::DataGrid* g, const QString& caption)
{
    QStringList out;
    const int c = g->columnIndex(caption);
    for (int r = 0; r < g->rowCount(); ++r) out << g->displayText(c, r);
    return out;
}

// Built from account 5 of addHotel: house 8201, balance -250.5, credit 2000. A change to that row
// must be repeated here.
QString guestLine5()
{
    return QStringLiteral("8201 张先生 --> 结余/信用额：-250.5/2000");
}

} // namespace

class TestAuthorisationWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editorNew_data() { ENGINE_DATA(); }
    void editorNew();
    void editorExisting_data() { ENGINE_DATA(); }
    void editorExisting();
    void list_data() { ENGINE_DATA(); }
    void list();
};

// A new authorisation built in the editor: the picker cancelled and then
// used, tags typed with each refusal, one removed again, then saved.
void TestAuthorisationWindows::editorNew()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag("A01");
    v.v.issueHandTag("A02");
    qint64 picked = 0;
    // The lambda reads `picked` at each opening, so 0 plays the cancelled picker and 5 a chosen
    // account without a second registration.
    StandIn picker("frmHMSHouse_Input", [&] { HMSAcID = picked; });

    frmHMSBind_Edit w;
    QVERIFY(!w.CmdSave->isEnabled());
    QVERIFY(w.CmdAccount->isEnabled());
    w.CmdAccount_Click();               // cancelled
    QVERIFY(!w.CmdSave->isEnabled());
    QCOMPARE(w.TxtHMInfo->text(), QString());
    picked = 5;
    w.CmdAccount_Click();
    QCOMPARE(w.accountId(), 5);
    QCOMPARE(w.TxtHMInfo->text(), guestLine5());
    QVERIFY(w.CmdSave->isEnabled());

    // `asked` says that a question comes and is answered Yes; `refusal` is the text of the box
    // that then ends the attempt, null when there is none.
    struct Typed { const char* tag; bool asked; const char* refusal; };
    // The rows run in order against one window: "a01" is a duplicate only because " A01 " went in
    // before it, which also shows that blanks are trimmed and case is ignored. Duplicates and
    // quotes are refused before the question, a tag not issued or not existing only after Yes.
    const Typed typed[] = {
        {"", false, nullptr},                       // the input box cancelled
        {" A01 ", true, nullptr},
        {"a01", false, "不能重复加入相同号码的消费牌"},
        {"A'9", false, "不能包括有引号"},
        {"A05", true, "该消费牌并未发放"},
        {"ZZ9", true, "该消费牌不存在"},
        {"A02", true, nullptr},
    };
    for (const Typed& t : typed) {
        // Emptied for each row, so that last() cannot return the box of an earlier one.
        boxes.clear();
        boxes.answerText(QString::fromUtf8(t.tag));
        if (t.asked) boxes.answer(box::vbYes);
        if (t.refusal) boxes.answer(box::vbOK);
        w.CmdAddHand_Click();
        if (t.refusal) QCOMPARE(boxes.last().text, QString::fromUtf8(t.refusal));
        VERIFY_BOXES(boxes);
    }
    QCOMPARE(gridColumn(w.TDBGrid1, "消费牌"), (QStringList{"A01", "A02"}));
    // A tag that was never saved disappears from the grid at once; a saved one stays and is marked
    // cancelled, as editorExisting shows.
    w.RemoveTag_Click(1);
    QCOMPARE(gridColumn(w.TDBGrid1, "消费牌"), QStringList{"A01"});

    boxes.clear();
    // With no credit amount the save stops at one box, before its question, and the window can
    // still be used for the second try.
    boxes.answer(box::vbOK);
    w.CmdSave_Click();
    QCOMPARE(boxes.texts(), QStringList{"授权额不允许为空！"});
    w.TxtCreditMoney->setText("300");
    w.TxtRemark->setText("备注");
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.CmdSave_Click();
    VERIFY_BOXES(boxes);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    const QStringList id = v.rows("SELECT ID FROM HM_OtherSoftGZ");
    // The new ID comes back in HMSBindID, which is how the caller learns that something was saved.
    QCOMPARE(QStringList{QString::number(HMSBindID)}, id);
    QCOMPARE(v.rows("SELECT HM_ACID, CreditMoney, GuestList, Remark FROM HM_OtherSoftGZ"), QStringList{"5|300|A01|备注"});
    // A02 was added and removed before the save, so it leaves no row, not even a cancelled one.
    QCOMPARE(v.rows("SELECT HandCode, State FROM HM_OtherSoftGZ_QVR"), QStringList{"A01|0"});
}

// An existing authorisation: a valid one edited and closed without saving;
// a settled one read-only.
void TestAuthorisationWindows::editorExisting()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    // The tags go in as A02, A01 and the grid is expected as A01, A02, so the display order does
    // not follow the order of insertion.
    const qint64 valid = addBinding(v.db(), 5, {"A02", "A01"});
    v.db().exec("UPDATE HM_OtherSoftGZ SET CreditMoney = 1234.5, Remark = '熟客' WHERE ID = ?", {valid});
    const qint64 settled = addBinding(v.db(), 6, {"A03"}, 1);
    const QStringList before = v.rows("SELECT * FROM HM_OtherSoftGZ_QVR ORDER BY ID");
    StandIn picker("frmHMSHouse_Input", [] { HMSAcID = 7; });

    HMSBindID = valid;
    {
        frmHMSBind_Edit w;
        // The constructor takes the id and clears the global. If it stayed set, a caller would
        // take a closed editor for a saved one.
        QCOMPARE(HMSBindID, 0);
        QVERIFY(!w.CmdAccount->isEnabled());
        QVERIFY(!w.CmdSave->isEnabled());
        QCOMPARE(w.TxtCreditMoney->text(), QStringLiteral("1234.5"));
        QCOMPARE(w.TxtRemark->text(), QStringLiteral("熟客"));
        QCOMPARE(w.TxtHMInfo->text(), guestLine5());
        QCOMPARE(gridColumn(w.TDBGrid1, "消费牌"), (QStringList{"A01", "A02"}));
        QCOMPARE(gridColumn(w.TDBGrid1, "登记时间"), (QStringList{"03-15 10:00", "03-15 10:00"}));
        w.RemoveTag_Click(0);
        // The saved tag keeps its row and is only marked in memory, with time and user, until the
        // save writes it.
        QVERIFY(w.tags().at(0).cancelled);
        QVERIFY(!gridColumn(w.TDBGrid1, "取消时间").at(0).isEmpty());
        QCOMPARE(gridColumn(w.TDBGrid1, "取消人").at(0), Cashier);
        QVERIFY(w.CmdSave->isEnabled());
        w.show();
        // No keeps the window and the change; the second press asks again and Yes closes it.
        boxes.answer(box::vbNo);
        w.CmdQuit_Click();
        QCOMPARE(boxes.last().text, QStringLiteral("是否要不保存当前的更改？"));
        QVERIFY(w.isVisible());
        boxes.answer(box::vbYes);
        w.CmdQuit_Click();
        QVERIFY(!w.isVisible());
    }
    QCOMPARE(HMSBindID, 0);
    // The cancelled tag was never written, so the link rows match the copy taken before the editor
    // opened.
    QCOMPARE(v.rows("SELECT * FROM HM_OtherSoftGZ_QVR ORDER BY ID"), before);

    HMSBindID = settled;
    {
        frmHMSBind_Edit w;
        QVERIFY(w.readOnly());
        QVERIFY(!w.CmdAccount->isEnabled());
        QVERIFY(!w.CmdAddHand->isEnabled());
        QVERIFY(w.TxtCreditMoney->isReadOnly());
        QVERIFY(w.TxtRemark->isReadOnly());
        QVERIFY(!w.TDBGrid1->column(frmHMSBind_Edit::RemoveColumn).visible);
        // Direct calls get past the disabled button and the hidden column, so the methods
        // themselves must ignore a read-only record. No answer is scripted for a box here.
        w.RemoveTag_Click(0);
        w.CmdAddHand_Click();
        QVERIFY(!w.CmdSave->isEnabled());
        w.show();
        w.CmdQuit_Click();   // closes without asking
        QVERIFY(!w.isVisible());
    }
    QCOMPARE(HMSBindID, 0);
    VERIFY_BOXES(boxes);
}

// The list: opened on the valid authorisations; the time box switching the
// state list; a quote typed as a tag; the editor opened and the list read
// again only after a save; cancel; choice for checkout closing the window.
void TestAuthorisationWindows::list()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    // Taken from the database clock and cut to 19 characters, yyyy-MM-dd HH:mm:ss, which drops a
    // fraction of a second.
    const QString now = v.db().scalar("SELECT GETDATE()").toString().left(19);
    const qint64 a = addBinding(v.db(), 5, {"A01"}, 0, now);
    // Differs from `a` in age, user and number of tags, so the time, user and tag filters can each
    // tell the two apart.
    const qint64 b = addBinding(v.db(), 6, {"A02", "A03"}, 0, "2024-03-15 10:00:00", "901");
    addBinding(v.db(), 7, {"A04"}, 99, now);

    frmHMSBind w;
    QCOMPARE(w.Combo1->currentText(), QStringLiteral("有效"));
    QVERIFY(!w.Combo1->isEnabled());
    QCOMPARE(w.Combo2->itemText(0), QStringLiteral("(全部)"));
    QCOMPARE(w.Combo2->itemText(1), QStringLiteral("101   ") + TestVenue::CashierName);
    w.show();
    // The void A04 is left out. `b` stands first although it has the higher ID, so row numbers
    // used further down do not follow the IDs.
    QCOMPARE(gridColumn(w.TDBGrid1, "ID"), (QStringList{QString::number(b), QString::number(a)}));
    QCOMPARE(w.Panel1->text(), QStringLiteral("1/2"));

    w.Check1->click();
    QVERIFY(w.Combo1->isEnabled() && w.DTP1[0]->isEnabled());
    QCOMPARE(w.Combo1->currentText(), QStringLiteral("(全部)"));
    w.Toolbar_ButtonClick("View");
    // A valid row shows an empty state. `b` drops out because its 2024 time lies outside the
    // preset range.
    QCOMPARE(gridColumn(w.TDBGrid1, "状态"), (QStringList{"", "作废"}));   // yesterday to tomorrow only
    w.Combo2->setCurrentIndex(2);                                             // 301: none
    w.Toolbar_ButtonClick("View");
    QCOMPARE(w.Panel1->text(), QStringLiteral("0/0"));
    for (const char* key : {"Edit", "Cancel", "Pay"}) w.Toolbar_ButtonClick(key);   // nothing, no box
    w.Check1->click();
    QCOMPARE(w.Combo1->currentText(), QStringLiteral("有效"));
    w.Combo2->setCurrentIndex(0);
    // The quote must be handled as part of the searched text: the result is an empty list, not an
    // SQL error.
    w.Text1->setText("A0'3");
    w.Toolbar_ButtonClick("View");
    QCOMPARE(w.Panel1->text(), QStringLiteral("0/0"));
    // A03 is the second tag of `b`, so the filter looks at each tag of an authorisation.
    w.Text1->setText("A03");
    w.Toolbar_ButtonClick("View");
    QCOMPARE(gridColumn(w.TDBGrid1, "ID"), QStringList{QString::number(b)});
    w.Text1->clear();
    w.Toolbar_ButtonClick("View");

    // The editor: the list is read again only when it saved.
    qint64 handed = -1;
    bool saves = false;
    // Follows the real editor's contract: take the id, clear the global, and set it again only
    // after a save.
    StandIn editor("frmHMSBind_Edit", [&] {
        handed = HMSBindID;
        HMSBindID = 0;
        if (!saves) return;
        HMSBindID = addBinding(v.db(), 7, {"A05"}, 0, now);
    });
    // With the filter cleared the rows are `b`, `a` again, so index 1 is `a`.
    w.TDBGrid1->setCurrentRow(1);
    w.Toolbar_ButtonClick("Edit");
    QCOMPARE(handed, a);
    saves = true;
    w.Toolbar_ButtonClick("Add");
    // Add hands over 0, which stands for a new authorisation. The save then brings the list from
    // two rows to three.
    QCOMPARE(handed, 0);
    QCOMPARE(w.TDBGrid1->rowCount(), 3);

    // Cancel the first row (b), then choose a for checkout.
    w.TDBGrid1->setCurrentRow(0);
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Toolbar_ButtonClick("Cancel");
    QCOMPARE(boxes.last().text, QStringLiteral("已成功作废该记录！"));
    QCOMPARE(gridColumn(w.TDBGrid1, "ID").contains(QString::number(b)), false);
    w.TDBGrid1->setCurrentRow(0);
    QCOMPARE(w.TDBGrid1->cellValue("ID").toLongLong(), a);
    // No leaves the window open and the checkout globals at 0; only Yes sets both and closes with
    // Accepted.
    boxes.answer(box::vbNo);
    w.Toolbar_ButtonClick("Pay");
    QVERIFY(w.isVisible());
    QCOMPARE(HMSPayBindID, 0);
    boxes.answer(box::vbYes);
    w.Toolbar_ButtonClick("Pay");
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(HMSPayBindID, a);
    QCOMPARE(HMSPayAcID, 5);
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestAuthorisationWindows)
#include "tst_authorisation_windows.moc"
