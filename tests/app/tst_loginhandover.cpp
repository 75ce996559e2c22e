// The shift handover: the station stays locked until a user logs in; another
// cashier's login closes the outgoing login and writes the incoming one.
#include "AsACashier.h"
#include "CardReader.h"
#include "LoginFixture.h"
#include "ScriptedBoxes.h"
#include "TestVenue.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/Login.h"
#include "app/windows/frmOver.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/db/Dialect.h"

#include <QPushButton>

using namespace loginfixture;

// Drives the lock window frmOver through a change of cashier and checks that the window, the
// globals of the user at work and the Logs rows agree afterwards. A test first puts cashier 101 at
// work, through the login window or by hand, then enters a code and password or presents an
// operator card. Answers to message boxes are scripted before the step that raises them. The
// globals outlive a single test, so each test sets up the outgoing cashier again before it opens
// the lock window.
class TestLoginHandover : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so settings saved by a test go to a directory that is
    // removed with this object.
    void initTestCase() { useTemporarySettings(settingsDir_); }
    // Qt Test calls this after each data row too, so the connection shared for one engine is not
    // carried into the next.
    void cleanup() { db::closeAdoConn(); }

    void toAnotherCashier_data() { ENGINE_DATA(); }
    void toAnotherCashier();
    void sameCashierUnlocks_data() { ENGINE_DATA(); }
    void sameCashierUnlocks();
    void byOperatorCard_data() { ENGINE_DATA(); }
    void byOperatorCard();
    void refusalsKeepItLocked_data() { ENGINE_DATA(); }
    void refusalsKeepItLocked();
    void loggedInElsewhere_data();
    void loggedInElsewhere();
    void databaseErrorChangesNothing_data() { ENGINE_DATA(); }
    void databaseErrorChangesNothing();
    void leavingInAnOutageClosesTheIncomingLogin_data();
    void leavingInAnOutageClosesTheIncomingLogin();

private:
    // The cashier logged in at this computer, as the login leaves it.
    static void cashierAtWork(TestDb& t);
    static QString rowsOf(db::Database& d);
    QTemporaryDir settingsDir_;
};

// RecordLogin and GetServerTime take no database argument, so share() has to come first. The ID of
// the new row is kept in LoginLogID, the global that is later passed on for the logout at exit.
void TestLoginHandover::cashierAtWork(TestDb& t)
{
    t.share();
    CurUserCode = TestVenue::CashierCode;
    CurUserName = TestVenue::CashierName;
    CurRoleID = QString::number(TestVenue::CashierRole);
    LoginLogID = RecordLogin(GetServerTime(), CurUserCode, ReadComputerName());
}

// "user:open|closed" of every Logs row, in order.
QString TestLoginHandover::rowsOf(db::Database& d)
{
    QStringList out;
    // Sorting by ID puts the earlier login first, so "101:closed 901:open" reads as one cashier
    // out and the next one in. The table must have an ID column for this.
    for (const db::Row& r : d.query("SELECT UserCode, LogoutTime FROM Logs ORDER BY ID"))
        out << r.text("UserCode") + (r.isNull("LogoutTime") ? ":open" : ":closed");
    return out.join(u' ');
}

void TestLoginHandover::toAnotherCashier()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    // This test starts with a real login, as 101 with password 1234, so that the same login window
    // can be unloaded at the end.
    frmLogin login(QStringLiteral("autologin='101/1234'"));
    completeHandshake(login);
    QVERIFY(login.LogOK);
    frmOver over;
    over.show();
    QCOMPARE(over.windowTitle(), QStringLiteral("收银交接班----王丽娟锁定"));
    // The fields are typed into and the button is clicked here, which also covers the input path.
    // Other tests set the text and call CmdOK_Click directly.
    QTest::keyClicks(over.Text1[0], TestVenue::SupervisorCode);
    QTest::keyClicks(over.Text1[1], TestVenue::SupervisorPassword);
    boxes.answer(box::vbOK);
    over.CmdOK->click();

    QVERIFY(!over.isVisible());
    // A closed window alone does not tell a handover from a plain unlock by the same cashier;
    // handedOver() does.
    QVERIFY(over.handedOver());
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("陈志强,您好！您现在可以上班了。上班时间：")));
    QCOMPARE(boxes.last().title, QStringLiteral("提示"));
    QCOMPARE(CurUserCode, TestVenue::SupervisorCode);
    QCOMPARE(CurUserName, TestVenue::SupervisorName);
    QCOMPARE(CurRoleID, QString::number(TestVenue::SupervisorRole));

    db::Database& d = db::AdoConn();
    QCOMPARE(rowsOf(d), QStringLiteral("101:closed 901:open"));
    const db::Row incoming = d.query("SELECT * FROM Logs WHERE UserCode = '901'").first();
    // LoginLogID must have moved to the new row, or a later logout would be aimed at the login
    // that is already closed.
    QCOMPARE(incoming.toInt("ID"), LoginLogID);
    QCOMPARE(incoming.text("Operate"), QStringLiteral("收银"));
    QCOMPARE(incoming.text("CmptName"), ReadComputerName());
    QCOMPARE(incoming.text("AppVersion"), AppVersion());

    // At the end of the run the logout goes to the cashier now at work.
    login.Form_Unload();
    QCOMPARE(rowsOf(d), QStringLiteral("101:closed 901:closed"));
    VERIFY_BOXES(boxes);
}

void TestLoginHandover::sameCashierUnlocks()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    cashierAtWork(t);
    ScriptedBoxes boxes;
    frmOver over;
    over.show();
    over.Text1[0]->setText(TestVenue::CashierCode);
    over.Text1[1]->setText(TestVenue::CashierPassword);
    // No answer is scripted, because the cashier already at work is let back in without a welcome.
    over.CmdOK_Click();
    QVERIFY(!over.isVisible());
    QVERIFY(!over.handedOver());
    // The single open row shows that unlocking neither closes the login nor writes a second one.
    QCOMPARE(rowsOf(t.db()), QStringLiteral("101:open"));
    VERIFY_BOXES(boxes);
}

void TestLoginHandover::byOperatorCard()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    cashierAtWork(t);
    t.db().exec("UPDATE Users SET CardNo = 'CHIP-901' WHERE UserCode = '901'");
    ScriptedBoxes boxes;
    // Only when the setting allows operator cards.
    QVERIFY(!frmOver().UC_Login1->isPolling());
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("是否允许刷操作员卡进入系统"), QStringLiteral("是"));
    // The window checked above lived only for that one statement. This one is made after the
    // setting was saved, and it takes both cards.
    frmOver over;
    over.show();
    QVERIFY(over.UC_Login1->isPolling());
    const QString pc = ReadComputerName();
    // The answers are used in order: the first for the refused card, the second for the welcome.
    boxes.answer(box::vbOK).answer(box::vbOK);
    QVERIFY(cardreader::presentCard(t.db(), pc, "NOBODY", "登录系统"));
    over.UC_Login1->Timer1_Timer();
    QCOMPARE(boxes.last().text, QStringLiteral("非法的操作员卡"));
    QCOMPARE(boxes.last().title, over.windowTitle());
    QVERIFY(over.isVisible());
    // The refused card left the window open and its request in place, so the second card is
    // presented without starting a new one.
    QVERIFY(cardreader::presentCard(t.db(), pc, "CHIP-901", "登录系统"));
    over.UC_Login1->Timer1_Timer();
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("陈志强,您好！")));
    QVERIFY(!over.isVisible());
    // After the handover the control must stop polling, or a hidden window could still take cards
    // meant for another.
    QVERIFY(!over.UC_Login1->isPolling());
    QCOMPARE(CurUserCode, TestVenue::SupervisorCode);
    QCOMPARE(rowsOf(t.db()), QStringLiteral("101:closed 901:open"));
    VERIFY_BOXES(boxes);
}

void TestLoginHandover::refusalsKeepItLocked()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    cashierAtWork(t);
    ScriptedBoxes boxes;
    frmOver over;
    over.show();
    boxes.answer(box::vbOK).answer(box::vbOK).answer(box::vbOK);
    // One try for each refusal: 999 is no user, 901 comes with the wrong password, and 301 passes
    // the password check but has no right to the cashier system.
    const QStringList tries{"999/1", "901/1234", "301/301"};
    for (const QString& attempt : tries) {
        over.Text1[0]->setText(attempt.section(u'/', 0, 0));
        // Without an end index, section takes everything after the first slash: "901/1234" gives
        // 901 above and 1234 here.
        over.Text1[1]->setText(attempt.section(u'/', 1));
        over.CmdOK_Click();
    }
    QCOMPARE(boxes.texts(), (QStringList{"无此工号, 请重新输入!", "901密码错误, 请重新输入!", "你无权进入收银系统"}));
    // Neither Esc nor the close box unlocks it.
    QTest::keyClick(&over, Qt::Key_Escape);
    over.close();
    QVERIFY(over.isVisible());
    QVERIFY(!over.mayClose());
    QCOMPARE(CurUserCode, TestVenue::CashierCode);
    QCOMPARE(rowsOf(t.db()), QStringLiteral("101:open"));
    over.CmdCancel_Click();
    QCOMPARE(over.Text1[0]->text(), QString());
    VERIFY_BOXES(boxes);
}

void TestLoginHandover::loggedInElsewhere_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<int>("hoursAgo");
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<bool>("asked");
    // The question is expected for a login of 2 hours ago on another computer, but not for one of
    // 11 hours ago. The limit lies somewhere between, and these rows do not pin it down. On the
    // same computer no question comes even after 2 hours.
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "another computer, 2 hours ago") << 2 << true << true;
        TestDb::newRow(e, "another computer, 11 hours ago") << 11 << true << false;
        TestDb::newRow(e, "this computer") << 2 << false << false;
    }
}

void TestLoginHandover::loggedInElsewhere()
{
    QFETCH(int, hoursAgo);
    QFETCH(bool, elsewhere);
    QFETCH(bool, asked);
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    const QString pc = ReadComputerName();
    const QString other = elsewhere ? QStringLiteral("OTHER-PC") : pc;
    // Inserted before cashierAtWork, so this row gets the lower ID and stands first in rowsOf. The
    // time is counted back from the database's own clock: 2 becomes an offset of -2 hours.
    t.db().exec("INSERT INTO Logs (LoginTime, UserCode, Operate, CmptName) VALUES (DATEADD('hour', ?, GETDATE()), '901', '收银', ?)",
                {-hoursAgo, other});
    cashierAtWork(t);
    ScriptedBoxes boxes;
    frmOver over;
    over.show();
    over.Text1[0]->setText(TestVenue::SupervisorCode);
    over.Text1[1]->setText(TestVenue::SupervisorPassword);
    if (asked) {
        // No: nothing changes, the station stays locked.
        boxes.answer(box::vbNo);
        over.CmdOK_Click();
        // The question quotes the login time, so the expected text is built from the stored value
        // and not from a time worked out here.
        const QString since = t.db().scalar("SELECT LoginTime FROM Logs WHERE CmptName = 'OTHER-PC'").toString();
        QCOMPARE(boxes.last().text, QStringLiteral("工号901用户于") + since
                                        + QStringLiteral("在OTHER-PC机上登录系统，且尚未退出！ 你还要继续登录本系统吗？"));
        QCOMPARE(boxes.last().buttonSetOf(), int(box::vbYesNo));
        QCOMPARE(boxes.last().defaultButton(), 0);
        QVERIFY(over.isVisible());
        QCOMPARE(CurUserCode, TestVenue::CashierCode);
        QCOMPARE(rowsOf(t.db()), QStringLiteral("901:open 101:open"));
        // The old login is still open, so the second try meets the same question again. Yes
        // answers it, and the next scripted answer closes the welcome.
        boxes.answer(box::vbYes);
    }
    boxes.answer(box::vbOK); // the welcome
    // Code and password are not entered again, so answering No must have left both fields filled.
    over.CmdOK_Click();
    QVERIFY(!over.isVisible());
    QCOMPARE(CurUserCode, TestVenue::SupervisorCode);
    // The handover closes only the login of 101. The earlier login of 901 stays open, even after
    // the question was answered with Yes.
    QCOMPARE(rowsOf(t.db()), QStringLiteral("901:open 101:closed 901:open"));
    VERIFY_BOXES(boxes);
}

void TestLoginHandover::databaseErrorChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    // The incoming login cannot be written.
    refuseLogins(t.db(), TestVenue::SupervisorCode);
    // Only logins of 901 are refused, so the login of 101 can still be written here.
    cashierAtWork(t);
    ScriptedBoxes boxes;
    frmOver over;
    over.show();
    over.Text1[0]->setText(TestVenue::SupervisorCode);
    over.Text1[1]->setText(TestVenue::SupervisorPassword);
    boxes.answer(box::vbOK);
    over.CmdOK_Click();
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("交接班时出现错误！原因：\n")));
    // The text must be longer than its heading, which shows that a reason follows it.
    QVERIFY(boxes.last().text.size() > QStringLiteral("交接班时出现错误！原因：\n").size());
    QVERIFY(over.isVisible());
    QVERIFY(!over.mayClose());
    // The global must still name the outgoing cashier, since a failed write may not leave the
    // program under a user who has no login row.
    QCOMPARE(CurUserCode, TestVenue::CashierCode);
    // The outgoing login is still open: its closing went back with the rest.
    QCOMPARE(rowsOf(t.db()), QStringLiteral("101:open"));
    VERIFY_BOXES(boxes);
}

// After a handover the cashier leaves while the database is away: the kept
// logout closes the incoming cashier's login when the database is back, on a
// Logs table with an identity and on an older one without (PostgreSQL: rows
// found by login time and user; SQLite: by the table's own row identity).
void TestLoginHandover::leavingInAnOutageClosesTheIncomingLogin_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<bool>("older");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "Logs with ID") << false;
        TestDb::newRow(e, "older Logs") << true;
    }
}

void TestLoginHandover::leavingInAnOutageClosesTheIncomingLogin()
{
    QFETCH(QString, engine);
    QFETCH(bool, older);
    TestDb t(engine);
    TestVenue v(t.db());
    if (older) {
        // The dialect supplies the column type names, so one CREATE TABLE text serves every
        // engine.
        const db::Dialect& d = t.db().dialect();
        t.db().exec("DROP TABLE Logs");
        // Without the identity that a login adds where it can.
        t.db().exec(QStringLiteral("CREATE TABLE Logs (LoginTime %1, UserCode %2, Operate %2, CmptName %2, "
                                   "LogoutTime %1, AppVersion %2)")
                        .arg(d.columnType(db::ColumnType::DateTime), d.columnType(db::ColumnType::VarChar, 50)));
        // cashierAtWork is not used in this branch: it records a login, and that could add the
        // identity this case has to do without.
        t.share();
        // The outgoing login as an older program wrote it, an hour ago.
        CurUserCode = TestVenue::CashierCode;
        CurUserName = TestVenue::CashierName;
        CurRoleID = QString::number(TestVenue::CashierRole);
        // 19 characters are the length of yyyy-MM-dd HH:mm:ss, so a fraction of a second is cut
        // off. The same string then goes into the global and the row, and the two match exactly.
        LoginLogTime = t.db().scalar("SELECT DATEADD('hour', -1, GETDATE())").toString().left(19);
        t.db().exec("INSERT INTO Logs (LoginTime, UserCode, Operate, CmptName) VALUES (?, ?, '收银', ?)",
                    {LoginLogTime, CurUserCode, ReadComputerName()});
        // There is no row ID to remember here, so the login has to be found by its time and user.
        LoginLogID = 0;
    } else {
        cashierAtWork(t);
    }
    ScriptedBoxes boxes;
    frmOver over;
    over.show();
    over.Text1[0]->setText(TestVenue::SupervisorCode);
    over.Text1[1]->setText(TestVenue::SupervisorPassword);
    boxes.answer(box::vbOK);
    over.CmdOK_Click();
    QCOMPARE(CurUserCode, TestVenue::SupervisorCode);
    const QString incomingSince =
        t.db().scalar("SELECT LoginTime FROM Logs WHERE UserCode = ?", {TestVenue::SupervisorCode}).toString();
    // The global must equal the stored time to the last character, because on an older table the
    // kept logout may have nothing but time and user to find its row.
    QCOMPARE(LoginLogTime, incomingSince);

    // The end of the run, as the login window's unload makes it.
    {
        // A named object lives to the end of the block, so the hold covers the outage, the logout
        // and the return of the database.
        const StationsHold hold;
        t.databaseGoes();
        // The database is away during this call, so the logout can only be kept for later. It must
        // carry the values of the incoming cashier, which the handover put into the globals.
        RecordLogoutAtExit(LoginLogID, LoginLogTime, CurUserCode);
        t.databaseReturns();
    }
    // The next start: a new session, and the kept logout written as the
    // login window reaches the database.
    t.db().reopen();
    // One logout is pending, that of 901. The login of 101 was already closed by the handover,
    // while the database was still there.
    QCOMPARE(WritePendingLogouts(), 1);
    // Sorted by user and not by ID, because the older table was created without the ID that the
    // rowsOf of this class needs.
    QCOMPARE(TestDb::rowsOf(t.db(), "SELECT UserCode, CASE WHEN LogoutTime IS NULL THEN 'open' ELSE 'closed' END "
                                    "FROM Logs ORDER BY UserCode"),
             (QStringList{"101|closed", "901|closed"}));
    VERIFY_BOXES(boxes);
}

// Q_OBJECT stands in a source file here, so the generated .moc has to be included after the class
// for the program to link.
QTEST_MAIN(TestLoginHandover)
#include "tst_loginhandover.moc"
