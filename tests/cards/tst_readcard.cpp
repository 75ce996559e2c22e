// The card number reader of the card-management windows: a card read by the
// reader, typed, or identified by fingerprint is shown and confirmed into
// PassValue; what it refuses leaves the dialog as it was.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/windows/frmAffirm.h"
#include "cards/CardDialogVars.h"
#include "cards/CardNumberReader.h"
#include "cards/windows/frmReadCard.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Drives the dialog through its buttons and its reader request, against a database built anew for
// each data row, with scripted answers in place of the message and input boxes. A card reaches the
// dialog when present() answers the open request and polls it, or by a click on the typing or
// fingerprint button; the tests then read the labels back through shown(). Leaving the dialog is
// judged by PassValue and by the rows it leaves in its request tables. PassValue, the fingerprint
// result and the registered windows are global and outlive a test, so tests set what they depend
// on and cleanup() withdraws the fingerprint window.
class TestReadCard : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void sources_data();
    void sources();
    void readerAnswers_data() { ENGINE_DATA(); }
    void readerAnswers();
    void typedRefusals_data();
    void typedRefusals();
    void supervisor_data() { ENGINE_DATA(); }
    void supervisor();
    void leaving_data() { ENGINE_DATA(); }
    void leaving();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
};

namespace {

// Card 8001 (balance 500, gift 50, points 12) and card 8002.
void addCards(db::Database& db)
{
    cardvenue::addCardType(db, "01", "金卡");
    cardvenue::addCard(db, "8001", "01", "500", "50", {{"JiFen", "12"}});
    // Gift money and points are not given for 8002; readerAnswers() expects both to show as "0".
    cardvenue::addCard(db, "8002", "01", "80.5");
}

// The label texts in order: card number, balance, gift money, points. Card 8001 gives 8001, 500,
// 50, 12; with no card shown all four are empty.
QStringList shown(const frmReadCard& w)
{
    QStringList s;
    for (QLabel* l : w.Label3) s << l->text();
    return s;
}

// The card reader program presents a chip at this workstation.
void present(db::Database& db, frmReadCard& w, const QString& chip)
{
    // The request ID is read from the timer at each call, because the dialog can replace its
    // request, as supervisor() shows; an old ID would match no row and the chip would go
    // unnoticed.
    db.exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?",
            {chip, w.Timer1->requestId()});
    // Polling by hand handles the answer before present() returns, so callers can compare the
    // labels at once without waiting for the timer.
    w.Timer1->Poll();
}

void allowTyping(const QString& roles)
{
    // No database is passed, so the test must have shared its own as the program's connection
    // before it calls this.
    SaveSystemSetup(cards::InputCardRolesMain, cards::InputCardRolesSub, roles);
}

} // namespace

void TestReadCard::cleanup()
{
    // Runs after each data row. An empty handler takes back the opener that sources() installs;
    // left in place, it would make the fingerprint button visible in readerAnswers() and keep
    // leaving() from getting its "not open yet" message.
    mainwin::RegisterTaskWindow(QStringLiteral("frmFinger"), {});
}

void TestReadCard::sources_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("source");
    // newRow() supplies the engine value, so only the source is appended here; each engine gets
    // three rows.
    for (const QString& e : TestDb::engines())
        for (const char* s : {"reader", "typed", "fingerprint"}) TestDb::newRow(e, s) << QString::fromLatin1(s);
}

void TestReadCard::sources()
{
    QFETCH(QString, engine);
    QFETCH(QString, source);
    TestDb t(engine);
    PricedVenue v(t.share());
    addCards(t.db());
    // The list holds the cashier's own role, so the typed number needs no supervisor.
    allowTyping(QStringLiteral("%1").arg(TestVenue::CashierRole));
    t.db().exec("INSERT INTO FingerInfo (ItemType, ItemValue, FingerStr) VALUES ('Card', '8001', 'tpl')");
    // Stands in for the fingerprint dialog: it checks the mode and item type the reader set before
    // opening it, then leaves a card number where the reader picks it up. It is registered before
    // the dialog is made, since the button stays hidden without it. A failed QCOMPARE here returns
    // from the lambda only, not from the test.
    mainwin::RegisterTaskWindow(QStringLiteral("frmFinger"), [] {
        QCOMPARE(cards::FingerMode(), 0);
        QCOMPARE(cards::FingerItemType(), QStringLiteral("Card"));
        cards::FingerResult() = QStringLiteral("8001");
    });
    ScriptedBoxes boxes;
    // Otherwise a number left by an earlier row could satisfy the check after confirming.
    PassValue.clear();
    frmReadCard w;
    w.show();
    QVERIFY(w.CmdFinger->isVisible());
    QCOMPARE(shown(w), QStringList({"", "", "", ""}));

    if (source == "reader") {
        present(t.db(), w, "CHIP-8001");
    } else if (source == "typed") {
        // Queued before the click, because the input box opens and is answered inside click().
        boxes.answerText("8001");
        w.CmdInputCard->click();
        QCOMPARE(boxes.last().text, QStringLiteral("请输入会员卡号："));
        QCOMPARE(boxes.last().title, w.windowTitle());
    } else {
        w.CmdFinger->click();
    }
    QCOMPARE(shown(w), QStringList({"8001", "500", "50", "12"}));
    w.Command1[0]->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(PassValue, QStringLiteral("8001"));
    VERIFY_BOXES(boxes);
}

void TestReadCard::readerAnswers()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addCards(t.db());
    ScriptedBoxes boxes;
    frmReadCard w;
    w.show();
    QVERIFY(w.CmdFinger->isHidden());
    // Opening the dialog leaves one open request for the reader program and one row in
    // Card_VisualRequest; leaving() checks what remains of both afterwards.
    const db::RecordSet req = t.db().query("SELECT RequestType, Computer_Name FROM Request_Affirm");
    QCOMPARE(req.size(), 1);
    QCOMPARE(req.first().text("RequestType"), QStringLiteral("查询"));
    QCOMPARE(req.first().text("Computer_Name"), ReadComputerName());
    const db::RecordSet vis = t.db().query("SELECT SendType, SendValue, ComputerName FROM Card_VisualRequest");
    QCOMPARE(vis.size(), 1);
    QCOMPARE(vis.first().text("SendType"), QStringLiteral("读卡"));
    QCOMPARE(vis.first().text("SendValue"), QString());
    QCOMPARE(vis.first().text("ComputerName"), PCName);
    QVERIFY(w.Timer1->isPolling());

    // Two cards one after the other: the second replaces the first, and the
    // request is ready again after each.
    present(t.db(), w, "CHIP-8001");
    QCOMPARE(shown(w).first(), QStringLiteral("8001"));
    // A Null ReturnTime marks the request as open. Poll() has cleared the time that present()
    // wrote, so the next card can be answered.
    QVERIFY(t.db().query("SELECT ReturnTime FROM Request_Affirm").first().isNull("ReturnTime"));
    present(t.db(), w, "CHIP-8002");
    QCOMPARE(shown(w), QStringList({"8002", "80.5", "0", "0"}));

    // An empty answer is ignored and left as it is.
    present(t.db(), w, "");
    QCOMPARE(shown(w).first(), QStringLiteral("8002"));
    QVERIFY(!t.db().query("SELECT ReturnTime FROM Request_Affirm").first().isNull("ReturnTime"));

    // A chip that no card carries empties what was shown.
    boxes.answer(box::vbOK);
    // Writes over the empty answer still on the request, which also shows that an empty answer
    // does not block the next card.
    present(t.db(), w, "CHIP-9999");
    QCOMPARE(boxes.last().text, QStringLiteral("此卡不存在"));
    QCOMPARE(boxes.last().style, int(box::vbInformation));
    QCOMPARE(boxes.last().title, w.windowTitle());
    QCOMPARE(shown(w), QStringList({"", "", "", ""}));
    QVERIFY(w.isVisible());
    // A value set beforehand shows that confirming with no card on display writes an empty string
    // instead of leaving PassValue alone.
    PassValue = QStringLiteral("stale");
    w.Command1[0]->click();
    QCOMPARE(PassValue, QString());
    VERIFY_BOXES(boxes);
}

void TestReadCard::typedRefusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("typed"); // "" when no input box is expected
    QTest::addColumn<QString>("message");
    const QString notAllowed = QStringLiteral("本系统设置不允许使用手工录入贵宾卡号");
    const QString illegal = QStringLiteral("非法会员卡!");
    for (const QString& e : TestDb::engines()) {
        // With an empty or blank role list the refusal comes before any input box, so nothing is
        // typed in these two rows.
        TestDb::newRow(e, "no role list") << "" << "" << notAllowed;
        TestDb::newRow(e, "blanks only") << "   " << "" << notAllowed;
        TestDb::newRow(e, "single quote") << "1" << "80'01" << illegal;
        TestDb::newRow(e, "double quote") << "1" << "80\"01" << illegal;
        TestDb::newRow(e, "question mark") << "1" << "800?" << illegal;
        TestDb::newRow(e, "percent") << "1" << "8%" << illegal;
        // The number is looked up untrimmed, so " 8001" does not find card 8001.
        TestDb::newRow(e, "leading blank") << "1" << " 8001" << "此卡不存在";
        TestDb::newRow(e, "unknown number") << "1" << "8003" << "此卡不存在";
        // Blanks alone count as no entry: no message follows and no look-up is made.
        TestDb::newRow(e, "blanks typed") << "1" << "  " << "";
    }
}

void TestReadCard::typedRefusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, roles);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    TestDb t(engine);
    PricedVenue v(t.share());
    addCards(t.db());
    allowTyping(roles);
    ScriptedBoxes boxes;
    frmReadCard w;
    w.show();
    // A card is on display first, so that a refusal that keeps it can be told from a failed
    // look-up that empties it.
    present(t.db(), w, "CHIP-8002");
    if (!roles.trimmed().isEmpty()) boxes.answerText(typed);
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    w.CmdInputCard->click();
    // When no message is expected, the last box is still the input box itself.
    QCOMPARE(boxes.last().text, message.isEmpty() ? QStringLiteral("请输入会员卡号：") : message);
    // Refused before the look-up: the card shown stays; not found: emptied.
    const bool lookedUp = message == QStringLiteral("此卡不存在");
    // For example, "8%" is refused as illegal and 8002 stays, while "8003" is looked up, not
    // found, and leaves an empty label.
    QCOMPARE(shown(w).first(), lookedUp ? QString() : QStringLiteral("8002"));
    QVERIFY(w.isVisible());
    VERIFY_BOXES(boxes);
}

void TestReadCard::supervisor()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addCards(t.db());
    allowTyping(QStringLiteral("%1").arg(TestVenue::SupervisorRole)); // not the cashier's
    ScriptedBoxes boxes;
    frmReadCard w;
    w.show();
    // The supervisor dialog is modal and holds up click() until it closes, so its input is queued
    // beforehand on a zero timer that fires in the dialog's own event loop. Call this before the
    // click. An empty code means closing the dialog without an entry.
    auto supervisorTypes = [](const QString& code, const QString& password) {
        QTimer::singleShot(0, [=] {
            auto* d = qobject_cast<frmAffirm*>(QApplication::activeModalWidget());
            QVERIFY(d);
            if (code.isEmpty()) {
                d->close();
                return;
            }
            d->Text1[0]->setText(code);
            d->Text1[1]->setText(password);
            d->CmdOK->click();
        });
    };

    // A supervisor whose role is in the list lets the number through, and
    // the reader's request is made again after the supervisor dialog.
    const qint64 firstRequest = w.Timer1->requestId();
    boxes.answerText("8001");
    supervisorTypes(TestVenue::SupervisorCode, TestVenue::SupervisorPassword);
    w.CmdInputCard->click();
    QCOMPARE(shown(w).first(), QStringLiteral("8001"));
    QVERIFY(w.Timer1->requestId() != firstRequest);
    // The new request takes the place of the first one: a single row remains, and it carries the
    // ID the timer now polls.
    const db::RecordSet req = t.db().query("SELECT ID, RequestType FROM Request_Affirm");
    QCOMPARE(req.size(), 1);
    QCOMPARE(req.first().toInt("ID"), w.Timer1->requestId());
    QCOMPARE(req.first().text("RequestType"), QStringLiteral("查询"));
    present(t.db(), w, "CHIP-8002");
    QCOMPARE(shown(w).first(), QStringLiteral("8002"));

    // One whose role is not: refused, the card shown stays.
    boxes.answerText("8001").answer(box::vbOK);
    supervisorTypes(TestVenue::WaiterCode, TestVenue::WaiterPassword);
    w.CmdInputCard->click();
    QCOMPARE(boxes.last().text, QStringLiteral("你无确认的权限"));
    QCOMPARE(shown(w).first(), QStringLiteral("8002"));

    // The supervisor dialog closed: nothing said, nothing changed.
    boxes.answerText("8001");
    supervisorTypes({}, {});
    w.CmdInputCard->click();
    // The last box being the number prompt shows that the number is asked for before the
    // supervisor is.
    QCOMPARE(boxes.last().text, QStringLiteral("请输入会员卡号："));
    QCOMPARE(shown(w).first(), QStringLiteral("8002"));
    VERIFY_BOXES(boxes);
}

void TestReadCard::leaving()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addCards(t.db());
    ScriptedBoxes boxes;
    {
        frmReadCard w;
        w.show();
        present(t.db(), w, "CHIP-8001");
        w.Command1[1]->click();
        // Cancel empties PassValue even though a card is shown, unlike the close box below.
        QCOMPARE(PassValue, QString());
    }
    // Checked after the inner block, once the dialog is destroyed: its Card_VisualRequest row is
    // gone, but the Request_Affirm row stays.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Card_VisualRequest").toInt(), 0);
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Request_Affirm").toInt(), 1);
    {
        // The close box leaves PassValue as the caller set it.
        PassValue = QStringLiteral("as set");
        frmReadCard w;
        w.show();
        present(t.db(), w, "CHIP-8001");
        w.close();
        QCOMPARE(PassValue, QStringLiteral("as set"));
    }
    {
        // Without a fingerprint dialog nothing is identified, whatever an
        // earlier identification left behind.
        t.db().exec("INSERT INTO FingerInfo (ItemType, ItemValue, FingerStr) VALUES ('Card', '8001', 'tpl')");
        // 8002 is an existing card, so it would appear in the labels if the leftover result were
        // used.
        cards::FingerResult() = QStringLiteral("8002");
        frmReadCard w;
        w.show();
        boxes.answer(box::vbOK);
        // click() works on a hidden button as long as it is enabled, so the handler runs although
        // no fingerprint window is registered.
        w.CmdFinger->click();
        QCOMPARE(boxes.last().text, mainwin::NotOpenYet);
        QCOMPARE(shown(w).first(), QString());
    }
    VERIFY_BOXES(boxes);
}

void TestReadCard::enterPressesFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("button"); // 0: 确 认, 1: 取 消
    QTest::newRow("Return on 确 认") << int(Qt::Key_Return) << int(Qt::NoModifier) << 0;
    // Qt reports the keypad's Enter as a key code of its own with the keypad modifier, so it needs
    // its own row beside Return.
    QTest::newRow("keypad Enter on 确 认") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0;
    QTest::newRow("Return on 取 消") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
}

// Return and keypad Enter press the focused button, as in every window:
// 确 认 takes the card shown, 取 消 none.
void TestReadCard::enterPressesFocusedButton()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, button);
    TestDb t(QStringLiteral("sqlite"));
    PricedVenue v(t.share());
    addCards(t.db());
    ScriptedBoxes boxes;
    // Lets the cancel row prove that PassValue was emptied, not merely never set.
    PassValue = QStringLiteral("as set");
    frmReadCard w;
    w.show();
    present(t.db(), w, "CHIP-8001");
    w.Command1[button]->setFocus();
    // focusWidget() names the child that last took focus within this window, even if the window is
    // not active; the key below is sent to that child.
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Command1[button]));
    QTest::keyClick(w.focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(button == 0 ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(PassValue, button == 0 ? QStringLiteral("8001") : QString());
    VERIFY_BOXES(boxes);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestReadCard)
#include "tst_readcard.moc"
