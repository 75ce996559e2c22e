// A venue on a PostgreSQL server, made and served the way the README says:
// cashier-venue makes the database the server does not have yet, the
// configuration server's stand-in hands it out, and a station logs in to it.
// Each does so also behind a server that refuses one of the session's
// settings, or startup options (ServerStandIn.h), the setting it refused
// written to the venue's error log at the login.
// Where that cannot be done, each tool says why in plain words. scripts/run
// does the same on a server that asks for a password, and shows the password
// to no one.
#include "LoginDriver.h"
#include "PasswordRole.h"
#include "ScriptedBoxes.h"
#include "ServerStandIn.h"
#include "TestDb.h"
#include "app/Login.h"
#include "app/SavedServer.h"
#include "app/windows/frmLogin.h"
#include "core/LoginState.h"
#include "venue/DemoVenue.h"
#include "LoadedWait.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <optional>

class TestVenueServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void newDatabaseServedToStation_data();
    void newDatabaseServedToStation();
    void failuresInPlainWords_data();
    void failuresInPlainWords();
    void runScriptShowsNoPassword_data();
    void runScriptShowsNoPassword();

private:
    // A login of its own on the test server, passwordRole_, that the server
    // lets in with its password only; the test is skipped when it cannot be
    // made.
    void makePasswordLogin();

    // The server of the test cluster, on its maintenance database.
    db::ConnectionInfo server_;
    std::unique_ptr<db::Database> admin_;
    QStringList made_;
    QString plainRole_;
    std::unique_ptr<PasswordRole> passwordRole_;
    QTemporaryDir settingsDir_;
    // A refused session setting has been written to an error log in this
    // run: it is named once.
    bool refusalLogged_ = false;
};

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QString newName()
{
    return QStringLiteral("venue_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// A port of 127.0.0.1 that nothing listens on.
int closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// A station logs in through the configuration server on 127.0.0.1:`port`
// with the demo cashier and `password`, onto `database`.
void logInThrough(const QString& port, const QString& password, const QString& database)
{
    SaveSavedServer(QStringLiteral("127.0.0.1"), port);
    ScriptedBoxes boxes;
    {
        frmLogin w;
        completeHandshake(w, 20000);
        if (QTest::currentTestFailed()) {
            qWarning().noquote() << "boxes:" << boxes.texts().join(u'\n');
            return;
        }
        logIn(w, QString::fromLatin1(venue::DemoCashierCode), password);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(db::AdoConn().info().database, database);
        QCOMPARE(db::AdoConn().scalar(QStringLiteral("SELECT UserCode FROM Logs WHERE ID = ?"), {LoginLogID}).toString(),
                 QString::fromLatin1(venue::DemoCashierCode));
        w.Form_Unload();
    }
    VERIFY_BOXES(boxes);
}

// The command lines of the computer's processes that hold `secret`, but for
// those of the command `exempt` names (its own, and its subshells').
QStringList commandLinesWith(const QByteArray& secret, const QByteArray& exempt)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!pid.front().isDigit() || !f.open(QIODevice::ReadOnly)) continue;
        QByteArray line = f.readAll();
        if (line.contains(secret) && !line.contains(exempt))
            found << pid + u' ' + QString::fromUtf8(line.replace('\0', ' '));
    }
    return found;
}

// The files below `dir` that hold `secret`.
QStringList filesWith(const QString& dir, const QByteArray& secret)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(secret)) found << f.fileName();
    }
    return found;
}

// scripts/run, in the environment `env`, until it starts the station, which
// is then ended at once; what it printed. Meanwhile every process's command
// line is looked at for `secret`, those that hold it added to `shown`.
QString runUntilStation(const QProcessEnvironment& env, const QStringList& args, const QByteArray& secret,
                        QStringList& shown)
{
    const QByteArray script = QByteArrayLiteral(CASHIER_RUN_SCRIPT);
    const QByteArray station = QByteArrayLiteral(CASHIER_BUILD_DIR "/cashier");
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QString::fromUtf8(script), args);
    run.waitForStarted();
    const QString argv0 = QStringLiteral("/proc/%1/cmdline").arg(run.processId());
    bool reached = false;
    QDeadlineTimer deadline(std::chrono::minutes(5));
    while (!reached && run.state() == QProcess::Running && !deadline.hasExpired()) {
        // A command typed with the password shows it until the script ends
        // in the station: the script's own command line is the user's.
        shown += commandLinesWith(secret, script);
        QFile f(argv0);
        reached = f.open(QIODevice::ReadOnly) && f.readAll().split('\0').constFirst() == station;
        if (!reached) run.waitForFinished(20);
    }
    shown += commandLinesWith(secret, script);
    run.kill();
    run.waitForFinished();
    const QString said = QString::fromUtf8(run.readAll());
    if (!reached) qWarning().noquote() << "scripts/run did not start the station:\n" << said;
    return reached ? said : QString();
}

} // namespace

void TestVenueServer::initTestCase()
{
    if (!TestDb::hasPostgres()) QSKIP("needs a PostgreSQL server (CASHIER_TEST_PG)");
    server_ = db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG"));
    admin_ = db::Database::open(server_);
    // A login that may not create databases.
    plainRole_ = newName() + QStringLiteral("_clerk");
    admin_->exec(QStringLiteral("CREATE ROLE %1 LOGIN NOCREATEDB").arg(plainRole_));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
}

void TestVenueServer::cleanup()
{
    db::closeAdoConn();
    for (const QString& name : std::as_const(made_)) {
        if (admin_->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = ?"), {name}).toInt() > 0)
            admin_->exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    }
    made_.clear();
}

void TestVenueServer::cleanupTestCase()
{
    passwordRole_.reset();
    if (admin_ && !plainRole_.isEmpty()) admin_->tryExec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(plainRole_));
}

void TestVenueServer::newDatabaseServedToStation_data()
{
    QTest::addColumn<int>("standIn"); // a ServerStandIn::Kind in front of the server, -1 none
    QTest::newRow("the server") << -1;
    QTest::newRow("a server on Windows") << int(ServerStandIn::Kind::Windows);
    QTest::newRow("PostgreSQL 13") << int(ServerStandIn::Kind::Postgres13);
    QTest::newRow("a connection pooler") << int(ServerStandIn::Kind::Pooler);
}

void TestVenueServer::newDatabaseServedToStation()
{
    QFETCH(int, standIn);
    std::optional<ServerStandIn> front;
    if (standIn >= 0) front.emplace(ServerStandIn::Kind(standIn));
    // The station's connection goes before the stand-in it goes through.
    const auto closeFirst = qScopeGuard([] { db::closeAdoConn(); });
    db::ConnectionInfo venueDb = server_;
    venueDb.database = newName();
    made_ << venueDb.database;
    // The tools and the station reach the server through the stand-in.
    const QString conninfo = (front ? front->through(venueDb) : venueDb).toConninfo();
    auto exists = [&] {
        return admin_->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = ?"), {venueDb.database})
                   .toInt()
            == 1;
    };
    QVERIFY(!exists());

    // The README's command makes the database, then the venue in it.
    Run made = run(QStringLiteral(CASHIER_VENUE_BIN), {"--pg", conninfo, "--demo"});
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    QVERIFY2(made.out.contains(QStringLiteral("Database %1 made").arg(venueDb.database)), qPrintable(made.out));
    QVERIFY(exists());
    // Run again as scripts/run does: the venue is left as it is, the
    // cashier's new password too.
    const QString password = QStringLiteral("4321");
    db::Database::open(venueDb)->exec(QStringLiteral("UPDATE Users SET PassWord = ? WHERE UserCode = ?"),
                                      {password, QString::fromLatin1(venue::DemoCashierCode)});
    Run again = run(QStringLiteral(CASHIER_VENUE_BIN), {"--pg", conninfo, "--demo", "--if-empty"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QVERIFY2(again.out.contains(QStringLiteral("left as it is")), qPrintable(again.out));

    // The configuration server's stand-in serves it on a free port.
    QProcess stand;
    stand.start(QStringLiteral(CASHIER_CONFIGSERVER_BIN), {"--port", "0", "--pg", conninfo});
    QVERIFY(stand.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += stand.readAllStandardOutput()).contains('\n')
                                 || stand.state() != QProcess::Running, kLoadedWaitMs);
    const auto m = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(said));
    QVERIFY2(m.hasMatch(), said.constData() + stand.readAllStandardError());

    // A station logs in through it with the demo cashier.
    logInThrough(m.captured(1), password, venueDb.database);
    stand.kill();
    stand.waitForFinished();
    if (QTest::currentTestFailed()) return;

    // The setting the server refused is in the venue's error log, once for
    // the station's run.
    const QString refused = front ? ServerStandIn::refusedSetting(ServerStandIn::Kind(standIn)) : QString();
    const int logged = db::Database::open(venueDb)
                           ->scalar(QStringLiteral("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE ?"),
                                    {QStringLiteral("%client_connection_check_interval%")})
                           .toInt();
    QCOMPARE(logged, !refused.isEmpty() && !refusalLogged_ ? 1 : 0);
    refusalLogged_ = refusalLogged_ || logged > 0;
}

void TestVenueServer::failuresInPlainWords_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");   // "{conninfo}" stands for the connection
    QTest::addColumn<QString>("user");       // "" the cluster's, "{clerk}" the login without the right
    QTest::addColumn<bool>("serverThere");
    QTest::addColumn<QString>("says");       // "{db}" and "{clerk}" filled in

    const QString venue = QStringLiteral(CASHIER_VENUE_BIN);
    QTest::newRow("user may not create databases")
        << venue << QStringList{"--pg", "{conninfo}", "--demo"} << "{clerk}" << true
        << "user {clerk} may not create databases. Have the server's administrator make it for {clerk} "
           "(createdb -O {clerk} {db})";
    QTest::newRow("no server there")
        << venue << QStringList{"--pg", "{conninfo}", "--demo"} << "" << false << "cannot connect to the PostgreSQL server";
    QTest::newRow("order on a venue not made")
        << venue << QStringList{"--pg", "{conninfo}", "--add-order", "A05", "301"} << "" << true
        << "there is no database {db} on the PostgreSQL server";
    QTest::newRow("configuration server on a venue not made")
        << QStringLiteral(CASHIER_CONFIGSERVER_BIN) << QStringList{"--port", "0", "--pg", "{conninfo}"} << "" << true
        << "there is no database {db} on the PostgreSQL server";
    QTest::newRow("card sharing on a venue not made")
        << QStringLiteral(CASHIER_CARDSHARE_BIN) << QStringList{"--pg", "{conninfo}"} << "" << true
        << "there is no database {db} on the PostgreSQL server";
}

void TestVenueServer::failuresInPlainWords()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, user);
    QFETCH(bool, serverThere);
    QFETCH(QString, says);

    db::ConnectionInfo target = server_;
    target.database = newName();
    made_ << target.database;
    if (user == u"{clerk}") target.user = plainRole_;
    if (!serverThere) target.dataSource = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    for (QString& a : args) a.replace(QStringLiteral("{conninfo}"), target.toConninfo());
    says.replace(QStringLiteral("{db}"), target.database).replace(QStringLiteral("{clerk}"), plainRole_);

    const Run r = run(program, args);
    QCOMPARE(r.exitCode, 1);
    // The words come first, on the first line; the engine's text, if any,
    // only after them as detail.
    const QString first = r.err.section(u'\n', 0, 0);
    QVERIFY2(first.contains(says), qPrintable(r.err));
    QVERIFY2(!first.contains(QStringLiteral("FATAL")) && !first.contains(QStringLiteral("ERROR")), qPrintable(r.err));
    QCOMPARE(admin_->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = ?"), {target.database})
                 .toInt(),
             0);
}

void TestVenueServer::makePasswordLogin()
{
    if (passwordRole_) return;
    passwordRole_ = std::make_unique<PasswordRole>(*admin_, QStringLiteral("CREATEDB"));
    if (passwordRole_->name().isEmpty()) QSKIP(qPrintable(passwordRole_->why()));
    QVERIFY2(passwordRole_->usable(), qPrintable(passwordRole_->why()));
}

void TestVenueServer::runScriptShowsNoPassword_data()
{
    QTest::addColumn<bool>("typed"); // into --pg; else in ~/.pgpass
    QTest::newRow("typed into --pg") << true;
    QTest::newRow("in ~/.pgpass") << false;
}

// scripts/run on a server that asks for the password: the programs it starts
// find it, the configuration server hands it to the stations, and it is on
// no command line, in nothing printed and in no file of the data folder, also
// when the stand-ins are reused.
void TestVenueServer::runScriptShowsNoPassword()
{
    QFETCH(bool, typed);
    const NoPasswordOfOurOwn noPassword;
    makePasswordLogin();
    if (!passwordRole_ || !passwordRole_->usable() || QTest::currentTestFailed()) return;
    db::ConnectionInfo venueDb = server_;
    venueDb.user = passwordRole_->name();
    venueDb.password = QStringLiteral("pw") + QUuid::createUuid().toString(QUuid::Id128);
    passwordRole_->setPassword(venueDb.password);
    venueDb.database = newName();
    made_ << venueDb.database;
    const QByteArray secret = venueDb.password.toUtf8();

    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data")), config = home.filePath(QStringLiteral("config"));
    QString conninfo = venueDb.toConninfo();
    if (typed) {
        conninfo += QStringLiteral(" password=") + venueDb.password;
    } else {
        QFile pgpass(home.filePath(QStringLiteral(".pgpass")));
        QVERIFY(pgpass.open(QIODevice::WriteOnly));
        pgpass.write(QStringLiteral("%1:%2:*:%3:%4\n")
                         .arg(venueDb.host())
                         .arg(venueDb.port())
                         .arg(venueDb.user, venueDb.password)
                         .toUtf8());
        pgpass.close();
        QVERIFY(pgpass.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PGPASSWORD"));
    env.remove(QStringLiteral("PGPASSFILE"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("CASHIER_BUILD_DIR"), QStringLiteral(CASHIER_BUILD_DIR));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The stand-ins outlive the script: stopped as a user stops them.
    const auto stop = qScopeGuard([&env] {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CASHIER_RUN_SCRIPT), {QStringLiteral("--stop")});
        p.waitForFinished(60000);
    });

    QStringList shown;
    const QStringList args{QStringLiteral("--pg"), conninfo, QStringLiteral("--no-build")};
    const QString first = runUntilStation(env, args, secret, shown);
    QVERIFY2(first.contains(QStringLiteral("Started the configuration server's stand-in")), qPrintable(first));
    // Run again, it keeps the stand-ins that serve this venue, and names it.
    const QString again = runUntilStation(env, args, secret, shown);
    for (const char* standIn : {"configuration server's", "card-sharing service's"})
        QVERIFY2(again.contains(QStringLiteral("Reusing the %1 stand-in").arg(QString::fromLatin1(standIn))),
                 qPrintable(again));
    QVERIFY2(again.contains(QStringLiteral("dbname=") + venueDb.database), qPrintable(again));

    shown.removeDuplicates();
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));
    QVERIFY2(!first.contains(venueDb.password) && !again.contains(venueDb.password), qPrintable(first + again));
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/cashier/configserver.log")));
    for (const QString& dir : {data, config}) {
        const QStringList files = filesWith(dir, secret);
        QVERIFY2(files.isEmpty(), qPrintable(files.join(u'\n')));
    }

    // The station, which has no password of its own, logs in with the one the
    // configuration server hands it.
    QFile port(data + QStringLiteral("/cashier/run/configserver.port"));
    QVERIFY(port.open(QIODevice::ReadOnly));
    logInThrough(QString::fromLatin1(port.readAll()).trimmed(), QString::fromLatin1(venue::DemoCashierPassword),
                 venueDb.database);
}

QTEST_MAIN(TestVenueServer)
#include "tst_venueserver.moc"
