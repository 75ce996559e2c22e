// A server that refuses one of the session's settings, or startup options
// altogether, lets the station in: a PostgreSQL server on Windows (no
// client_connection_check_interval but 0), one older than that setting, and
// a connection pooler, each a stand-in in front of the test's server. The
// station's connection logs in through it, works, holds every setting the
// server took and not the one it refused, names that one once for the run,
// and logs in again the same way after its session is ended. The stand-ins
// refuse a login carrying the settings in its options as those servers do.
#include "AsACashier.h"
#include "ServerStandIn.h"
#include "TestDb.h"
#include "platform/db/Database.h"
#include "platform/db/LibpqConnection.h"
#include "LoadedWait.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QTest>
#include <libpq-fe.h>
#include <poll.h>

class TestSessionSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void oldLoginRefused_data() { standIns(); }
    void oldLoginRefused();
    void stationLogsIn_data() { standIns(); }
    void stationLogsIn();

private:
    static void standIns();
    // Refused settings named so far in this run: each is named once.
    QSet<QString> told_;
    // A session ended is opened again as the station's windows open it.
    const StationsHold hold_;
};

namespace {

// A libpq login to `info` with `options` in its startup packet: "" when
// the server let it in, else its error as libpq tells it verbosely
// ("FATAL:  22023: …").
QString libpqLogin(const db::ConnectionInfo& info, const QString& options)
{
    QByteArray conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 connect_timeout=10")
                              .arg(info.host())
                              .arg(info.port())
                              .arg(info.database, info.user)
                              .toUtf8();
    if (!options.isEmpty()) conninfo += " options='" + options.toUtf8() + "'";
    PGconn* conn = PQconnectStart(conninfo.constData());
    if (!conn) return QStringLiteral("no connection started");
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    const QDeadlineTimer deadline(kLoadedWaitMs);
    for (PostgresPollingStatusType st = PGRES_POLLING_WRITING; st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED;) {
        pollfd p{PQsocket(conn), short(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (p.fd < 0 || ::poll(&p, 1, int(deadline.remainingTime())) <= 0) break;
        st = PQconnectPoll(conn);
    }
    const bool in = PQstatus(conn) == CONNECTION_OK;
    QString said = in ? QString() : QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    PQfinish(conn);
    if (!in && said.isEmpty()) said = QStringLiteral("no answer");
    return said;
}

// The session of `d` holds each of the station's server settings, but for
// `refused`, which it does not.
void holdsSettingsBut(db::Database& d, const QString& refused)
{
    for (const auto& [nameBytes, value] : db::ServerSettings()) {
        const QString name = QString::fromLatin1(nameBytes);
        const QStringList row = TestDb::rowsOf(
            d, QStringLiteral("SELECT source || '|' || current_setting(name) FROM pg_settings WHERE name = ?"), {name});
        QCOMPARE(row.size(), 1);
        const QString source = row.first().section(u'|', 0, 0), current = row.first().section(u'|', 1);
        QVERIFY2((source == u"session") == (name != refused), qPrintable(name + u' ' + row.first()));
        // The server has no TCP socket to set its keepalives on here (the
        // stand-in reaches it by its Unix socket): they read 0.
        if (name != refused && !name.startsWith(u"tcp_")) QCOMPARE(current, QString::fromLatin1(value));
        if (name == refused) QCOMPARE(current, QStringLiteral("0"));
    }
}

} // namespace

void TestSessionSettings::initTestCase()
{
    if (!TestDb::engines().contains(QStringLiteral("pg")))
        QSKIP("needs the PostgreSQL pass (CASHIER_TEST_PG): the settings are a server's");
    // What earlier connections of the process were refused is not ours.
    db::TakeRefusedServerSettings();
}

void TestSessionSettings::standIns()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("server on Windows") << int(ServerStandIn::Kind::Windows);
    QTest::newRow("PostgreSQL 13") << int(ServerStandIn::Kind::Postgres13);
    QTest::newRow("connection pooler") << int(ServerStandIn::Kind::Pooler);
}

// The stand-in answers as its server: the login that carried the settings
// in its options is refused with that server's SQLSTATE; one without them
// is let in.
void TestSessionSettings::oldLoginRefused()
{
    QFETCH(int, kind);
    ServerStandIn standIn{ServerStandIn::Kind(kind)};
    const db::ConnectionInfo through = standIn.through(CommitRelay::testServer());
    const QString refusal = libpqLogin(through, QStringLiteral("-c client_connection_check_interval=5s"));
    QVERIFY2(refusal.contains(QStringLiteral("FATAL:  %1: ").arg(standIn.refusalState())), qPrintable(refusal));
    if (kind == int(ServerStandIn::Kind::Windows))
        QVERIFY2(refusal.contains(QStringLiteral("client_connection_check_interval must be set to 0 on this platform")),
                 qPrintable(refusal));
    // A zero interval asks nothing of the platform; a pooler refuses any options.
    const QString zero = libpqLogin(through, QStringLiteral("-c client_connection_check_interval=0"));
    QVERIFY2(zero.isEmpty() == (kind == int(ServerStandIn::Kind::Windows)), qPrintable(zero));
    QCOMPARE(libpqLogin(through, {}), QString());
}

void TestSessionSettings::stationLogsIn()
{
    QFETCH(int, kind);
    ServerStandIn standIn{ServerStandIn::Kind(kind)};
    const QString refused = ServerStandIn::refusedSetting(ServerStandIn::Kind(kind));
    TestDb t(QStringLiteral("pg"));
    std::unique_ptr<db::Database> till = db::Database::open(standIn.through(t.info()));
    QVERIFY(standIn.logins() > 0);
    // Behind a pooler the session cannot be named: the process ID the
    // station is told is the pooler's.
    const bool named = kind != int(ServerStandIn::Kind::Pooler);
    const db::SessionIdentity first = till->session();
    QCOMPARE(first.known(), named);

    // It works, its server functions in place.
    till->exec(QStringLiteral("CREATE TABLE Tally (N INTEGER)"));
    till->exec(QStringLiteral("INSERT INTO Tally (N) VALUES (?)"), {7});
    QCOMPARE(till->scalar(QStringLiteral("SELECT SUM(N) FROM Tally")).toInt(), 7);
    QVERIFY(!till->scalar(QStringLiteral("SELECT GETDATE()")).toString().isEmpty());
    holdsSettingsBut(*till, refused);
    if (QTest::currentTestFailed()) return;

    // The refused setting is named once for the run, with the server's reason.
    const QStringList told = db::TakeRefusedServerSettings();
    if (refused.isEmpty() || told_.contains(refused)) {
        QVERIFY2(told.isEmpty(), qPrintable(told.join(u'\n')));
    } else {
        QVERIFY2(told.size() == 1 && told.first().contains(refused)
                     && told.first().contains(standIn.refusalReason()),
                 qPrintable(told.join(u'\n')));
        told_ << refused;
    }
    // A second till adds nothing.
    std::unique_ptr<db::Database> other = db::Database::open(standIn.through(t.info()));
    holdsSettingsBut(*other, refused);
    QCOMPARE(db::TakeRefusedServerSettings(), QStringList());

    // Its session ended (a server restart, a dropped link): the next
    // statement logs in again through the stand-in, prepared as before,
    // taken again as a cashier does while the try is still under way.
    const qint64 server = till->scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    QCOMPARE(server == till->sessionId(), named);
    const int logins = standIn.logins();
    other->exec(QStringLiteral("SELECT pg_terminate_backend(CAST(? AS INTEGER), 5000)"), {server});
    QCOMPARE(asACashier([&] { return till->scalar(QStringLiteral("SELECT SUM(N) FROM Tally")); }).toInt(), 7);
    QVERIFY(till->scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong() != server);
    QVERIFY(standIn.logins() > logins);
    // The new session is named afresh at its login.
    QCOMPARE(till->session().known(), named);
    if (named) QVERIFY(till->session() != first);
    holdsSettingsBut(*till, refused);
    QCOMPARE(db::TakeRefusedServerSettings(), QStringList());
}

QTEST_MAIN(TestSessionSettings)
#include "tst_sessionsettings.moc"
