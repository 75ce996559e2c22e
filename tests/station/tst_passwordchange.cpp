// The venue's administrator changes the database password under running
// tills (ALTER ROLE … PASSWORD, then ends the role's sessions). The till
// tells the cashier once, in the words of a refused login (not a network
// fault), tries to log in only after growing pauses, and once the new
// password is in the configuration server's password file it works again in
// the same process: it asks the configuration server afresh before a try
// after a refusal. A till started afresh gets the new password too.
//
// The station waits for a try to log in again a moment only, as it does for
// the cashier (StationsHold): a tick meanwhile is told the connection is
// still away, quietly.
//
// PostgreSQL only: a SQLite file has no login, nor a password to change.
#include "AsACashier.h"
#include "LoginDriver.h"
#include "PasswordRole.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "StationDriver.h"
#include "TestDb.h"
#include "app/Migrations.h"
#include "app/SavedServer.h"
#include "app/windows/StationApplication.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/MainTimers.h"
#include "mainwin/windows/frmPaySelect.h"
#include "settlement/windows/SettleCommand.h"
#include "LoadedWait.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString kRefusedWords = QStringLiteral("数据库服务器拒绝了本收银台的登录");

} // namespace

class tst_PasswordChange : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    }
    void tillWorksAgainWithoutRestart();
    void cardSharingStandInLooksUpAgain();

private:
    QTemporaryDir settingsDir_;
};

void tst_PasswordChange::tillWorksAgainWithoutRestart()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no login, nor a password to change");
    const NoPasswordOfOurOwn noPassword;
    TestDb t(QStringLiteral("pg"));
    PricedVenue v(t.db());
    auto admin = t.openAnother();
    PasswordRole role(*admin, QStringLiteral("SUPERUSER"));
    if (role.name().isEmpty()) QSKIP(qPrintable(role.why()));
    QVERIFY2(role.usable(), qPrintable(role.why()));
    db::ConnectionInfo venue = t.info();
    venue.user = role.name();
    venue.password.clear();
    role.setPassword(QStringLiteral("first-password"));

    // The configuration server's stand-in, with its own password file, as
    // on the venue's server computer.
    PasswordedProgram config;
    config.writePassword(venue, QStringLiteral("first-password"));
    const auto m = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"))
                       .match(config.start(QStringLiteral(CASHIER_CONFIGSERVER_BIN),
                                           {"--port", "0", "--pg", venue.toConninfo()}));
    QVERIFY(m.hasMatch());
    SaveSavedServer(QStringLiteral("127.0.0.1"), m.captured(1));
    // The reconnect clock is the test's own: it stands still unless moved,
    // and counts its readings.
    auto now = std::chrono::steady_clock::now();
    int clockReads = 0;
    db::setReconnectClock([&now, &clockReads] {
        ++clockReads;
        return now;
    });
    const auto restore = qScopeGuard([] {
        db::setReconnectClock({});
        db::setFreshConnectionSource({});
        db::closeAdoConn();
    });

    // The cashier logs in and works at the main window.
    ScriptedBoxes boxes;
    logInAtStart(TestVenue::CashierCode, TestVenue::CashierPassword);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(db::AdoConn().info().user, role.name());
    QVERIFY(MergeCurrency(db::AdoConn()));
    LoadSystemSet();
    settlement::RegisterSettleCommand();
    SaveSystemSetup(QStringLiteral("printsys"), QStringLiteral("print"), QStringLiteral("2"));
    std::unique_ptr<frmPaySelect> main(frmPaySelect::create());
    QVERIFY(main);
    mainwin::MainTimers& timers = main->timers();
    const QList<QTimer*> ticking{&timers.Timer1, &timers.Timer2};
    tick(ticking);
    VERIFY_BOXES(boxes);
    const StationsHold hold;
    // The timers at one moment of the clock: a tick that meets a try to log
    // in again still under way is told so without a look at the clock, and
    // the timers tick on a moment later until a tick takes the try's outcome
    // (or finds the pause before the next) and starts none: the clock moves
    // only between tries, as the station's takes them.
    const auto ticksSettled = [&] {
        const QDeadlineTimer patience(kCashiersPatience);
        for (;;) {
            const int reads = clockReads;
            const int tries = db::AdoConn().loginAttempts();
            tick(ticking);
            if ((clockReads > reads && db::AdoConn().loginAttempts() == tries) || patience.hasExpired()) return;
            QTest::qWait(20);
        }
    };

    // The administrator changes the password and ends the sessions; the
    // password file on the configuration server's computer still has the old
    // one. A minute of ticks, two a second.
    const int attemptsBefore = db::AdoConn().loginAttempts();
    // Without a count the check of the logins sent would compare nothing.
    const std::optional<int> loggedBefore = role.refusalsLogged();
    QVERIFY2(loggedBefore, "the server's log, where its refusals are counted, cannot be read from here");
    role.setPassword(QStringLiteral("second-password"));
    role.endSessions();
    for (int i = 0; i < 120; ++i) {
        now += 500ms;
        ticksSettled();
    }
    // Told once, as a refused login: first as the loss, when the try that
    // met the refusal was still under way as the first tick was told.
    QVERIFY2(boxes.shown().size() == 1 || boxes.shown().size() == 2, qPrintable(boxes.texts().join(u'\n')));
    if (boxes.shown().size() == 2)
        QVERIFY2(boxes.shown().first().text.contains(QStringLiteral("连接断开")), qPrintable(boxes.texts().join(u'\n')));
    QVERIFY2(boxes.last().text.contains(kRefusedWords), qPrintable(boxes.last().text));
    QVERIFY2(!boxes.last().text.contains(QStringLiteral("网络")), qPrintable(boxes.last().text));
    QVERIFY2(!boxes.last().text.contains(QStringLiteral("password")), qPrintable(boxes.last().text));
    // Tried at the loss, then after 1, 2, 4 and 8 s, then every 15 s: at
    // most a few times a minute, however fast the timers tick.
    const int attempts = db::AdoConn().loginAttempts() - attemptsBefore;
    QVERIFY2(attempts >= 2 && attempts <= 8, qPrintable(QString::number(attempts)));
    QCOMPARE(role.refusalsLogged().value_or(-1) - *loggedBefore, attempts);

    // The new password goes into the configuration server's password file,
    // nothing else: the next try, after its pause, asks the configuration
    // server again and logs in with it.
    config.writePassword(venue, QStringLiteral("second-password"));
    now += 31s;
    const int shown = int(boxes.shown().size());
    QVERIFY(ticksUntil([&] { tick(ticking); }, stationsConnectionBack));
    QCOMPARE(int(boxes.shown().size()), shown);
    QCOMPARE(db::AdoConn().info().user, role.name());

    // A settlement in cash through the shared connection.
    settleOneCashBill(v, boxes);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(admin->scalar("SELECT COUNT(*) FROM Bills").toInt(), 1);
    main.reset();

    // A till started afresh logs in with the new password.
    logInAtStart(TestVenue::CashierCode, TestVenue::CashierPassword);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(db::AdoConn().info().user, role.name());
}

// The card-sharing stand-in keeps its connection to the venue: after the
// password change it answers that it cannot read the database, and once its
// computer's password file has the new password it answers again, without a
// restart (it looks the password up afresh before a try after a refusal).
void tst_PasswordChange::cardSharingStandInLooksUpAgain()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no login, nor a password to change");
    const NoPasswordOfOurOwn noPassword;
    TestDb t(QStringLiteral("pg"));
    PricedVenue v(t.db());
    auto admin = t.openAnother();
    PasswordRole role(*admin, QStringLiteral("SUPERUSER"));
    if (role.name().isEmpty()) QSKIP(qPrintable(role.why()));
    QVERIFY2(role.usable(), qPrintable(role.why()));
    db::ConnectionInfo venue = t.info();
    venue.user = role.name();
    venue.password.clear();
    role.setPassword(QStringLiteral("first-password"));

    PasswordedProgram share;
    share.writePassword(venue, QStringLiteral("first-password"));
    const QString said = share.start(QStringLiteral(CASHIER_CARDSHARE_BIN), {"--pg", venue.toConninfo(), "--wkid", "1"});
    QVERIFY2(said.contains(QStringLiteral("listening on 127.0.0.1:")), qPrintable(said));

    ScriptedBoxes boxes;
    // A station's handshake with the service, which reads the venue for it:
    // whether the service let it in, or nothing when no answer came.
    const auto handshake = [&]() -> std::optional<bool> {
        cardshare::RemoteCard_Ctl rc(v.db());
        QSignalSpy answered(&rc, &cardshare::RemoteCard_Ctl::ConnectServerOK);
        if (!rc.ConnectServer() || !answered.wait(kLoadedWaitMs)) return std::nullopt;
        return answered.first().at(0).toBool();
    };
    QCOMPARE(handshake(), std::optional<bool>(true));

    role.setPassword(QStringLiteral("second-password"));
    role.endSessions();
    QCOMPARE(handshake(), std::optional<bool>(false));
    share.writePassword(venue, QStringLiteral("second-password"));
    // Its next try comes after its pause (a second or two here).
    QTRY_VERIFY_WITH_TIMEOUT(handshake() == std::optional<bool>(true), 60000);
    QVERIFY(share.process.state() == QProcess::Running);
}

int main(int argc, char** argv)
{
    StationApplication app(argc, argv);
    tst_PasswordChange tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_passwordchange.moc"
