// The role check and the supervisor's authorisation, by password and by
// operator card.
#include "CardReader.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/Login.h"
#include "app/UserRole.h"
#include "app/windows/frmAffirm.h"
#include "app/windows/frmOver.h"
#include "core/LoginState.h"
#include "venue/DemoVenue.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Drives CheckUserRole, the frmAffirm and frmOver dialogs and AuthoriseByRole against a newly
// filled database on each engine. A test builds a TestDb, fills it with a TestVenue and calls
// share() before the code under test, which is handed no database and so works on the shared one.
// Message boxes are answered from a queue in ScriptedBoxes, filled before the call that shows
// them. frmAffirm reports through the global AffirmUserCode: the confirmed user's code, or an
// empty string when nobody confirmed. AuthoriseByRole returns the signed-in cashier's code when
// the role fits and otherwise opens frmAffirm.
class TestLoginRoles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checkUserRole_data();
    void checkUserRole();
    void affirmByPassword_data() { ENGINE_DATA(); }
    void affirmByPassword();
    void affirmByOperatorCard_data() { ENGINE_DATA(); }
    void affirmByOperatorCard();
    void signInKeys_data();
    void signInKeys();
    void authoriseByRole_data() { ENGINE_DATA(); }
    void authoriseByRole();

private:
    // The fixture venue, plus users of role 0, 5, a missing role, and a
    // back-office role whose cashier and back-office flags are Null.
    static void addRoleUsers(db::Database& d);
};

void TestLoginRoles::addRoleUsers(db::Database& d)
{
    venue::addRole(d, 0, QStringLiteral("零"), false, false);
    venue::addRole(d, 5, QStringLiteral("五"), true, false);
    // Inserted by hand with id and name alone, so the two flags stay Null; the addRole calls above
    // set them to true or false.
    d.exec("INSERT INTO Roles (RoleId, RoleName) VALUES (6, 'null flags')");
    venue::addUser(d, "u0", "p", "零号", 0);
    venue::addUser(d, "u5", "p", "五号", 5);
    venue::addUser(d, "u6", "p", "六号", 6);
    // Role 77 gets no row in Roles, so this user's role number leads nowhere. Adding such a role
    // would turn the "role missing" case round.
    venue::addUser(d, "u77", "p", "无角色", 77);
}

void TestLoginRoles::checkUserRole_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("backOffice");
    QTest::addColumn<bool>("expected");
    struct Case { const char* name; const char* user; const char* list; bool backOffice; bool expected; };
    // A list is split at commas and blanks are dropped: " 3 , 5 ," gives 3 and 5. The empty piece
    // after the last comma is skipped, or u0 with role 0 would match it. A piece counts by its
    // leading digits, so "3a" is 3 and "a" is 0. The flag matters just for a blank list, where the
    // role's back-office right decides: 901 passes with the flag on and fails with it off.
    const Case cases[] = {
        {"in the list", "101", "1", false, true},
        {"blanks and a trailing comma: 3", "301", " 3 , 5 ,", false, true},
        {"blanks and a trailing comma: 5", "u5", " 3 , 5 ,", false, true},
        {"blanks and a trailing comma: 1", "101", " 3 , 5 ,", false, false},
        {"empty pieces never match role 0", "u0", ",, ,5", false, false},
        {"digit then letter", "301", "3a", false, true},
        {"letter alone is role 0", "u0", "a", false, true},
        {"letter alone is not role 3", "301", "a", false, false},
        {"letter case of the code", "U5", "5", false, true},
        {"no such user", "nobody", "1,2,3", true, false},
        {"role missing", "u77", "77", true, false},
        {"empty list, flag off, back office", "901", "", false, false},
        {"empty list, flag on, back office", "901", "  ", true, true},
        {"empty list, flag on, no back office", "101", "", true, false},
        {"empty list, flag on, null right", "u6", "", true, false},
        {"flag plays no part with a list", "901", "1", true, false},
    };
    // Crosses the engines with the 16 cases, so two engines give 32 rows. The values are streamed
    // in the order of the addColumn calls above.
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::addRow("%s: %s", qPrintable(e), c.name)
                << e << QString::fromUtf8(c.user) << QString::fromUtf8(c.list) << c.backOffice << c.expected;
}

void TestLoginRoles::checkUserRole()
{
    QFETCH(QString, engine);
    QFETCH(QString, user);
    QFETCH(QString, list);
    QFETCH(bool, backOffice);
    QFETCH(bool, expected);
    TestDb t(engine);
    TestVenue v(t.db());
    addRoleUsers(t.db());
    t.share();
    QCOMPARE(CheckUserRole(user, list, backOffice), expected);
}

void TestLoginRoles::affirmByPassword()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    // Gives the supervisor an own password, stored encoded. From here on it replaces the
    // administrator's password for authorisation, as the second refused try below shows.
    t.db().exec("UPDATE Users SET OwnerPwd = ? WHERE UserCode = ?", {OwnerPwd_Encode("own99"), TestVenue::SupervisorCode});
    ScriptedBoxes boxes;
    // A stale code from an earlier authorisation must not pass for a new one: the constructor has
    // to empty it, before anything is typed.
    AffirmUserCode = QStringLiteral("left over");
    frmAffirm d;
    QCOMPARE(d.windowTitle(), QStringLiteral("权限确认"));
    QCOMPARE(AffirmUserCode, QString());

    // Nothing happens without a code; a wrong code or password keeps it open.
    d.CmdOK_Click();
    // Three answers for the three refusals below: a code with the letter O for a zero, the
    // administrator's password, and the own password in capitals. The click before them shows no
    // box, or the list of texts would have a fourth entry.
    boxes.answer(box::vbOK).answer(box::vbOK).answer(box::vbOK);
    d.Text1[0]->setText(QStringLiteral("9O1"));
    d.CmdOK_Click();
    d.Text1[0]->setText(TestVenue::SupervisorCode);
    d.Text1[1]->setText(TestVenue::SupervisorPassword); // the administrator's: no longer valid
    d.CmdOK_Click();
    d.Text1[1]->setText(QStringLiteral("OWN99"));
    d.CmdOK_Click();
    QCOMPARE(boxes.texts(), (QStringList{"无此工号, 请重新输入!", "901密码错误, 请重新输入!", "901密码错误, 请重新输入!"}));
    QCOMPARE(boxes.last().title, QStringLiteral("Login"));
    QCOMPARE(AffirmUserCode, QString());
    // Rejected is also a QDialog's starting result, so this says that no refused try accepted the
    // dialog.
    QCOMPARE(d.result(), int(QDialog::Rejected));

    // Blanks around the password are dropped, while its letter case counts: " own99 " passes where
    // "OWN99" was refused.
    d.Text1[1]->setText(QStringLiteral(" own99 "));
    d.CmdOK_Click();
    QCOMPARE(AffirmUserCode, TestVenue::SupervisorCode);
    QCOMPARE(d.result(), int(QDialog::Accepted));

    // Closed without confirming: nobody.
    frmAffirm closed;
    closed.show();
    closed.CmdCancel->click();
    QCOMPARE(AffirmUserCode, QString());
    VERIFY_BOXES(boxes);
}

void TestLoginRoles::affirmByOperatorCard()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    t.db().exec("UPDATE Users SET CardNo = 'CHIP-901' WHERE UserCode = '901'");
    t.db().exec("UPDATE Users SET CardNo = 'CHIP-101', Availability = 0 WHERE UserCode = '101'");
    ScriptedBoxes boxes;
    frmAffirm d;
    // The dialog's request sits beside the window's own.
    const QString pc = ReadComputerName();
    t.db().exec("INSERT INTO Request_Affirm (RequestType, SendTime, Computer_Name) VALUES ('结帐读手牌', GETDATE(), ?)",
                {pc});
    QVERIFY(d.UC_Login1->isPolling());
    // One is the row inserted above, so the other is the request the dialog placed when it was
    // built.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Request_Affirm WHERE Computer_Name = ?", {pc}).toInt(), 2);

    boxes.answer(box::vbOK).answer(box::vbOK);
    QVERIFY(cardreader::presentCard(t.db(), pc, "NOBODY", "登录系统"));
    // The poll is called directly, so the test need not wait for the timer to fire.
    d.UC_Login1->Timer1_Timer();
    QCOMPARE(boxes.last().text, QStringLiteral("非法的操作员卡"));
    QCOMPARE(boxes.last().title, QStringLiteral("权限确认"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    // A disabled user's card yields the code; the check then refuses it.
    QVERIFY(cardreader::presentCard(t.db(), pc, "CHIP-101", "登录系统"));
    d.UC_Login1->Timer1_Timer();
    QCOMPARE(boxes.last().text, QStringLiteral("无此工号, 请重新输入!"));
    // The card fills in the code box before the user is checked, so the refused code stays there
    // to be seen.
    QCOMPARE(d.Text1[0]->text(), TestVenue::CashierCode);

    // The card was stored as CHIP-901, so card numbers match whatever their letter case. The same
    // dialog takes this third card after two refusals, which means a refusal must leave it able to
    // read on.
    QVERIFY(cardreader::presentCard(t.db(), pc, "chip-901", "登录系统"));
    d.UC_Login1->Timer1_Timer();
    QCOMPARE(AffirmUserCode, TestVenue::SupervisorCode);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    VERIFY_BOXES(boxes);
}

void TestLoginRoles::signInKeys_data()
{
    // The engine column has to come first: newRow fills it, and the flag streamed after it lands
    // in "handover".
    TestDb::addEngineColumn();
    QTest::addColumn<bool>("handover");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "authorisation") << false;
        TestDb::newRow(e, "handover") << true;
    }
}

// The keys of the supervisor's and the handover's boxes: Enter moves on to
// the confirm button, Esc to the other button; a box selects its text on
// focus. Neither key confirms anything.
void TestLoginRoles::signInKeys()
{
    QFETCH(QString, engine);
    QFETCH(bool, handover);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    ScriptedBoxes boxes;
    // Owns the dialog that take() is given. The raw pointers below lead into that dialog and are
    // good only as long as it lives.
    std::unique_ptr<QDialog> d;
    QLineEdit** boxesOf = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* other = nullptr;
    // Generic because the two dialogs are reached through members of the same names, not through a
    // shared base class.
    auto take = [&](auto* w) {
        d.reset(w);
        boxesOf = w->Text1;
        ok = w->CmdOK;
        other = w->CmdCancel;
    };
    if (handover) take(new frmOver);
    else take(new frmAffirm);
    // Filled before the dialog is shown, so that there is text to select when Enter brings the
    // focus here.
    boxesOf[1]->setText(TestVenue::SupervisorPassword);
    d->show();
    // hasFocus() is true only in the active window, so the focus checks have to wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    QVERIFY(boxesOf[0]->hasFocus());
    QTest::keyClicks(boxesOf[0], TestVenue::SupervisorCode);
    // The code box is masked as well as the password box: a code of three characters shows as
    // three asterisks.
    QCOMPARE(boxesOf[0]->displayText(), QStringLiteral("***"));
    QTest::keyClick(boxesOf[0], Qt::Key_Return);
    QVERIFY(boxesOf[1]->hasFocus());
    QTRY_COMPARE_WITH_TIMEOUT(boxesOf[1]->selectedText(), TestVenue::SupervisorPassword, kLoadedWaitMs);
    QTest::keyClick(boxesOf[1], Qt::Key_Return);
    QVERIFY(ok->hasFocus());
    boxesOf[0]->setFocus();
    QTest::keyClick(boxesOf[0], Qt::Key_Escape);
    QVERIFY(other->hasFocus());
    // A plain QDialog closes on Esc; here the key must be caught in the box and move the focus
    // instead.
    QVERIFY(d->isVisible());
    QCOMPARE(AffirmUserCode, QString());
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Logs").toInt(), 0);
    VERIFY_BOXES(boxes);
}

void TestLoginRoles::authoriseByRole()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    ScriptedBoxes boxes;
    // AuthoriseByRole asks about this user first. The cashier passes for "1,2" but not for "2",
    // which is what opens the dialog in the calls below.
    CurUserCode = TestVenue::CashierCode;
    // The cashier's own role passes without a dialog.
    QCOMPARE(AuthoriseByRole("1,2", false, "退单"), TestVenue::CashierCode);

    auto supervisorTypes = [](const QString& code, const QString& password) {
        // AuthoriseByRole blocks in the modal dialog, so the typing is scheduled beforehand and
        // runs in the dialog's own event loop. The capture is by value because supervisorTypes has
        // returned by then and its parameters may be gone.
        QTimer::singleShot(0, [=] {
            auto* d = qobject_cast<frmAffirm*>(QApplication::activeModalWidget());
            QVERIFY(d);
            d->Text1[0]->setText(code);
            d->Text1[1]->setText(password);
            d->CmdOK->click();
        });
    };
    supervisorTypes(TestVenue::SupervisorCode, TestVenue::SupervisorPassword);
    QCOMPARE(AuthoriseByRole("2", false, "退单"), TestVenue::SupervisorCode);

    // A supervisor whose role is not in the list either.
    supervisorTypes(TestVenue::WaiterCode, TestVenue::WaiterPassword);
    // Code and password are right this time, so the dialog accepts them; the box comes afterwards,
    // from the role check on the confirmed user.
    boxes.answer(box::vbOK);
    QCOMPARE(AuthoriseByRole("2", false, "退单"), QString());
    QCOMPARE(boxes.last().text, QStringLiteral("你无确认的权限"));
    QCOMPARE(boxes.last().title, QStringLiteral("退单"));

    // Closed: refused without a message.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QCOMPARE(AuthoriseByRole("2", false, "退单"), QString());
    VERIFY_BOXES(boxes);
}

// Creates a full QApplication, which the dialogs need.
QTEST_MAIN(TestLoginRoles)
#include "tst_loginroles.moc"
