// The cashier's login: good and failed logins, the command line, the own
// password, and the start-up sequence around the login window.
#include "AsACashier.h"
#include "CardReader.h"
#include "LoginFixture.h"
#include "ScriptedBoxes.h"
#include "TestVenue.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/Login.h"
#include "app/windows/Startup.h"
#include "app/windows/frmOwnPwd.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Dialect.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QScopeGuard>
#include <atomic>
#include <thread>

using namespace loginfixture;

class TestLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useTemporarySettings(settingsDir_); }
    void init();
    void cleanup();

    void goodLogin_data() { ENGINE_DATA(); }
    void goodLogin();
    void threeFailures_data();
    void threeFailures();
    void emptyCodeDoesNotCount_data() { ENGINE_DATA(); }
    void emptyCodeDoesNotCount();
    void unrecordedLoginRefused_data() { ENGINE_DATA(); }
    void unrecordedLoginRefused();
    void olderLogsTable_data() { ENGINE_DATA(); }
    void olderLogsTable();
    void keptLogoutClosesOnlyItsLogin_data();
    void keptLogoutClosesOnlyItsLogin();
    void logoutAtTheMomentOfLeaving_data() { ENGINE_DATA(); }
    void logoutAtTheMomentOfLeaving();
    void settingsNotWrittenAreLogged_data() { ENGINE_DATA(); }
    void settingsNotWrittenAreLogged();
    void ownPasswordReplacesAdministrators_data() { ENGINE_DATA(); }
    void ownPasswordReplacesAdministrators();
    void autoLogin_data() { ENGINE_DATA(); }
    void autoLogin();
    void operatorCard_data() { ENGINE_DATA(); }
    void operatorCard();
    void parseAutoLogin_data();
    void parseAutoLogin();

    void ownPasswordScramble_data();
    void ownPasswordScramble();
    void ownPasswordDialog_data() { ENGINE_DATA(); }
    void ownPasswordDialog();
    void ownPasswordRefusals_data() { ENGINE_DATA(); }
    void ownPasswordRefusals();
    void ownPasswordNotStored_data() { ENGINE_DATA(); }
    void ownPasswordNotStored();

    void startupRunsInOrder_data() { ENGINE_DATA(); }
    void startupRunsInOrder();
    void startupExitButton_data() { ENGINE_DATA(); }
    void startupExitButton();

private:
    static int logRows() { return db::AdoConn().scalar("SELECT COUNT(*) FROM Logs").toInt(); }
    QTemporaryDir settingsDir_;
};

void TestLogin::init()
{
    CurUserCode.clear();
    CurUserName.clear();
    CurRoleID.clear();
    LoginLogID = 0;
}

void TestLogin::cleanup()
{
    EndMain();
    db::closeAdoConn();
}

void TestLogin::goodLogin()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    frmLogin w;
    QCOMPARE(w.windowTitle(), QStringLiteral("用户登录    程序版本：") + AppVersion());
    completeHandshake(w);
    // The login writes the server it used back.
    forgetSavedServer();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClicks(w.Text1[0], TestVenue::CashierCode);
    // Even the user code shows as stars.
    QCOMPARE(w.Text1[0]->displayText(), QString(TestVenue::CashierCode.size(), u'*'));
    QTest::keyClick(w.Text1[0], Qt::Key_Return);
    QVERIFY(w.Text1[1]->hasFocus());
    QTest::keyClicks(w.Text1[1], TestVenue::CashierPassword);
    QTest::keyClick(w.Text1[1], Qt::Key_Return);

    QVERIFY(w.LogOK);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(CurUserCode, TestVenue::CashierCode);
    QCOMPARE(CurUserName, TestVenue::CashierName);
    QCOMPARE(CurRoleID, QString::number(TestVenue::CashierRole));
    const SavedServer saved = LoadSavedServer();
    QCOMPARE(saved.name, QStringLiteral("127.0.0.1"));
    QCOMPARE(saved.port, QString::number(s.server.port()));

    const auto rs = db::AdoConn().query("SELECT * FROM Logs");
    QCOMPARE(rs.size(), 1);
    const db::Row& row = rs.first();
    QCOMPARE(row.text("UserCode"), TestVenue::CashierCode);
    QCOMPARE(row.text("Operate"), QStringLiteral("收银"));
    QCOMPARE(row.text("AppVersion"), AppVersion());
    QCOMPARE(row.text("CmptName"), ReadComputerName());
    QCOMPARE(row.text("LoginTime"), w.loginTimeText());
    QVERIFY(row.isNull("LogoutTime"));
    QCOMPARE(row.toInt("ID"), LoginLogID);

    // Unloading the hidden window at the end of the run records the logout.
    w.Form_Unload();
    QVERIFY(!db::AdoConn().scalar("SELECT LogoutTime FROM Logs").isNull());
    VERIFY_BOXES(boxes);
}

void TestLogin::threeFailures_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<QStringList>("tries"); // "code/password" each
    QTest::addColumn<QStringList>("messages");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "quote, unknown, wrong password")
            << QStringList{"10'1/1234", "999/1234", "101/4321"}
            << QStringList{"工号不存在", "无此工号, 请重新输入!", "101密码错误, 请重新输入!"};
        TestDb::newRow(e, "double quote in the password, role without the right, letter case")
            << QStringList{"101/12\"34", "301/301", "901/8888 X"}
            << QStringList{"工号不存在", "你无权限进入本系统", "901密码错误, 请重新输入!"};
    }
}

void TestLogin::threeFailures()
{
    QFETCH(QStringList, tries);
    QFETCH(QStringList, messages);
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    frmLogin w;
    completeHandshake(w);
    for (int i = 0; i < 4; ++i) boxes.answer(box::vbOK);
    for (const QString& attempt : tries) {
        QVERIFY(!w.ProgramEnded);
        w.Text1[0]->setText(attempt.section(u'/', 0, 0));
        w.Text1[1]->setText(attempt.section(u'/', 1));
        w.cmdOK_Click();
        if (attempt == tries.first()) {
            // A new handshake does not give the tries back. (An empty code
            // box keeps the reply from submitting the login again.)
            w.Text1[0]->clear();
            w.CMconnect_Click();
            QTRY_COMPARE_WITH_TIMEOUT(w.Winsock1->state(), QAbstractSocket::ConnectedState, kLoadedWaitMs);
            w.TimerCheck_Timer();
            QTRY_VERIFY_WITH_TIMEOUT(w.cmdOK->isEnabled(), kLoadedWaitMs);
            QCOMPARE(w.loginTries(), 1);
        }
    }
    QCOMPARE(boxes.texts().mid(0, 3), messages);
    QCOMPARE(boxes.last().text, QStringLiteral("工号或密码输错三次, 你无权使用本系统!"));
    QCOMPARE(boxes.last().title, QStringLiteral("Login"));
    QVERIFY(w.ProgramEnded);
    QVERIFY(!w.LogOK);
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(logRows(), 0);
    // Nothing is recorded when the window goes either.
    w.Form_Unload();
    QCOMPARE(logRows(), 0);
    VERIFY_BOXES(boxes);
}

void TestLogin::emptyCodeDoesNotCount()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    frmLogin w;
    completeHandshake(w);
    boxes.answer(box::vbOK).answer(box::vbOK);
    w.Text1[1]->setText(QStringLiteral("whatever"));
    w.cmdOK_Click();
    w.CheckLogin();
    QCOMPARE(w.loginTries(), 0);
    w.Text1[0]->setText(QStringLiteral("999"));
    w.cmdOK_Click();
    w.cmdOK_Click();
    QCOMPARE(w.loginTries(), 2);
    w.Text1[0]->setText(TestVenue::CashierCode);
    w.Text1[1]->setText(TestVenue::CashierPassword);
    w.cmdOK_Click();
    QVERIFY(w.LogOK);
    QVERIFY(!w.ProgramEnded);
    VERIFY_BOXES(boxes);
}

void TestLogin::unrecordedLoginRefused()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    refuseLogins(t.db(), TestVenue::CashierCode);
    StandIn s(t);
    ScriptedBoxes boxes;
    frmLogin w;
    completeHandshake(w);
    forgetSavedServer();
    w.Text1[0]->setText(TestVenue::CashierCode);
    w.Text1[1]->setText(TestVenue::CashierPassword);
    boxes.answer(box::vbOK);
    w.cmdOK_Click();
    QCOMPARE(boxes.texts().size(), 1);
    const QString said = QStringLiteral("登录时出现错误！原因：\n");
    QVERIFY2(boxes.last().text.startsWith(said) && boxes.last().text.size() > said.size(), qPrintable(boxes.last().text));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QVERIFY(!w.LogOK);
    QVERIFY(!w.ProgramEnded);
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(w.loginTries(), 0);
    QCOMPARE(logRows(), 0);
    QCOMPARE(LoadSavedServer().name, QString());
    // Nothing to close at the end of the run either.
    QCOMPARE(w.loginTimeText(), QString());

    // Once the row can be written, the same window logs the cashier in.
    allowLogins(t.db());
    w.cmdOK_Click();
    QVERIFY(w.LogOK);
    QCOMPARE(logRows(), 1);
    QCOMPARE(LoadSavedServer().name, QStringLiteral("127.0.0.1"));
    w.Form_Unload();
    QVERIFY(!db::AdoConn().scalar("SELECT LogoutTime FROM Logs WHERE ID = ?", {LoginLogID}).isNull());
    VERIFY_BOXES(boxes);
}

void TestLogin::olderLogsTable()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    // Logs as an older back office made it: no ID, no AppVersion, and a
    // login of the same cashier at another workstation still open.
    const db::Dialect& d = t.db().dialect();
    t.db().exec("DROP TABLE Logs");
    t.db().exec(QStringLiteral("CREATE TABLE Logs (LoginTime %1, UserCode %2, Operate %2, CmptName %2, LogoutTime %1)")
                    .arg(d.columnType(db::ColumnType::DateTime), d.columnType(db::ColumnType::VarChar, 50)));
    t.db().exec("INSERT INTO Logs (LoginTime, UserCode, Operate, CmptName) VALUES (GETDATE(), '101', '收银', 'OTHER-PC')");
    StandIn s(t);
    ScriptedBoxes boxes;
    for (int run = 0; run < 2; ++run) {
        frmLogin w(QStringLiteral("autologin='101/1234'"));
        completeHandshake(w);
        QVERIFY(w.LogOK);
        const auto mine = db::AdoConn().query("SELECT AppVersion, LogoutTime FROM Logs WHERE CmptName <> 'OTHER-PC'");
        QCOMPARE(mine.size(), run + 1);
        for (const db::Row& row : mine) QCOMPARE(row.text("AppVersion"), AppVersion());
        w.Form_Unload();
        db::closeAdoConn();
    }
    if (t.db().engine() == db::Engine::Postgres) QVERIFY(t.db().columnExists("Logs", "ID"));
    // Each run closed its own login and nothing else.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Logs WHERE LogoutTime IS NOT NULL AND CmptName <> 'OTHER-PC'").toInt(), 2);
    QVERIFY(t.db().scalar("SELECT LogoutTime FROM Logs WHERE CmptName = 'OTHER-PC'").isNull());
    VERIFY_BOXES(boxes);
}

// A logout kept through an outage, written when the database is back: the
// database meanwhile made again from a backup or anew holds the login's
// identity in another row, which must stay as it is.
void TestLogin::keptLogoutClosesOnlyItsLogin_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("userCode");
    QTest::addColumn<int>("loginSecondsLater");
    QTest::addColumn<QString>("computer");
    QTest::addColumn<bool>("closed");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "the same login") << TestVenue::CashierCode << 0 << ReadComputerName() << true;
        TestDb::newRow(e, "another cashier") << TestVenue::SupervisorCode << 0 << ReadComputerName() << false;
        TestDb::newRow(e, "a login a second later") << TestVenue::CashierCode << 1 << ReadComputerName() << false;
        TestDb::newRow(e, "another computer") << TestVenue::CashierCode << 0 << QStringLiteral("OTHER-PC") << false;
    }
}

void TestLogin::keptLogoutClosesOnlyItsLogin()
{
    QFETCH(QString, engine);
    QFETCH(QString, userCode);
    QFETCH(int, loginSecondsLater);
    QFETCH(QString, computer);
    QFETCH(bool, closed);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    const QString loginTime = QStringLiteral("2026-03-01 09:15:00");
    CurUserCode = TestVenue::CashierCode;
    const qint64 id = RecordLogin(loginTime, CurUserCode, ReadComputerName());
    QVERIFY(id > 0);
    {
        const StationsHold hold;
        t.databaseGoes();
        RecordLogoutAtExit(id, loginTime, CurUserCode);
        QCOMPARE(LoadKeptLogouts().size(), 1);
        t.databaseReturns();
    }

    // The administrator's database, made again.
    {
        const auto admin = t.openAnother();
        admin->exec("DELETE FROM Logs");
        const QString otherTime = wsclock::format(wsclock::parse(loginTime).addSecs(loginSecondsLater));
        admin->exec("INSERT INTO Logs (ID, LoginTime, UserCode, Operate, CmptName) VALUES (?, ?, ?, '收银', ?)",
                    {id, otherTime, userCode, computer});
        admin->exec("DELETE FROM Error_Log");
    }
    // The next start: a new session, and the kept logout written as the
    // login window reaches the database.
    t.db().reopen();
    QCOMPARE(WritePendingLogouts(), closed ? 1 : 0);
    QCOMPARE(!t.db().scalar("SELECT LogoutTime FROM Logs WHERE ID = ?", {id}).isNull(), closed);
    // One not written is said in the error log.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE '%的登录已退出或已不在%'").toInt(),
             closed ? 0 : 1);
    // Written or not, it is not tried again.
    QVERIFY(LoadKeptLogouts().isEmpty());
}

// The logout written at the end of the run, while another program holds the
// database (a SQLite file's write lock, a PostgreSQL row lock) for seconds
// after the cashier's "是": it carries the moment of "是", not the one it was
// written at.
void TestLogin::logoutAtTheMomentOfLeaving()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    CurUserCode = TestVenue::CashierCode;
    const QString loginTime = wsclock::nowText();
    const qint64 id = RecordLogin(loginTime, CurUserCode, ReadComputerName());
    QVERIFY(id > 0);

    const QString before = wsclock::nowText();
    NoteLeaving();
    const QString after = wsclock::nowText();
    std::atomic<bool> holding{false};
    QString otherError;
    std::thread other([&] {
        try {
            std::unique_ptr<db::Database> b = t.openAnother();
            db::Transaction tx(*b);
            b->exec("UPDATE Logs SET Operate = Operate WHERE ID = ?", {id});
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            tx.commit();
        } catch (const std::exception& e) {
            otherError = QString::fromUtf8(e.what());
            holding = true;
        }
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QElapsedTimer waited;
    waited.start();
    RecordLogoutAtExit(id, loginTime, CurUserCode);
    const qint64 took = waited.elapsed();
    other.join();
    QVERIFY2(otherError.isEmpty(), qPrintable(otherError));
    // The write waited for the other program, seconds past "是".
    QVERIFY2(took >= 2000, qPrintable(QString::number(took)));
    const QString left = t.db().scalar("SELECT LogoutTime FROM Logs WHERE ID = ?", {id}).toString().left(19);
    QVERIFY2(before <= left && left <= after, qPrintable(before + " / " + left + " / " + after));
    QVERIFY(LoadKeptLogouts().isEmpty());
}

// The station's saved settings that the file does not take are not lost
// without a word: the error log says so.
void TestLogin::settingsNotWrittenAreLogged()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    forgetSavedServer();
    const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QorvanSQL")).fileName();
    QFile::remove(file);
    // A folder where the file should be: no user, root included, writes it.
    QVERIFY(QDir().mkpath(file));
    const auto removeFolder = qScopeGuard([&] { QDir(file).removeRecursively(); });
    SaveSavedServer(QStringLiteral("127.0.0.1"), QStringLiteral("6001"));
    const QStringList logged = TestDb::rowsOf(t.db(), "SELECT TextData FROM Error_Log");
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().startsWith(QStringLiteral("收银保存本机设置(") + file + QStringLiteral(")时出错：")),
             qPrintable(logged.first()));
}

void TestLogin::ownPasswordReplacesAdministrators()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.db().exec("UPDATE Users SET OwnerPwd = ? WHERE UserCode = ?", {OwnerPwd_Encode("Abc9"), TestVenue::CashierCode});
    StandIn s(t);
    ScriptedBoxes boxes;
    frmLogin w;
    completeHandshake(w);
    boxes.answer(box::vbOK).answer(box::vbOK);
    w.Text1[0]->setText(TestVenue::CashierCode);
    for (const char* wrong : {"1234", "abc9"}) {
        w.Text1[1]->setText(QString::fromLatin1(wrong));
        w.cmdOK_Click();
        QVERIFY(!w.LogOK);
    }
    QCOMPARE(boxes.texts(), QStringList(2, QStringLiteral("101密码错误, 请重新输入!")));
    // Blanks around the password do not matter.
    w.Text1[1]->setText(QStringLiteral("  Abc9 "));
    w.cmdOK_Click();
    QVERIFY(w.LogOK);
    VERIFY_BOXES(boxes);
}

void TestLogin::autoLogin()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    frmLogin w(QStringLiteral("-x AUTOLOGIN='901/8888'"));
    QCOMPARE(w.Text1[0]->text(), TestVenue::SupervisorCode);
    completeHandshake(w);
    // The reply submits the filled-in login without a key press.
    QVERIFY(w.LogOK);
    QCOMPARE(CurUserCode, TestVenue::SupervisorCode);
    QCOMPARE(logRows(), 1);
    VERIFY_BOXES(boxes);
}

void TestLogin::operatorCard()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.db().exec("UPDATE Users SET CardNo = 'CHIP-101' WHERE UserCode = '101'");
    t.db().exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', '是否允许刷操作员卡进入系统', '是')");
    StandIn s(t);
    ScriptedBoxes boxes;
    frmLogin w;
    completeHandshake(w);
    QVERIFY(w.UC_Login1->isPolling());
    boxes.answer(box::vbOK);
    QVERIFY(cardreader::presentCard(t.db(), ReadComputerName(), "UNKNOWN"));
    w.UC_Login1->Timer1_Timer();
    QCOMPARE(boxes.last().text, QStringLiteral("非法的操作员卡"));
    QCOMPARE(boxes.last().title, w.windowTitle());
    QCOMPARE(w.loginTries(), 0);
    QVERIFY(cardreader::presentCard(t.db(), ReadComputerName(), "CHIP-101"));
    w.UC_Login1->Timer1_Timer();
    QVERIFY(w.LogOK);
    QCOMPARE(CurUserCode, TestVenue::CashierCode);
    VERIFY_BOXES(boxes);
}

void TestLogin::parseAutoLogin_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "autologin='101/1234'" << true << "101" << "1234";
    QTest::newRow("key word in capitals, case kept") << "AutoLogin='Ab/Cd'" << true << "Ab" << "Cd";
    QTest::newRow("password with slashes") << "x autologin='101/a/b' y" << true << "101" << "a/b";
    QTest::newRow("no quotes") << "autologin=101/1234" << false << "" << "";
    QTest::newRow("no closing quote") << "autologin='101/1234" << false << "" << "";
    QTest::newRow("no slash") << "autologin='1011234'" << false << "" << "";
    QTest::newRow("empty") << "" << false << "" << "";
}

void TestLogin::parseAutoLogin()
{
    QFETCH(QString, commandLine);
    QFETCH(bool, given);
    QFETCH(QString, code);
    QFETCH(QString, password);
    const AutoLogin a = ParseAutoLogin(commandLine);
    QCOMPARE(a.given, given);
    QCOMPARE(a.userCode, code);
    QCOMPARE(a.password, password);
}

void TestLogin::ownPasswordScramble_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("survives");
    QTest::newRow("letters and digits") << "Abc123xyz9" << true;
    QTest::newRow("symbols") << "p@ss-w0rd!" << true;
    QTest::newRow("inner blank") << "ab cd" << true;
    QTest::newRow("blank at the end") << "abcd " << false;
    QTest::newRow("blank at the start") << " abcd" << false;
    QTest::newRow("Chinese") << "密码12" << false;
    QTest::newRow("encodes to a trailing blank") << "abcdef." << false;
}

void TestLogin::ownPasswordScramble()
{
    QFETCH(QString, password);
    QFETCH(bool, survives);
    const QString stored = OwnerPwd_Encode(password);
    QCOMPARE(stored.size(), TrimBlanks(password).size());
    QCOMPARE(OwnerPwd_Decode(stored) == password, survives);
    if (survives) QVERIFY(stored != password);
}

void TestLogin::ownPasswordDialog()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    ScriptedBoxes boxes;
    CurUserCode = TestVenue::CashierCode;
    frmOwnPwd d;
    QCOMPARE(d.Text1[0]->text(), TestVenue::CashierCode);
    // A password whose scrambled form holds a quote is stored all the same.
    const QString fresh = QStringLiteral("x2'5!");
    QVERIFY(OwnerPwd_Encode(fresh).contains(u'\''));
    d.Text1[1]->setText(TestVenue::CashierPassword);
    d.Text1[2]->setText(fresh);
    d.Text1[3]->setText(fresh);
    boxes.answer(box::vbOK);
    d.cmdOK_Click();
    QCOMPARE(boxes.last().text, QStringLiteral("101密码修改成功！你必须使用新的自设密码!"));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const auto user = FindAvailableUser(TestVenue::CashierCode);
    QVERIFY(user);
    QCOMPARE(ExpectedPassword(*user), fresh);

    // The old password is now the own one; two empty new boxes clear it.
    frmOwnPwd again;
    again.Text1[1]->setText(fresh);
    boxes.answer(box::vbOK);
    again.cmdOK_Click();
    QCOMPARE(db::AdoConn().scalar("SELECT OwnerPwd FROM Users WHERE UserCode = '101'").toString(), QString());
    QCOMPARE(ExpectedPassword(*FindAvailableUser(TestVenue::CashierCode)), TestVenue::CashierPassword);
    VERIFY_BOXES(boxes);
}

void TestLogin::ownPasswordRefusals()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    ScriptedBoxes boxes;
    frmOwnPwd d;
    struct Case { QString code, old, fresh, repeat, message; };
    const QList<Case> cases{
        {"777", "x", "a", "a", "该用户工号不存在"},
        {"101", "4321", "a", "a", "101原密码错误, 请重新输入!"},
        {"101", "1234", "abc", "abd", "101新密码重复校对错误, 请重新输入!"},
        {"101", " 1234 ", "密码", "密码", "本组密码加密/还原错误, 不能采用，请重新输入!"},
    };
    for (const Case& c : cases) {
        d.Text1[0]->setText(c.code);
        d.Text1[1]->setText(c.old);
        d.Text1[2]->setText(c.fresh);
        d.Text1[3]->setText(c.repeat);
        boxes.answer(box::vbOK);
        d.cmdOK_Click();
        QCOMPARE(boxes.last().text, c.message);
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }
    // The refused password's boxes are emptied.
    QCOMPARE(d.Text1[2]->text(), QString());
    QCOMPARE(d.Text1[3]->text(), QString());
    QCOMPARE(db::AdoConn().scalar("SELECT OwnerPwd FROM Users WHERE UserCode = '101'").toString(), QString());
    VERIFY_BOXES(boxes);
}

void TestLogin::ownPasswordNotStored()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    // The user's row is kept as it is, without an error (as when the back
    // office disables the user between the check and the update).
    if (t.db().engine() == db::Engine::Sqlite) {
        t.db().exec("CREATE TRIGGER keep_user BEFORE UPDATE ON Users BEGIN SELECT RAISE(IGNORE); END");
    } else {
        t.db().exec("CREATE FUNCTION keep_user() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plpgsql");
        t.db().exec("CREATE TRIGGER keep_user BEFORE UPDATE ON Users FOR EACH ROW EXECUTE FUNCTION keep_user()");
    }
    ScriptedBoxes boxes;
    CurUserCode = TestVenue::CashierCode;
    frmOwnPwd d;
    d.Text1[1]->setText(TestVenue::CashierPassword);
    d.Text1[2]->setText(QStringLiteral("new99"));
    d.Text1[3]->setText(QStringLiteral("new99"));
    boxes.answer(box::vbOK);
    d.cmdOK_Click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("101密码修改失败：该用户工号已不存在或已停用!")});
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(ExpectedPassword(*FindAvailableUser(TestVenue::CashierCode)), TestVenue::CashierPassword);

    // The same for a user disabled before the routine stores the password.
    t.db().exec("DROP TRIGGER keep_user" + QString(t.db().engine() == db::Engine::Sqlite ? "" : " ON Users"));
    t.db().exec("UPDATE Users SET Availability = 0 WHERE UserCode = ?", {TestVenue::CashierCode});
    QVERIFY(!SaveOwnPassword(TestVenue::CashierCode, OwnerPwd_Encode("new99")));
    QCOMPARE(t.db().scalar("SELECT OwnerPwd FROM Users WHERE UserCode = '101'").toString(), QString());
    VERIFY_BOXES(boxes);
}

void TestLogin::startupRunsInOrder()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    QVERIFY(!t.db().tableExists("Card_VisualRequest"));
    // The main window of the station is the later subsystems' (its own
    // tests start it); here one that notes when it was made.
    bool upgradedBefore = false, settingsBefore = true;
    SetMainWindowFactory([&] {
        upgradedBefore = db::AdoConn().tableExists("Card_VisualRequest");
        settingsBefore = !WorkDayStart.isEmpty();
        return new QMainWindow;
    });
    const auto noFactory = qScopeGuard([] { SetMainWindowFactory({}); });
    WorkDayStart.clear();
    QVERIFY(Main(QStringLiteral("autologin='101/1234'")));
    QVERIFY(LoginForm && LoginForm->LogOK && !LoginForm->isVisible());
    QCOMPARE(PCName, ReadComputerName());
    // The upgrade ran, then the main window came, then the settings.
    QVERIFY(upgradedBefore);
    QVERIFY(!settingsBefore);
    QVERIFY(MainForm && MainForm->isVisible());
    QCOMPARE(WorkDayStart, QStringLiteral("08:00:00"));
    QCOMPARE(TickSeleMode, QStringLiteral("0"));
    QVERIFY(LoginForm->TimerCom->isActive());

    EndMain();
    QVERIFY(!MainForm && !LoginForm);
    const auto rs = db::AdoConn().query("SELECT UserCode, LogoutTime FROM Logs");
    QCOMPARE(rs.size(), 1);
    QVERIFY(!rs.first().isNull("LogoutTime"));
    VERIFY_BOXES(boxes);
}

void TestLogin::startupExitButton()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    // Esc in a box goes to "退 出", and Enter presses it.
    bool active = false, onExit = false, closedByKey = false;
    QTimer::singleShot(0, [&] {
        active = QTest::qWaitForWindowActive(LoginForm);
        QTest::keyClick(LoginForm->Text1[0], Qt::Key_Escape);
        onExit = LoginForm->cmdCancel->hasFocus();
        QTest::keyClick(LoginForm->cmdCancel, Qt::Key_Return);
        closedByKey = !LoginForm->isVisible();
        if (!closedByKey) LoginForm->cmdCancel->click(); // never hang
    });
    QVERIFY(!Main(QString()));
    QVERIFY(active && onExit && closedByKey);
    QVERIFY(!MainForm);
    QVERIFY(!LoginForm->LogOK);
    QVERIFY(!t.db().tableExists("Card_VisualRequest"));
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Logs").toInt(), 0);
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
