// A till on a computer other than the configuration server's, started the
// way the README says: `scripts/run --server HOST:PORT`, in a home with no
// password file of its own and under a computer name of its own. It logs in
// to the shared venue with what the configuration server hands it, and
// after a password change, the new password put only into the configuration
// server's password file, it works again without a restart. Around it:
// scripts/run refuses what it does not know, uses the programs already built
// when told to (a test run builds nothing), and the stand-ins it starts go on
// to the next port when another takes theirs first.
#include "OwnNamespace.h"
#include "PasswordRole.h"
#include "StationBoxes.h"
#include "TestDb.h"
#include "XClose.h"
#include "XDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int kWait = 60000;

// An environment of a home of its own below `home`: its settings and data
// there, no password of the user's own, the build the test was built in.
QProcessEnvironment homeAt(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PGPASSWORD"));
    env.remove(QStringLiteral("PGPASSFILE"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("CASHIER_BUILD_DIR"), QStringLiteral(CASHIER_BUILD_DIR));
    return env;
}

// The port in a stand-in's first line ("… listening on 127.0.0.1:PORT …"),
// 0 when it said none.
int listeningPort(const QString& said)
{
    static const QRegularExpression port(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpressionMatch m = port.match(said);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

class tst_RemoteTill : public QObject {
    Q_OBJECT
private slots:
    void refusedCommandLine_data();
    void refusedCommandLine();
    void prebuiltProgramMissing_data();
    void prebuiltProgramMissing();
    void standInGoesOnFromTakenPort_data();
    void standInGoesOnFromTakenPort();
    void tillOnAnotherComputer();
};

void tst_RemoteTill::refusedCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown option") << QStringList{"--sqlite", "venue.db"} << "unknown option --sqlite";
    // The name only: the rest may hold a password.
    QTest::newRow("unknown option with a value")
        << QStringList{"--pg=host=db.example password=secret"} << "unknown option --pg\n";
    QTest::newRow("single dash") << QStringList{"-x"} << "unknown option -x";
    QTest::newRow("after a program argument")
        << QStringList{"autologin='101/1234'", "--tll", "till2"} << "unknown option --tll";
    // A refused --server would otherwise make a local venue: a till meant
    // for the shared one would take its bills into a SQLite file.
    QTest::newRow("server without a port") << QStringList{"--server", "192.168.1.10"} << "HOST:PORT";
    QTest::newRow("server port out of range") << QStringList{"--server", "192.168.1.10:70000"} << "HOST:PORT";
    QTest::newRow("server empty") << QStringList{"--server", ""} << "--server needs the configuration server";
    QTest::newRow("server with two ports") << QStringList{"--server", "host:6000:7"} << "HOST:PORT";
    QTest::newRow("server with an empty field") << QStringList{"--server", "host::6000"} << "HOST:PORT";
    QTest::newRow("server like an option") << QStringList{"--server", "-x:6000"} << "HOST:PORT";
    QTest::newRow("server, an IPv6 address not in brackets") << QStringList{"--server", "fe80::1:6000"} << "HOST:PORT";
    QTest::newRow("server given a connection")
        << QStringList{"--server", "host=db.example password=secret"} << "HOST:PORT";
    QTest::newRow("server twice")
        << QStringList{"--server", "192.168.1.10:6000", "--server", "192.168.1.11:6000"} << "--server is given once";
    QTest::newRow("server and stop") << QStringList{"--server", "192.168.1.10:6000", "--stop"}
                                     << "--stop and --server exclude each other";
    QTest::newRow("server and a venue of its own")
        << QStringList{"--server", "192.168.1.10:6000", "--pg", "host=db.example dbname=venue password=secret"}
        << "--server and --pg exclude each other";
    QTest::newRow("pg empty") << QStringList{"--pg", "", "--no-build"} << "--pg needs a connection";
    // Blank once split into words, or once its password is taken out: taken
    // as no --pg, it would make a local demo venue.
    QTest::newRow("pg blank") << QStringList{"--pg", " ", "--no-build"} << "--pg names no server";
    QTest::newRow("pg a password alone")
        << QStringList{"--pg", "password=secret", "--no-build"} << "--pg names no server";
    QTest::newRow("pg blanks around a password alone")
        << QStringList{"--pg", "  password=secret ", "--till", "till2"} << "--pg names no server";
    // --stop stops every stand-in started from here: a venue or a till
    // named with it would read as stopping only theirs.
    QTest::newRow("pg and stop") << QStringList{"--pg", "host=db.example dbname=venue password=secret", "--stop"}
                                 << "--stop and --pg exclude each other";
    QTest::newRow("stop before pg") << QStringList{"--stop", "--pg", "host=db.example"}
                                    << "--stop and --pg exclude each other";
    QTest::newRow("till and stop") << QStringList{"--till", "till2", "--stop"} << "--stop and --till exclude each other";
    QTest::newRow("till empty") << QStringList{"--pg", "host=db.example dbname=venue", "--till", ""}
                                << "--till needs a computer name";
}

// Refused at once with its usage (status 2): nothing built, made or started.
void tst_RemoteTill::refusedCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    QTemporaryDir home;
    QProcess run;
    run.setProcessEnvironment(homeAt(home.path()));
    run.start(QStringLiteral(CASHIER_RUN_SCRIPT), args);
    QVERIFY(run.waitForFinished(kWait));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(err.contains(says), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("secret")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("usage: scripts/run")), qPrintable(err));
    QVERIFY(run.readAllStandardOutput().isEmpty());
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void tst_RemoteTill::prebuiltProgramMissing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("demo venue") << QStringList{"--no-build"};
    QTest::newRow("till of another computer") << QStringList{"--server", "127.0.0.1:6000", "--no-build"};
}

// With --no-build a build folder without the programs is named, and nothing
// is installed, configured, built, saved or made.
void tst_RemoteTill::prebuiltProgramMissing()
{
    QFETCH(QStringList, args);
    QTemporaryDir home, build;
    QProcessEnvironment env = homeAt(home.path());
    env.insert(QStringLiteral("CASHIER_BUILD_DIR"), build.path());
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(QStringLiteral(CASHIER_RUN_SCRIPT), args);
    QVERIFY(run.waitForFinished(kWait));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(err.contains(build.path() + QStringLiteral(" has no cashier cashier-venue cashier-configserver")), qPrintable(err));
    QVERIFY(run.readAllStandardOutput().isEmpty());
    for (const QTemporaryDir* dir : {&home, &build})
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void tst_RemoteTill::standInGoesOnFromTakenPort_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("nextFree");
    QTest::newRow("configuration server") << QStringLiteral(CASHIER_CONFIGSERVER_BIN) << true;
    QTest::newRow("card sharing") << QStringLiteral(CASHIER_CARDSHARE_BIN) << true;
    // A port given by hand is the one meant: taken, it is told.
    QTest::newRow("configuration server, the port given by hand") << QStringLiteral(CASHIER_CONFIGSERVER_BIN) << false;
}

// Two stand-ins started at the same moment find the port free; the one that
// binds second finds it taken, as here.
void tst_RemoteTill::standInGoesOnFromTakenPort()
{
    QFETCH(QString, program);
    QFETCH(bool, nextFree);
    QTemporaryDir dir;
    const QString venue = dir.filePath(QStringLiteral("venue.db"));
    QProcess make;
    make.start(QStringLiteral(CASHIER_VENUE_BIN), {"--sqlite", venue, "--demo"});
    QVERIFY(make.waitForFinished(kWait));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());

    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QStringList args{"--sqlite", venue, "--port", QString::number(taken.serverPort())};
    if (nextFree) args << QStringLiteral("--next-free");
    QProcess standIn;
    standIn.start(program, args);
    const auto stop = qScopeGuard([&standIn] {
        standIn.kill();
        standIn.waitForFinished();
    });
    QVERIFY(standIn.waitForStarted());
    QByteArray said;
    while (!said.contains('\n') && standIn.state() == QProcess::Running) {
        standIn.waitForReadyRead(100);
        said += standIn.readAllStandardOutput();
    }
    if (!nextFree) {
        standIn.waitForFinished(kWait);
        QCOMPARE(standIn.state(), QProcess::NotRunning);
        QCOMPARE(standIn.exitCode(), 1);
        QVERIFY(standIn.readAllStandardError().contains("cannot listen on 127.0.0.1:"
                                                         + QByteArray::number(taken.serverPort())));
        return;
    }
    const int port = listeningPort(QString::fromUtf8(said));
    QVERIFY2(port > taken.serverPort(), said.constData() + standIn.readAllStandardError());
    QTcpSocket reach;
    reach.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(reach.waitForConnected(kWait));
}

void tst_RemoteTill::tillOnAnotherComputer()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no login, nor a password to change");
    if (VirtualDisplay::tool("xdotool").isEmpty()) QSKIP("needs xdotool (scripts/install-deps)");
    VirtualDisplay display;
    QVERIFY2(display.start(), "Xvfb did not start (scripts/install-deps installs it)");

    // The shared venue, made as the README says, and a login that the server
    // lets in with its password only.
    const db::ConnectionInfo server = db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG"));
    auto admin = db::Database::open(server);
    db::ConnectionInfo made = server;
    made.database = QStringLiteral("remote_till_%1").arg(QCoreApplication::applicationPid());
    admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(made.database));
    const auto drop = qScopeGuard(
        [&] { admin->tryExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(made.database)); });
    QProcess make;
    make.start(QStringLiteral(CASHIER_VENUE_BIN), {"--pg", made.toConninfo(), "--demo"});
    QVERIFY(make.waitForFinished(kWait));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    auto venueAdmin = db::Database::open(made);
    PasswordRole role(*admin, QStringLiteral("SUPERUSER"));
    if (role.name().isEmpty()) QSKIP(qPrintable(role.why()));
    QVERIFY2(role.usable(), qPrintable(role.why()));
    db::ConnectionInfo venue = made;
    venue.user = role.name();
    venue.password.clear();
    role.setPassword(QStringLiteral("first-password"));

    // The configuration server's computer: its stand-in, with the password
    // in its own password file.
    PasswordedProgram config;
    config.writePassword(venue, QStringLiteral("first-password"));
    const QStringList serving{"--listen", "127.0.0.1", "--port", "0", "--pg", venue.toConninfo()};
    const int configPort = listeningPort(config.start(QStringLiteral(CASHIER_CONFIGSERVER_BIN), serving));
    QVERIFY(configPort > 0);

    // The other computer: a home without .pgpass, the computer name "other".
    QTemporaryDir home;
    QProcessEnvironment env = homeAt(home.path());
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), kBoxLoggingRule);
    QProcess till;
    till.setProcessEnvironment(env);
    till.setProcessChannelMode(QProcess::MergedChannels);
    till.start(QStringLiteral(CASHIER_RUN_SCRIPT), {"--server", QStringLiteral("127.0.0.1:%1").arg(configPort), "--till",
                                                    "other", "--no-build", "autologin='101/1234'"});
    const auto end = qScopeGuard([&till] {
        till.kill();
        till.waitForFinished();
    });
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += till.readAll()).contains("Starting till other")
                                  || till.state() == QProcess::NotRunning,
                              said.constData(), kWait);
    if (said.contains("cannot give this till a computer name of its own")) SKIP_WITHOUT_NAMESPACE(QString::fromUtf8(said));
    QVERIFY2(till.state() == QProcess::Running, said.constData());
    const QString data = home.filePath(QStringLiteral(".local/share/cashier"));
    QSettings saved(data + QStringLiteral("/tills/other/QorvanSQL.conf"), QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("clients/server_name")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(saved.value(QStringLiteral("clients/server_port")).toInt(), configPort);
    // No venue, no stand-in of its own.
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/venue.db")));
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/run")));

    // The demo venue asks once to merge its currencies: 是.
    const unsigned long merge = display.window(QStringLiteral("^提示$"));
    QVERIFY2(merge, qPrintable(said + till.readAll()));
    QVERIFY(display.keysInto(merge, {QStringLiteral("Left"), QStringLiteral("space")}));
    const unsigned long main = display.window(QStringLiteral("收银系统 .*操作员"));
    QVERIFY2(main, qPrintable(said + till.readAll()));
    const QString loggedIn = QStringLiteral(
        "SELECT COUNT(*) FROM Logs WHERE UserCode = '101' AND CmptName = 'other' AND LogoutTime IS NULL");
    QCOMPARE(venueAdmin->scalar(loggedIn).toInt(), 1);

    // What the test saw when a wait ran out, the till's last words first
    // (a failure's own message is cut short at a kilobyte).
    const auto seen = [&](const char* waitedFor) {
        said += till.readAll();
        const QString shot =
            QDir::temp().filePath(QStringLiteral("tst_remotetill-%1.png").arg(QCoreApplication::applicationPid()));
        qWarning().noquote() << "waited for" << waitedFor << "\nwindows shown:" << display.titles() << "\nfocus on"
                             << display.focused() << "(the main window" << main << ")\nscreen:"
                             << (display.screenshot(shot) ? shot : QStringLiteral("not taken"))
                             << "\nthe till printed:\n"
                             << QString::fromUtf8(said.right(6000));
        return QByteArray("waited for ") + waitedFor;
    };

    // The administrator changes the password and ends the sessions; the
    // till tells the cashier in a notice of its main window. The new
    // password then goes into the configuration server's password file,
    // nothing else.
    role.setPassword(QStringLiteral("second-password"));
    role.endSessions();
    const auto refused = [&] {
        return (said += till.readAll()).contains("database server refused the login");
    };
    if (!within(kWait, refused)) QFAIL(seen("the login refused").constData());
    config.writePassword(venue, QStringLiteral("second-password"));
    // Counted once seen: a try's login is a session of a moment (the server
    // let it in; the till's own connection opens at its next statement), so
    // the count may drop back to 0 right after it.
    bool loggedInAgain = false;
    const auto sessionSeen = [&] {
        loggedInAgain = loggedInAgain
            || admin->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE usename = ? AND datname = ?"),
                             {role.name(), venue.database})
                       .toInt()
                > 0;
        return loggedInAgain;
    };
    // The next try logs in again: it comes within one pause (15 s at the
    // longest) and asks the configuration server just before it logs in
    // (3 s at the most), the login itself taking up to 10 s; a try under way
    // as the password arrived may add its own 13 s. The bound, with room
    // for a computer running the whole test suite at once (seen taking
    // 61 s there), still well short of minutes.
    const int healed = 15000 + 2 * (3000 + 10000);
    if (!within(healed + 45000, sessionSeen)) QFAIL(seen("a session of the till's").constData());

    // The cashier goes on: a hand tag's lines move into the working bill.
    // The login seen may be a try the till has not yet taken up: a command
    // meanwhile is told in a box that the connection is still away. The
    // cashier answers it, waits a moment and types the tag again, for as
    // long as a loaded computer may take to finish that try, never a count
    // of tries that a quick one needs.
    const QString held = QStringLiteral("SELECT COUNT(*) FROM OrderTemp WHERE UserCode = '101' AND HandCode = 'A01'");
    const auto tagHeld = [&] { return venueAdmin->scalar(held).toInt() > 0; };
    QElapsedTimer typing;
    typing.start();
    for (int typed = 1;; ++typed) {
        QVERIFY(display.focus(main));
        QVERIFY(display.keys({QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("Return")}));
        unsigned long box = 0;
        if (!within(kWait, [&] { return tagHeld() || (box = display.window(QStringLiteral("."), main, 1)); }))
            QFAIL(seen("the tag's lines held or a box").constData());
        if (tagHeld()) break;
        const QString told = lastBox(boxesIn(QString::fromUtf8(said += till.readAll())), display.title(box));
        QVERIFY2(tellsOutage(told) && typing.elapsed() < kWait,
                 qPrintable(QStringLiteral("the tag typed %1 times; the box: %2\n").arg(typed).arg(told)
                            + QString::fromUtf8(said)));
        QVERIFY(askWindowToClose(display.name(), box));
        if (!within(kWait, [&] { return display.window(QStringLiteral("."), main, 1) != box; }))
            QFAIL(seen("the box to close").constData());
        QTest::qWait(1000);
    }

    // Leaving gives them back and writes the logout; the program ends cleanly.
    QVERIFY(askWindowToClose(display.name(), main));
    const unsigned long leave = display.window(QStringLiteral("^退出系统$"));
    QVERIFY(leave);
    QVERIFY(display.keysInto(leave, {QStringLiteral("Return")}));
    QVERIFY(till.waitForFinished(kWait));
    said += till.readAll();
    QVERIFY2(till.exitStatus() == QProcess::NormalExit && till.exitCode() == 0, said.constData());
    QCOMPARE(venueAdmin->scalar(held).toInt(), 0);
    QCOMPARE(venueAdmin->scalar(loggedIn).toInt(), 0);
    QCOMPARE(venueAdmin->scalar(QStringLiteral("SELECT COUNT(*) FROM Logs WHERE CmptName = 'other'")).toInt(), 1);
}

QTEST_MAIN(tst_RemoteTill)
#include "tst_remotetill.moc"
