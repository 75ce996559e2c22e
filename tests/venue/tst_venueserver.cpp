// A venue on a PostgreSQL server, made and served the way the README says:
// cashier-venue makes the database the server does not have yet, the
// configuration server's stand-in hands it out, and a station logs in to it.
// Where that cannot be done, each tool says why in plain words.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/Login.h"
#include "app/SavedServer.h"
#include "app/windows/frmLogin.h"
#include "core/LoginState.h"
#include "venue/DemoVenue.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

class TestVenueServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void newDatabaseServedToStation();
    void failuresInPlainWords_data();
    void failuresInPlainWords();

private:
    // The server of the test cluster, on its maintenance database.
    db::ConnectionInfo server_;
    std::unique_ptr<db::Database> admin_;
    QStringList made_;
    QString plainRole_;
    QTemporaryDir settingsDir_;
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
    if (admin_ && !plainRole_.isEmpty()) admin_->tryExec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(plainRole_));
}

void TestVenueServer::newDatabaseServedToStation()
{
    db::ConnectionInfo venueDb = server_;
    venueDb.database = newName();
    made_ << venueDb.database;
    const QString conninfo = venueDb.toConninfo();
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
                                 || stand.state() != QProcess::Running,
                             20000);
    const auto m = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(said));
    QVERIFY2(m.hasMatch(), said.constData() + stand.readAllStandardError());
    SaveSavedServer(QStringLiteral("127.0.0.1"), m.captured(1));

    // A station logs in through it with the demo cashier.
    ScriptedBoxes boxes;
    {
        frmLogin w;
        w.TimerCheck->setInterval(24 * 3600 * 1000);
        w.TimerCom->setInterval(24 * 3600 * 1000);
        w.Form_Activate();
        QTRY_COMPARE(w.Winsock1->state(), QAbstractSocket::ConnectedState);
        w.TimerCheck_Timer();
        QTRY_VERIFY_WITH_TIMEOUT(w.cmdOK->isEnabled(), 20000);
        w.Text1[0]->setText(QString::fromLatin1(venue::DemoCashierCode));
        w.Text1[1]->setText(password);
        w.cmdOK_Click();
        QVERIFY2(w.LogOK, qPrintable(w.statusText()));
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(db::AdoConn().info().database, venueDb.database);
        QCOMPARE(db::AdoConn().scalar(QStringLiteral("SELECT UserCode FROM Logs WHERE ID = ?"), {LoginLogID}).toString(),
                 QString::fromLatin1(venue::DemoCashierCode));
        w.Form_Unload();
    }
    stand.kill();
    stand.waitForFinished();
    VERIFY_BOXES(boxes);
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

QTEST_MAIN(TestVenueServer)
#include "tst_venueserver.moc"
