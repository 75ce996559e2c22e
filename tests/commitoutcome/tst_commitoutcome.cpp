// A money operation's COMMIT whose answer was lost: the db layer tells it
// from a failure before the COMMIT, and the shared look-up finds what the
// operation wrote once the connection is back, or says it cannot tell.
// PostgreSQL only: a SQLite file has no network between the station and its
// database, so its COMMIT is never left unanswered. The look-up answered by
// a standby runs on a primary and a standby of the test's own, made once per
// process (root or not; skipped, and failed under CI, where this machine
// cannot make them).
#include "AsACashier.h"
#include "BalancingPooler.h"
#include "CommitRelay.h"
#include "SaidInOutput.h"
#include "ServerStandIn.h"
#include "StandbyServer.h"
#include "TestDb.h"
#include "commitoutcome/CommitKeys.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeyPurge.h"
#include "commitoutcome/windows/CommitWaitWindow.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/LibpqConnection.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/money/Money.h"
#include "venue/BaseSchema.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <QUuid>
#include <netinet/tcp.h>

namespace {

enum class Ends { Returned, LostConnection, Unknown };

// The table of the operations under test: an identity, as every money
// record's.
void makeOps(db::Database& d)
{
    d.exec(QStringLiteral("CREATE TABLE Ops (ID %1, Amount NUMERIC(19,4))")
               .arg(d.dialect().columnType(db::ColumnType::Identity)));
}

// One operation's try: a row of a table of its own, noted before the commit
// (or not) and committed through the shared helper.
Ends tryOperation(db::Database& d, bool note, qint64* written)
{
    try {
        *written = RunMoneyTransaction<qint64>(d, QStringLiteral("充值"), [&](CommitWatch<qint64>& watch) {
            db::Transaction tx(d);
            d.exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (?)"), {Money::fromInt(30).toDb()});
            const qint64 id = d.lastInsertId();
            if (note) watch.beforeCommit(id, CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id));
            tx.commit();
            return id;
        });
        return Ends::Returned;
    } catch (const CommitOutcomeUnknown&) {
        return Ends::Unknown;
    } catch (const db::DbError& e) {
        if (!e.lostConnection()) throw;
        // What the caller is given to tell "not done" with: no longer unknown.
        return e.commitOutcomeUnknown() ? Ends::Unknown : Ends::LostConnection;
    }
}

// The table of the keys every money operation writes, as the station's
// upgrade makes it.
void makeKeys(db::Database& d)
{
    d.exec(commitkeys::createTableSql(d.dialect()));
    d.exec(commitkeys::createIndexSql());
}

// One operation committed as the station commits it: its row and, as its
// watch writes it just before the commit, its key; what the look-up is
// given once its COMMIT's answer is lost.
UnansweredCommit keyedOperation(db::Database& d, int amount)
{
    UnansweredCommit c;
    c.madeAt = wsclock::nowText();
    db::Transaction tx(d);
    d.exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (?)"), {Money::fromInt(amount).toDb()});
    c.mark = CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), d.lastInsertId());
    c.key = commitkeys::write(d, c.madeAt);
    tx.commit();
    c.session = d.session();
    return c;
}

// The error log, where the venue's administrator reads what to run.
void makeErrorLog(db::Database& d)
{
    for (const venue::TableDef& def : venue::baseSchema())
        if (def.name == QLatin1String("Error_Log"))
            for (const QString& sql : venue::createStatements(def, d.dialect())) d.exec(sql);
}

db::ConnectionInfo superuserOf(const owncluster::Cluster& c)
{
    return db::ConnectionInfo::fromConninfo(c.socketConninfo());
}

// A new server of the test's own, running, with the tables of operations
// and keys: "" when it is, else what went wrong.
QString startVenueServer(owncluster::Cluster& c)
{
    if (QString failed = c.init(); !failed.isEmpty()) return failed;
    if (QString failed = c.start(); !failed.isEmpty()) return failed;
    const auto venue = db::Database::open(superuserOf(c));
    makeOps(*venue);
    makeKeys(*venue);
    return {};
}

// A login of the venue's own on the test server, as a station logs in:
// not a superuser, with rights on the tables made so far and nothing more.
// Its sessions are ended and it is dropped at the end.
class VenueLogin {
public:
    explicit VenueLogin(db::Database& admin)
        : admin_(admin), name_(QStringLiteral("v_") + QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
        admin_.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(name_));
        admin_.exec(QStringLiteral("GRANT ALL ON ALL TABLES IN SCHEMA public TO %1").arg(name_));
        admin_.exec(QStringLiteral("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO %1").arg(name_));
    }
    ~VenueLogin()
    {
        admin_.tryExec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE usename = ?"),
                       {name_});
        admin_.tryExec(QStringLiteral("DROP OWNED BY %1").arg(name_));
        admin_.tryExec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(name_));
    }
    VenueLogin(const VenueLogin&) = delete;
    VenueLogin& operator=(const VenueLogin&) = delete;

    db::ConnectionInfo as(db::ConnectionInfo info) const
    {
        info.user = name_;
        return info;
    }

private:
    db::Database& admin_;
    QString name_;
};

// Stops the look-up's wait once `after` has passed, as the cashier's
// "不再等待" does.
struct StopAfter : CommitWaitDisplay {
    explicit StopAfter(std::chrono::milliseconds after) : after(after) { before = setCommitWaitDisplay(this); }
    ~StopAfter() override { setCommitWaitDisplay(before); }
    void started(std::chrono::milliseconds, const QString&) override {}
    bool waiting(std::chrono::milliseconds elapsed, std::chrono::milliseconds next) override
    {
        if (elapsed >= after) return false;
        QThread::msleep(quint64(next.count()));
        return true;
    }
    void finished() override {}
    std::chrono::milliseconds after;
    CommitWaitDisplay* before = nullptr;
};

// Whether the server has a session of this process ID and start.
bool sessionThere(db::Database& admin, const db::SessionIdentity& s)
{
    return admin.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ? AND %1 = ?")
                            .arg(QLatin1StringView(db::kBackendStartText)),
                        {s.pid, s.started})
               .toInt()
        == 1;
}

// One pass and a whole look-up of `commit` on `db`, as "In" or
// "CannotTell(Standby)" each ("… by its own record" where the table of keys
// was not there), and whether the pass asked to end the session: what a
// failure shows.
QString lookedUp(db::Database& db, const UnansweredCommit& commit)
{
    const auto text = [](CommitLookUp outcome, const CommitProbe& probe) {
        static const char* const outcomes[] = {"In", "NotIn", "Unknown", "CannotTell"};
        static const char* const whys[] = {"", "NotNamed", "Unseen", "Standby", "OtherServer", "Failed",
                                           "ServerNotNamed", "ServerSwitched", "KeyExpired", "KeyMissing",
                                           "RecordRewritable"};
        QString named = QString::fromLatin1(outcomes[int(outcome)]);
        if (probe.why != CannotTellWhy::None) named += QStringLiteral("(%1)").arg(QLatin1StringView(whys[int(probe.why)]));
        return probe.keysGone ? named + QStringLiteral(" by its own record") : named;
    };
    bool endAsked = false;
    const CommitProbe pass = ProbeCommit(db, commit, &endAsked);
    CommitProbe last;
    const CommitLookUp outcome = LookUpCommit(db, commit, std::chrono::seconds(60), &last);
    return text(pass.outcome, pass) + QStringLiteral(", ") + text(outcome, last)
        + (endAsked ? QStringLiteral(", end asked") : QString());
}

// Ends the purge as the station's end does: "" when that came back at once
// and said nothing, else what went wrong.
QString endPurge(std::optional<KeyPurge>& purge)
{
    const SaidInOutput said;
    QElapsedTimer ending;
    ending.start();
    purge.reset();
    // A liveness bound, far above the moment it takes, well below the waits
    // it ends (the purge's answer limit, the busy wait, a connect timeout).
    if (ending.elapsed() >= 5000) return QStringLiteral("the end took %1 ms").arg(ending.elapsed());
    return said.warnings().join(u'\n');
}

// Connections of this machine still being opened to 127.0.0.1:`port`: their
// SYN sent, nothing answered.
int openingsTo(quint16 port)
{
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly)) return -1;
    const QByteArray peer = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int n = 0;
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        // sl, local address, remote address, state (02: SYN sent), …
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f.at(2) == peer && f.at(3) == "02") ++n;
    }
    return n;
}

// Whether the TCP socket `fd` is still waiting for its connection to be
// answered, untouched: not shut down, no error.
bool stillConnecting(int fd)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    int error = 0;
    socklen_t errorLen = sizeof error;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_SYN_SENT
        && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) == 0 && error == 0;
}

} // namespace

// The primary and standby of the process's own, running: in the
// PostgreSQL pass, where this machine can make them.
#define START_OWN_SERVERS()                                                                                            \
    do {                                                                                                               \
        if (!TestDb::hasPostgres()) QSKIP("runs in the PostgreSQL pass (CASHIER_TEST_PG)");                            \
        if (const QString why = owncluster::unavailable(); !why.isEmpty()) SKIP_WITHOUT_OWN_SERVER(why);              \
        const QString failed = startServers();                                                                         \
        QVERIFY2(failed.isEmpty(), qPrintable(failed));                                                                \
    } while (0)

class TestCommitOutcome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unansweredCommit_data();
    void unansweredCommit();
    void oldSession_data();
    void oldSession();
    void lostBeforeCommit();
    void serverStaysAway();
    void commitStillCompleting();
    void waitEndsByItsLimit();
    void waitWindow();
    void sessionNamesItsServer();
    void standbyAnswering();
    void standbyLogsTheStationIn();
    void standbyPromoted();
    void backupInThePrimarysPlace();
    void twoPromotionsOneTimeline();
    void streamedThenPromoted();
    void otherServerAnswering();
    void serverNotNamed();
    void statementsBalanced_data();
    void statementsBalanced();
    void endAskedOfTheServer();
    void markAndEndedSession_data() { ENGINE_DATA(); }
    void markAndEndedSession();
    void keyDecides_data() { ENGINE_DATA(); }
    void keyDecides();
    void keysPurgedBesideTheWindow_data() { ENGINE_DATA(); }
    void keysPurgedBesideTheWindow();
    void purgeEndsAtOnce_data() { ENGINE_DATA(); }
    void purgeEndsAtOnce();
    void purgeEndsWhileItsConnectionOpens();
    void keyRefusedWhileTheSessionIsOpen_data();
    void keyRefusedWhileTheSessionIsOpen();
    void keysGoneFoundByTheNextSession_data();
    void keysGoneFoundByTheNextSession();
    void cleanupTestCase();

private:
    // The primary and standby of the process's own, made by the first test
    // that wants them: "" when they run, else what went wrong.
    QString startServers()
    {
        if (!servers_) {
            servers_.emplace();
            serversFailed_ = servers_->start();
        }
        return serversFailed_;
    }

    // The primary, its table of operations made afresh (its standby
    // replays that too).
    std::unique_ptr<db::Database> primaryWithNewOps()
    {
        auto primary = db::Database::open(servers_->primary());
        primary->exec(QStringLiteral("DROP TABLE IF EXISTS Ops"));
        makeOps(*primary);
        return primary;
    }

    const StationsHold hold_;
    std::optional<StandbyServer> servers_;
    QString serversFailed_;
};

void TestCommitOutcome::cleanupTestCase()
{
    servers_.reset();
}

void TestCommitOutcome::unansweredCommit_data()
{
    QTest::addColumn<bool>("keys");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("pooler");
    QTest::addColumn<bool>("note");
    QTest::addColumn<int>("ends");
    QTest::addColumn<int>("rows");
    using F = CommitRelay::Fault;
    // A venue whose login writes keys looks its operations up by them; one
    // whose login may not looks them up by their rows, with the same outcomes.
    for (const bool keys : {true, false}) {
        const char* venue = keys ? "keys" : "no keys";
        QTest::addRow("%s, answer lost: found, the result as if answered", venue)
            << keys << int(F::AnswerLost) << false << true << int(Ends::Returned) << 1;
        QTest::addRow("%s, commit lost: not found, a lost connection", venue)
            << keys << int(F::CommitLost) << false << true << int(Ends::LostConnection) << 0;
        // Behind a pooler the session cannot be named: what is found tells
        // "done", its absence never "not done".
        QTest::addRow("%s, pooler, answer lost: found", venue)
            << keys << int(F::AnswerLost) << true << true << int(Ends::Returned) << 1;
        QTest::addRow("%s, pooler, commit lost: unknown", venue)
            << keys << int(F::CommitLost) << true << true << int(Ends::Unknown) << 0;
    }
    // An operation that names no row cannot be looked up: never "not done".
    QTest::newRow("answer lost, nothing noted: unknown")
        << true << int(F::AnswerLost) << false << false << int(Ends::Unknown) << 1;
    QTest::newRow("commit lost, nothing noted: unknown")
        << true << int(F::CommitLost) << false << false << int(Ends::Unknown) << 0;
}

// As the venue's own login, through a relay that fails at the COMMIT.
void TestCommitOutcome::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, keys);
    QFETCH(int, fault);
    QFETCH(bool, pooler);
    QFETCH(bool, note);
    QFETCH(int, ends);
    QFETCH(int, rows);
    std::optional<CommitRelay> plain;
    std::optional<ServerStandIn> poolerStandIn;
    if (pooler) poolerStandIn.emplace(ServerStandIn::Kind::Pooler);
    else plain.emplace(CommitRelay::testServer());
    CommitRelay& relay = pooler ? poolerStandIn->relay() : *plain;
    TestDb t(QStringLiteral("pg"));
    makeOps(t.db());
    if (keys) makeKeys(t.db());
    const VenueLogin venue(t.db());
    const auto till = db::Database::open(relay.through(venue.as(t.info())));
    QCOMPARE(till->session().known(), !pooler);
    // A look-up that cannot tell ends when the cashier stops waiting.
    const StopAfter cashier(std::chrono::seconds(5));

    relay.arm(CommitRelay::Fault(fault));
    qint64 written = 0;
    QCOMPARE(int(tryOperation(*till, note, &written)), ends);
    QCOMPARE(relay.fired(), 1);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT COUNT(*) FROM Ops")).toInt(), rows);
    // The key went in with the operation, or not at all.
    if (keys && note) QCOMPARE(t.db().scalar(QStringLiteral("SELECT COUNT(*) FROM Commit_Keys")).toInt(), rows);
    if (ends == int(Ends::Returned))
        QCOMPARE(t.db().scalar(QStringLiteral("SELECT ID FROM Ops")).toLongLong(), written);
    // The connection works on, once the try to open it again is through:
    // the next operation is a new one, as the cashier's next press is.
    const QDeadlineTimer patience(kCashiersPatience);
    Ends next = tryOperation(*till, true, &written);
    while (next == Ends::LostConnection && !patience.hasExpired()) {
        QTest::qWait(100);
        next = tryOperation(*till, true, &written);
    }
    QCOMPARE(int(next), int(Ends::Returned));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT COUNT(*) FROM Ops")).toInt(), rows + 1);
    QVERIFY(!till->inTransaction());
}

void TestCommitOutcome::oldSession_data()
{
    QTest::addColumn<bool>("otherRole"); // the old session is another login's
    QTest::addColumn<bool>("pidReused"); // its process ID now serves a later session
    QTest::addColumn<bool>("markIn");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("ended"); // the live session was ended
    using L = CommitLookUp;
    QTest::newRow("own session: ended, then not in") << false << false << false << int(L::NotIn) << true;
    QTest::newRow("own session, mark in: in, left alone") << false << false << true << int(L::In) << false;
    QTest::newRow("another login's: its start unseen, cannot tell") << true << false << false << int(L::CannotTell) << false;
    QTest::newRow("another login's, mark in: in") << true << false << true << int(L::In) << false;
    QTest::newRow("process ID given again: the later session left alone, not in")
        << false << true << false << int(L::NotIn) << false;
}

// The look-up as the venue's login, the session that was sent the COMMIT
// (or a later one under its process ID) still on the server.
void TestCommitOutcome::oldSession()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no sessions");
    QFETCH(bool, otherRole);
    QFETCH(bool, pidReused);
    QFETCH(bool, markIn);
    QFETCH(int, outcome);
    QFETCH(bool, ended);
    TestDb t(QStringLiteral("pg"));
    makeOps(t.db());
    if (markIn) t.db().exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (1)"));
    const VenueLogin venue(t.db());
    // After a refused login the configuration server may hand out another.
    const VenueLogin other(t.db());
    const auto live = db::Database::open((otherRole ? other : venue).as(t.info()));
    const auto till = db::Database::open(venue.as(t.info()));
    const db::SessionIdentity liveSession = live->session();
    QVERIFY(liveSession.known());
    UnansweredCommit commit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 1), liveSession};
    if (pidReused) commit.session.started = QStringLiteral("2001-02-03 04:05:06.000007");

    // One pass, with no wait: a session of its own still there is asked to
    // end, and not known yet.
    bool endAsked = false;
    QCOMPARE(int(ProbeCommit(*till, commit, &endAsked).outcome), ended ? int(CommitLookUp::Unknown) : outcome);
    QCOMPARE(endAsked, ended);
    const auto limit = std::chrono::seconds(60);
    QCOMPARE(int(LookUpCommit(*till, commit, limit)), outcome);
    QCOMPARE(sessionThere(t.db(), liveSession), !ended);
}

// A loss the transaction met before its COMMIT (a quiet step of it found the
// connection gone) sends no COMMIT: a plain lost connection, nothing written,
// no look-up.
void TestCommitOutcome::lostBeforeCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no server to lose");
    TestDb t(QStringLiteral("pg"));
    makeOps(t.db());
    const auto till = t.openAnother();
    bool stepRan = true;
    try {
        RunMoneyTransaction<qint64>(*till, QStringLiteral("充值"), [&](CommitWatch<qint64>& watch) {
            db::Transaction tx(*till);
            till->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (1)"));
            const qint64 id = till->lastInsertId();
            t.serverGoesAway();
            stepRan = till->tryExec(QStringLiteral("SELECT 1"));
            watch.beforeCommit(id, CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id));
            tx.commit();
            return id;
        });
        QFAIL("committed on a lost connection");
    } catch (const db::DbError& e) {
        QVERIFY(e.lostConnection());
        QVERIFY(!e.commitOutcomeUnknown());
    }
    QVERIFY(!stepRan);
    t.serverComesBack();
    QCOMPARE(asACashier([&] { return t.db().scalar(QStringLiteral("SELECT COUNT(*) FROM Ops")); }).toInt(), 0);
}

// The server is away when the look-up starts and stays away: the look-up
// ends within its limit, Unknown, and once the server is back a look-up
// finds the row.
void TestCommitOutcome::serverStaysAway()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no server to lose");
    TestDb t(QStringLiteral("pg"));
    makeOps(t.db());
    t.db().exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (1)"));
    const qint64 id = t.db().lastInsertId();
    const auto till = t.openAnother();
    // Its session goes with the server.
    const db::SessionIdentity ended = till->session();
    QVERIFY(ended.known());
    // The session not named, its server known: the mark found tells.
    const UnansweredCommit mark{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id), {0, {}, ended.server}};
    t.serverGoesAway();
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(int(LookUpCommit(*till, mark, std::chrono::seconds(2))), int(CommitLookUp::Unknown));
    // The limit with a generous margin for a loaded machine: each try to
    // reach the server is refused at once while it is away.
    QVERIFY2(waited.elapsed() < 30000, qPrintable(QString::number(waited.elapsed())));

    // The cashier stops waiting: the look-up ends there, Unknown, with the
    // display started and finished once.
    struct Stopped : CommitWaitDisplay {
        int starts = 0, waits = 0, ends = 0;
        void started(std::chrono::milliseconds, const QString&) override { ++starts; }
        bool waiting(std::chrono::milliseconds, std::chrono::milliseconds) override { return ++waits < 2; }
        void finished() override { ++ends; }
    } display;
    CommitWaitDisplay* before = setCommitWaitDisplay(&display);
    const CommitLookUp stopped = LookUpCommit(*till, mark, std::chrono::minutes(10));
    setCommitWaitDisplay(before);
    QCOMPARE(int(stopped), int(CommitLookUp::Unknown));
    QCOMPARE(display.starts, 1);
    QCOMPARE(display.waits, 2);
    QCOMPARE(display.ends, 1);

    t.serverComesBack();
    QCOMPARE(int(LookUpCommit(*till, mark, std::chrono::seconds(60))), int(CommitLookUp::In));
    const UnansweredCommit other{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id + 1), ended};
    QCOMPARE(int(LookUpCommit(*till, other, std::chrono::seconds(60))), int(CommitLookUp::NotIn));
}

// The COMMIT reached the server and the link went while the server's session
// was still completing it (here a check deferred to the commit that takes
// its time, as a slow disk or a synchronous standby would). Its row is not
// yet visible: the look-up counts it absent only once that session has
// ended, and ends it itself, so the outcome told is the outcome: not done,
// and it never lands later.
void TestCommitOutcome::commitStillCompleting()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    CommitRelay relay(CommitRelay::testServer());
    TestDb t(QStringLiteral("pg"));
    makeOps(t.db());
    t.db().exec(QStringLiteral("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$ BEGIN PERFORM pg_sleep(4); RETURN NULL; END $$"));
    t.db().exec(QStringLiteral("CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON Ops DEFERRABLE INITIALLY DEFERRED "
                               "FOR EACH ROW EXECUTE FUNCTION slow_commit()"));
    const auto till = db::Database::open(relay.through(t.info()));
    relay.arm(CommitRelay::Fault::LostWhileCommitting);
    qint64 written = 0;
    QCOMPARE(int(tryOperation(*till, true, &written)), int(Ends::LostConnection));
    QCOMPARE(relay.fired(), 1);
    // Past the moment the commit would have ended.
    QTest::qWait(5000);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT COUNT(*) FROM Ops")).toInt(), 0);
}

// The look-up over a path gone silent (a new connection is taken and
// answered nothing, so each try to log in again waits for its connect
// timeout): the display starts before the first try, is given the thread
// back between tries, and the wait ends by its limit, not after a try.
void TestCommitOutcome::waitEndsByItsLimit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to go silent");
    CommitRelay relay(CommitRelay::testServer());
    TestDb t(QStringLiteral("pg"));
    makeOps(t.db());
    t.db().exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (1)"));
    const UnansweredCommit mark{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), t.db().lastInsertId()), {}};
    const auto till = db::Database::open(relay.through(t.info()));
    // Its session ends (the server's word of it passes the relay), then
    // the path goes silent for every new connection.
    t.db().exec(QStringLiteral("SELECT pg_terminate_backend(?, 5000)"), {till->sessionId()});
    QTest::qWait(500);
    relay.goSilent();

    struct Timed : CommitWaitDisplay {
        QElapsedTimer clock;
        qint64 startedAt = -1, lastCall = -1, longestGap = 0;
        void started(std::chrono::milliseconds, const QString&) override { startedAt = clock.elapsed(); lastCall = startedAt; }
        bool waiting(std::chrono::milliseconds, std::chrono::milliseconds next) override
        {
            longestGap = std::max(longestGap, clock.elapsed() - lastCall);
            QThread::msleep(quint64(next.count()));
            lastCall = clock.elapsed();
            return true;
        }
        void finished() override {}
    } display;
    display.clock.start();
    CommitWaitDisplay* before = setCommitWaitDisplay(&display);
    const CommitLookUp outcome = LookUpCommit(*till, mark, std::chrono::seconds(3));
    const qint64 took = display.clock.elapsed();
    setCommitWaitDisplay(before);
    QCOMPARE(int(outcome), int(CommitLookUp::Unknown));
    // Bounds far below the link's own waits (10 s to connect, 10 s for an
    // unanswered packet), which a wait not held to its limit would meet, and
    // far above what a loaded computer adds to a moment.
    QVERIFY2(display.startedAt >= 0 && display.startedAt < 2000, qPrintable(QString::number(display.startedAt)));
    QVERIFY2(display.longestGap < 2000, qPrintable(QString::number(display.longestGap)));
    QVERIFY2(took < 8000, qPrintable(QString::number(took)));
}

// The program's display of the wait: a window with a bar up to the limit,
// whose "不再等待" ends the wait; gone once the wait ends, and installed only
// while it lives.
void TestCommitOutcome::waitWindow()
{
    const auto dialogs = [] {
        QList<QProgressDialog*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w)) found << d;
        return found;
    };
    {
        // Another window's timer: held while the wait is shown.
        QWidget other;
        QTimer otherTimer(&other);
        int otherTicks = 0;
        connect(&otherTimer, &QTimer::timeout, [&] { ++otherTicks; });
        otherTimer.start(5);
        CommitWaitWindow window;
        QCOMPARE(setCommitWaitDisplay(&window), &window);
        window.started(std::chrono::seconds(45), {});
        otherTicks = 0;
        QCOMPARE(dialogs().size(), 1);
        QProgressDialog* dialog = dialogs().first();
        QVERIFY(dialog->isVisible());
        QVERIFY2(dialog->labelText().contains(QStringLiteral("正在等待连接恢复")), qPrintable(dialog->labelText()));
        QCOMPARE(dialog->maximum(), 45);
        QVERIFY(window.waiting(std::chrono::seconds(3), std::chrono::milliseconds(200)));
        QCOMPARE(dialog->value(), 3);
        QCOMPARE(otherTicks, 0);
        auto* stop = dialog->findChild<QPushButton*>();
        QVERIFY(stop);
        QCOMPARE(stop->text(), QStringLiteral("不再等待"));
        // "不再等待" pressed during a pause ends it at once.
        QMetaObject::invokeMethod(stop, [stop] { QTest::mouseClick(stop, Qt::LeftButton); }, Qt::QueuedConnection);
        QElapsedTimer pressed;
        pressed.start();
        QVERIFY(!window.waiting(std::chrono::seconds(4), std::chrono::seconds(10)));
        // Far below the pause of 10 s it ends.
        QVERIFY2(pressed.elapsed() < 5000, qPrintable(QString::number(pressed.elapsed())));
        window.finished();
        QVERIFY(dialogs().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(otherTicks > 0, kLoadedWaitMs);
    }
    {
        // The window it belongs to ends during a pause and takes it along:
        // as if the cashier stopped waiting.
        auto* owner = new QWidget;
        owner->show();
        owner->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(owner));
        CommitWaitWindow window;
        window.started(std::chrono::seconds(45), {});
        QCOMPARE(dialogs().size(), 1);
        QCOMPARE(dialogs().first()->parentWidget(), owner);
        // (Every timer but the window's own is held meanwhile.)
        QMetaObject::invokeMethod(qApp, [owner] { delete owner; }, Qt::QueuedConnection);
        QVERIFY(!window.waiting(std::chrono::seconds(1), std::chrono::seconds(10)));
        QVERIFY(dialogs().isEmpty());
        QVERIFY(!window.waiting(std::chrono::seconds(2), std::chrono::seconds(10)));
        window.finished();
    }
    QCOMPARE(setCommitWaitDisplay(nullptr), nullptr);
}

// The identity read at login names the server too (its system identifier
// and timeline), for the venue's own login (no superuser): what tells a
// standby of it, a standby promoted since, or another server, from the
// primary that was sent a COMMIT.
void TestCommitOutcome::sessionNamesItsServer()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no server");
    TestDb t(QStringLiteral("pg"));
    const VenueLogin venue(t.db());
    const auto till = db::Database::open(venue.as(t.info()));
    QVERIFY(!till->scalar(QStringLiteral("SELECT CASE WHEN rolsuper THEN 1 ELSE 0 END FROM pg_roles WHERE rolname = current_user"))
                 .toInt());
    const db::SessionIdentity session = till->session();
    QVERIFY(session.known());
    QVERIFY(!session.server.isEmpty());
    QCOMPARE(session.server,
             t.db().scalar(QStringLiteral("SELECT system_identifier::text FROM pg_control_system()")).toString()
                 + QStringLiteral("/00000001"));
}

// The connection is back, but on a standby of the server that was sent the
// COMMIT (a real one, streaming from it). It shows none of the server's
// sessions and may be behind (here the COMMIT was taken while the standby's
// replay stood still), and what it shows is not the primary's word: the
// station cannot tell, whatever it finds, even once it has caught up.
void TestCommitOutcome::standbyAnswering()
{
    START_OWN_SERVERS();
    const StandbyServer& servers = *servers_;
    const auto primary = primaryWithNewOps();
    const VenueLogin venue(*primary);
    auto till = db::Database::open(venue.as(servers.primary()));
    const db::SessionIdentity session = till->session();
    QVERIFY(session.known());
    QVERIFY(!session.server.isEmpty());
    const auto standbyAdmin = db::Database::open(servers.standby());
    QVERIFY(StandbyServer::caughtUp(*primary, *standbyAdmin));
    // The till's connection, back on the standby: a standby's session is
    // not named, nor its server.
    const auto onStandby = db::Database::open(venue.as(servers.standby()));
    QVERIFY(!onStandby->session().known());
    QVERIFY(onStandby->session().server.isEmpty());

    QVERIFY(StandbyServer::pauseReplay(*standbyAdmin));
    till->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (?)"), {Money::fromInt(30).toDb()});
    const qint64 id = till->lastInsertId();
    const UnansweredCommit committed{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id), session};
    const UnansweredCommit notCommitted{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id + 1), session};
    QCOMPARE(onStandby->scalar(QStringLiteral("SELECT COUNT(*) FROM Ops")).toInt(), 0);
    const QString standby = QStringLiteral("CannotTell(Standby), CannotTell(Standby)");
    QCOMPARE(lookedUp(*onStandby, committed), standby);
    QCOMPARE(lookedUp(*onStandby, notCommitted), standby);
    // Not the standby's to end.
    QVERIFY(sessionThere(*primary, session));

    StandbyServer::resumeReplay(*standbyAdmin);
    QVERIFY(StandbyServer::caughtUp(*primary, *standbyAdmin));
    QCOMPARE(lookedUp(*onStandby, committed), standby);
    // The session that was sent it has ended: the primary tells "not done",
    // the standby still cannot.
    till.reset();
    QCOMPARE(int(LookUpCommit(*primary, notCommitted, std::chrono::seconds(60))), int(CommitLookUp::NotIn));
    QCOMPARE(lookedUp(*onStandby, notCommitted), standby);
}

// A pooler that balances each statement, its first server the standby,
// logs the station in on the standby: its login's backend is the standby's,
// and so may be the statement that reads the session's identity, while its
// COMMIT goes to the primary. Here that COMMIT is still completing when its
// answer is lost (it waits, at a check deferred to it, for a lock the test
// holds): the primary has no session of the standby's process ID and the
// row is not in yet, but it will land. Never "not done".
void TestCommitOutcome::standbyLogsTheStationIn()
{
    START_OWN_SERVERS();
    const StandbyServer& servers = *servers_;
    const auto primary = primaryWithNewOps();
    primary->exec(QStringLiteral("CREATE OR REPLACE FUNCTION held_commit() RETURNS trigger LANGUAGE plpgsql AS "
                                 "$$ BEGIN PERFORM pg_advisory_xact_lock(4242); RETURN NULL; END $$"));
    primary->exec(QStringLiteral("CREATE CONSTRAINT TRIGGER held_commit AFTER INSERT ON Ops DEFERRABLE INITIALLY DEFERRED "
                                 "FOR EACH ROW EXECUTE FUNCTION held_commit()"));
    const VenueLogin venue(*primary);
    const auto standbyAdmin = db::Database::open(servers.standby());
    QVERIFY(StandbyServer::caughtUp(*primary, *standbyAdmin));

    BalancingPooler pooler(servers.standby(), servers.primary());
    pooler.setTurns(QStringLiteral("0"));
    const auto till = db::Database::open(pooler.through(venue.as(servers.primary())));
    const db::SessionIdentity session = till->session();
    // Its work goes to the primary; the COMMIT waits there, and the station
    // stops waiting for its answer.
    pooler.setTurns(QStringLiteral("1"));
    primary->exec(QStringLiteral("SELECT pg_advisory_lock(4242)"));
    auto unlock = qScopeGuard([&] { primary->tryExec(QStringLiteral("SELECT pg_advisory_unlock(4242)")); });
    till->setAnswerLimit(std::chrono::seconds(2));
    const StopAfter cashier(std::chrono::seconds(20));
    qint64 written = 0;
    QCOMPARE(int(tryOperation(*till, true, &written)), int(Ends::Unknown));

    // It lands: the primary itself, answering everything, cannot tell
    // either, as which primary the station logged in to is not known.
    unlock.dismiss();
    primary->exec(QStringLiteral("SELECT pg_advisory_unlock(4242)"));
    QTRY_COMPARE_WITH_TIMEOUT(primary->scalar(QStringLiteral("SELECT COUNT(*) FROM Ops")).toInt(), 1, kLoadedWaitMs);
    const UnansweredCommit landed{
        CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), primary->scalar(QStringLiteral("SELECT ID FROM Ops"))),
        session};
    QCOMPARE(lookedUp(*primary, landed), QStringLiteral("CannotTell(NotNamed), CannotTell(NotNamed)"));
}

// The primary is lost with a commit it had not streamed (its standby was
// stopped meanwhile), and the standby is promoted: of the same system, on a
// timeline of its own. The commit is not there, and the next operation on
// it takes the same row ID, as its sequence goes on from what it had
// received. Neither the absence nor that row tells anything of the lost
// commit.
void TestCommitOutcome::standbyPromoted()
{
    if (!TestDb::hasPostgres()) QSKIP("runs in the PostgreSQL pass (CASHIER_TEST_PG)");
    if (const QString why = owncluster::unavailable(); !why.isEmpty()) SKIP_WITHOUT_OWN_SERVER(why);
    // A pair of its own: the promotion ends the process's.
    StandbyServer servers;
    const QString failed = servers.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    qint64 lost = 0;
    db::SessionIdentity session;
    {
        const auto till = db::Database::open(servers.primary());
        makeOps(*till);
        {
            const auto standby = db::Database::open(servers.standby());
            QVERIFY(StandbyServer::caughtUp(*till, *standby));
        }
        QCOMPARE(servers.standbyServer().halt(), QString());
        session = till->session();
        QVERIFY(session.known());
        till->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (?)"), {Money::fromInt(30).toDb()});
        lost = till->lastInsertId();
    }
    QCOMPARE(servers.primaryServer().halt(), QString());
    QCOMPARE(servers.standbyServer().start(), QString());
    QCOMPARE(servers.standbyServer().promote(), QString());
    const auto promoted = db::Database::open(servers.standby());
    const UnansweredCommit commit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), lost), session};
    const QString switched = QStringLiteral("CannotTell(ServerSwitched), CannotTell(ServerSwitched)");
    QCOMPARE(lookedUp(*promoted, commit), switched);
    promoted->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (?)"), {Money::fromInt(50).toDb()});
    QCOMPARE(promoted->lastInsertId(), lost);
    QCOMPARE(lookedUp(*promoted, commit), switched);
}

// The proof is the operation's key, not a row ID: wherever the books are
// kept now, a row under its ID may be another operation's.

#define NEEDS_OWN_SERVERS()                                                                                            \
    do {                                                                                                               \
        if (!TestDb::hasPostgres()) QSKIP("runs in the PostgreSQL pass (CASHIER_TEST_PG)");                            \
        if (const QString why = owncluster::unavailable(); !why.isEmpty()) SKIP_WITHOUT_OWN_SERVER(why);              \
    } while (0)

// The primary is lost and a base backup taken before the operation is
// started in its place, as it is: the same system, the same timeline.
// Another till's operation takes the lost one's row ID there. Its row
// under that ID is not this operation's: never done; nor not done, as a
// key removed by hand leaves the same: a person reads the row.
void TestCommitOutcome::backupInThePrimarysPlace()
{
    NEEDS_OWN_SERVERS();
    owncluster::Cluster primary(5435), backup(5436);
    QCOMPARE(startVenueServer(primary), QString());
    QCOMPARE(backup.initBackupOf(primary), QString());
    UnansweredCommit lost;
    {
        const auto till = db::Database::open(superuserOf(primary));
        lost = keyedOperation(*till, 30);
    }
    QVERIFY(lost.session.known());
    QCOMPARE(primary.halt(), QString());
    QCOMPARE(backup.start(), QString());
    const auto inItsPlace = db::Database::open(superuserOf(backup));
    QCOMPARE(inItsPlace->session().server, lost.session.server);
    const UnansweredCommit another = keyedOperation(*inItsPlace, 50);
    QCOMPARE(another.mark.params, lost.mark.params);
    QCOMPARE(lookedUp(*inItsPlace, lost), QStringLiteral("CannotTell(KeyMissing), CannotTell(KeyMissing)"));
}

// Two standbys of one primary; the primary is lost and the first promoted
// while the second is down; an operation is made on the first, which is
// lost too; the second, never having followed the first, is promoted and
// picks the same timeline. A row ID taken again there is not the
// operation's: never done, nor not done while a row is under it.
void TestCommitOutcome::twoPromotionsOneTimeline()
{
    NEEDS_OWN_SERVERS();
    owncluster::Cluster primary(5437), first(5438), second(5439);
    QCOMPARE(startVenueServer(primary), QString());
    for (owncluster::Cluster* standby : {&first, &second}) {
        QCOMPARE(standby->initStandbyOf(primary), QString());
        QCOMPARE(standby->start(), QString());
        const auto p = db::Database::open(superuserOf(primary));
        const auto s = db::Database::open(superuserOf(*standby));
        QVERIFY(StandbyServer::caughtUp(*p, *s));
    }
    QCOMPARE(primary.halt(), QString());
    QCOMPARE(second.halt(), QString());
    QCOMPARE(first.promote(), QString());
    UnansweredCommit lost;
    {
        const auto till = db::Database::open(superuserOf(first));
        lost = keyedOperation(*till, 30);
    }
    QCOMPARE(first.halt(), QString());
    QCOMPARE(second.start(), QString());
    QCOMPARE(second.promote(), QString());
    const auto promoted = db::Database::open(superuserOf(second));
    QCOMPARE(promoted->session().server, lost.session.server);
    const UnansweredCommit another = keyedOperation(*promoted, 50);
    QCOMPARE(another.mark.params, lost.mark.params);
    QCOMPARE(lookedUp(*promoted, lost), QStringLiteral("CannotTell(KeyMissing), CannotTell(KeyMissing)"));
}

// The COMMIT reached the primary and streamed to its standby; the primary
// is lost and the standby promoted: the operation is in the books the tills
// now use, plainly done, whatever the timeline.
void TestCommitOutcome::streamedThenPromoted()
{
    NEEDS_OWN_SERVERS();
    StandbyServer servers;
    const QString failed = servers.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    UnansweredCommit committed;
    {
        const auto till = db::Database::open(servers.primary());
        makeOps(*till);
        makeKeys(*till);
        committed = keyedOperation(*till, 30);
        const auto standby = db::Database::open(servers.standby());
        QVERIFY(StandbyServer::caughtUp(*till, *standby));
    }
    QCOMPARE(servers.primaryServer().halt(), QString());
    QCOMPARE(servers.standbyServer().promote(), QString());
    const auto promoted = db::Database::open(servers.standby());
    QVERIFY(promoted->session().server != committed.session.server);
    QCOMPARE(lookedUp(*promoted, committed), QStringLiteral("In, In"));
}

// The connection is back on another server (the pass's cluster), where a
// row the mark names is there too and the session that was sent the COMMIT
// is not: its rows and sessions say nothing of that COMMIT.
void TestCommitOutcome::otherServerAnswering()
{
    START_OWN_SERVERS();
    const auto sentTo = db::Database::open(servers_->primary());
    const db::SessionIdentity session = sentTo->session();
    QVERIFY(session.known());
    QVERIFY(!session.server.isEmpty());

    TestDb t(QStringLiteral("pg"));
    makeOps(t.db());
    t.db().exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (1)"));
    const qint64 id = t.db().lastInsertId();
    const VenueLogin venue(t.db());
    const auto elsewhere = db::Database::open(venue.as(t.info()));
    QVERIFY(!elsewhere->session().server.isEmpty());
    QVERIFY(elsewhere->session().server != session.server);
    for (const qint64 markId : {id, id + 1})
        QCOMPARE(lookedUp(*elsewhere, {CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), markId), session}),
                 QStringLiteral("CannotTell(OtherServer), CannotTell(OtherServer)"));
}

// A commit kept by an earlier version of the station names the session that
// was sent it (process ID and start) but not its server, or the server's
// system identifier without its timeline. Whatever server answers now may be
// another with a database of the same name, or a standby of it promoted
// since, a row of the mark's ID there or not; even the one that was sent it
// cannot show that it is. Never "done" nor "not done" then: a person
// settles it.
void TestCommitOutcome::serverNotNamed()
{
    START_OWN_SERVERS();
    const auto primary = primaryWithNewOps();
    const VenueLogin sentToLogin(*primary);
    auto sentTo = db::Database::open(sentToLogin.as(servers_->primary()));
    sentTo->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (1)"));
    const qint64 id = sentTo->lastInsertId();
    const db::SessionIdentity session = sentTo->session();
    QVERIFY(session.known());
    sentTo.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!sessionThere(*primary, session), kLoadedWaitMs);
    const auto back = db::Database::open(sentToLogin.as(servers_->primary()));

    TestDb t(QStringLiteral("pg"));
    makeOps(t.db());
    t.db().exec(QStringLiteral("INSERT INTO Ops (ID, Amount) VALUES (?, 1)"), {id});
    const VenueLogin venue(t.db());
    const auto elsewhere = db::Database::open(venue.as(t.info()));
    for (const QString& server : {QString(), db::serverSystem(session.server).toString()}) {
        for (db::Database* answering : {elsewhere.get(), back.get()}) {
            for (const qint64 markId : {id, id + 1}) {
                const UnansweredCommit commit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), markId),
                                              {session.pid, session.started, server}};
                QVERIFY2(lookedUp(*answering, commit)
                             == QStringLiteral("CannotTell(ServerNotNamed), CannotTell(ServerNotNamed)"),
                         qPrintable(server));
            }
        }
    }
}

void TestCommitOutcome::statementsBalanced_data()
{
    QTest::addColumn<QString>("turns"); // the server of each balanced statement, 0 the primary, over and over
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QStringList>("told"); // what each of the pass and the look-up may tell
    const QString in = QStringLiteral("In"), standby = QStringLiteral("CannotTell(Standby)"),
                  notIn = QStringLiteral("NotIn");
    // In turn, as such a pooler does, from either server: the answers
    // alternate; "done" needs the mark read on the primary, "not done" both
    // the session and the mark.
    QTest::newRow("in turn from the primary, committed") << "01" << true << QStringList{in, standby};
    QTest::newRow("in turn from the standby, committed") << "10" << true << QStringList{in, standby};
    QTest::newRow("in turn from the primary, not committed") << "01" << false << QStringList{standby};
    QTest::newRow("in turn from the standby, not committed") << "10" << false << QStringList{standby};
    // Any three statements on any server (as when other clients' statements
    // take turns between them): never "not done" for what was committed,
    // nor "done" for what was not; the primary alone tells both.
    for (int bits = 0; bits < 8; ++bits) {
        const QString turns = QStringLiteral("%1%2%3").arg(bits >> 2 & 1).arg(bits >> 1 & 1).arg(bits & 1);
        const bool primaryOnly = bits == 0, standbyOnly = bits == 7;
        QTest::addRow("%s, committed", qPrintable(turns))
            << turns << true
            << (primaryOnly ? QStringList{in} : standbyOnly ? QStringList{standby} : QStringList{in, standby});
        QTest::addRow("%s, not committed", qPrintable(turns))
            << turns << false
            << (primaryOnly ? QStringList{notIn} : standbyOnly ? QStringList{standby} : QStringList{notIn, standby});
    }
}

// The connection is back through a pooler that balances each statement on
// its own over the server that was sent the COMMIT and its standby, whose
// replay stands still behind the COMMIT: each answer the look-up relies on
// may come from either. The session that was sent the COMMIT has ended.
void TestCommitOutcome::statementsBalanced()
{
    QFETCH(QString, turns);
    QFETCH(bool, committed);
    QFETCH(QStringList, told);
    START_OWN_SERVERS();
    const StandbyServer& servers = *servers_;
    const auto primary = primaryWithNewOps();
    const VenueLogin venue(*primary);
    const auto standbyAdmin = db::Database::open(servers.standby());
    QVERIFY(StandbyServer::caughtUp(*primary, *standbyAdmin));
    QVERIFY(StandbyServer::pauseReplay(*standbyAdmin));
    const auto resume = qScopeGuard([&] { StandbyServer::resumeReplay(*standbyAdmin); });

    auto till = db::Database::open(venue.as(servers.primary()));
    const db::SessionIdentity session = till->session();
    QVERIFY(session.known());
    till->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (?)"), {Money::fromInt(30).toDb()});
    const qint64 id = till->lastInsertId();
    till.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!sessionThere(*primary, session), kLoadedWaitMs);
    const UnansweredCommit commit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), committed ? id : id + 1),
                                  session};

    BalancingPooler pooler(servers.primary(), servers.standby());
    const auto balanced = db::Database::open(pooler.through(venue.as(servers.primary())));
    pooler.setTurns(turns);
    pooler.takeRoutes();
    const QString outcome = lookedUp(*balanced, commit);
    const QStringList routes = pooler.takeRoutes();
    const QStringList parts = outcome.split(QStringLiteral(", "));
    QVERIFY2(parts.size() == 2 && told.contains(parts.at(0)) && told.contains(parts.at(1)),
             qPrintable(outcome + QStringLiteral("\n  ") + routes.join(QStringLiteral("\n  "))));
}

// The session that was sent the COMMIT is still there, the look-up's
// statements balanced over its server and a standby: asking it to end
// counts only where the server itself took the asking.
void TestCommitOutcome::endAskedOfTheServer()
{
    START_OWN_SERVERS();
    const StandbyServer& servers = *servers_;
    const auto primary = primaryWithNewOps();
    const VenueLogin venue(*primary);
    const auto standbyAdmin = db::Database::open(servers.standby());
    QVERIFY(StandbyServer::caughtUp(*primary, *standbyAdmin));
    const auto live = db::Database::open(venue.as(servers.primary()));
    const db::SessionIdentity session = live->session();
    QVERIFY(session.known());
    const UnansweredCommit commit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 1), session};

    BalancingPooler pooler(servers.primary(), servers.standby());
    const auto balanced = db::Database::open(pooler.through(venue.as(servers.primary())));
    // The session and the mark read on the primary, the asking sent to the
    // standby.
    pooler.setTurns(QStringLiteral("001"));
    bool endAsked = false;
    QCOMPARE(int(ProbeCommit(*balanced, commit, &endAsked).outcome), int(CommitLookUp::Unknown));
    QVERIFY(!endAsked);
    QVERIFY(sessionThere(*primary, session));
    pooler.setTurns(QStringLiteral("0"));
    QCOMPARE(int(ProbeCommit(*balanced, commit, &endAsked).outcome), int(CommitLookUp::Unknown));
    QVERIFY(endAsked);
    QTRY_VERIFY_WITH_TIMEOUT(!sessionThere(*primary, session), kLoadedWaitMs);
    QCOMPARE(int(ProbeCommit(*balanced, commit, &endAsked).outcome), int(CommitLookUp::NotIn));
}

// The mark decides once the session that was sent the COMMIT is known to
// have ended (on SQLite, which has no sessions, always). On PostgreSQL, a
// session that cannot be named (a pooler between): the mark found on its
// server is done, its absence tells nothing; nor does either where its
// server is not known. A mark of a record that later work may write again
// or delete (a stamp) tells when found, never by its absence.
void TestCommitOutcome::markAndEndedSession()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.db().exec(QStringLiteral("CREATE TABLE Ops (ID INTEGER PRIMARY KEY, Amount NUMERIC(19,4))"));
    t.db().exec(QStringLiteral("INSERT INTO Ops (ID, Amount) VALUES (7, 1)"));
    const bool postgres = engine == QLatin1String("pg");
    // A process ID no server session has, on the server this test reaches.
    const db::SessionIdentity ended{1, QStringLiteral("2001-02-03 04:05:06.000007"), t.db().session().server};
    const char* const notNamed = "CannotTell(NotNamed), CannotTell(NotNamed)";
    const char* const rewritten = "CannotTell(RecordRewritable), CannotTell(RecordRewritable)";
    const struct {
        db::SessionIdentity session;
        const char* found;
        const char* absent;
        const char* rewrittenAbsent; // a stamp not found
    } rows[] = {
        {ended, "In, In", "NotIn, NotIn", rewritten},
        {db::SessionIdentity{0, {}, ended.server}, "In, In", postgres ? notNamed : "NotIn, NotIn",
         postgres ? notNamed : rewritten},
        {db::SessionIdentity{}, postgres ? notNamed : "In, In", postgres ? notNamed : "NotIn, NotIn",
         postgres ? notNamed : rewritten},
    };
    for (const auto& r : rows) {
        QCOMPARE(lookedUp(t.db(), {CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7), r.session}),
                 QString::fromLatin1(r.found));
        QCOMPARE(lookedUp(t.db(), {CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 8), r.session}),
                 QString::fromLatin1(r.absent));
        QCOMPARE(lookedUp(t.db(), {CommitMark::rewritableRow(QStringLiteral("Ops"), QStringLiteral("ID"), 7), r.session}),
                 QString::fromLatin1(r.found));
        QCOMPARE(lookedUp(t.db(), {CommitMark::rewritableRow(QStringLiteral("Ops"), QStringLiteral("ID"), 8), r.session}),
                 QString::fromLatin1(r.rewrittenAbsent));
    }
}

// Where the operation wrote a key, the key decides: a row under the mark's
// ID is no proof (it may be another operation's); nor is the key's absence
// while that row is there (the key may have been removed by hand), nor
// past its horizon, as it may have been removed then. Where its table is
// not there, the key decides nothing.
void TestCommitOutcome::keyDecides()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    makeOps(t.db());
    makeKeys(t.db());
    const UnansweredCommit done = keyedOperation(t.db(), 30);
    // A session of its server that has ended.
    const db::SessionIdentity ended{1, QStringLiteral("2001-02-03 04:05:06.000007"), t.db().session().server};
    const QString longAgo = wsclock::format(wsclock::now().addDays(-commitkeys::kKeepDays));
    // An ID no row has.
    const CommitMark nothing = CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 999);
    // Written, then removed by hand while the operation's row stays.
    const UnansweredCommit cleaned = keyedOperation(t.db(), 40);
    t.db().exec(QStringLiteral("DELETE FROM Commit_Keys WHERE CommitKey = ?"), {cleaned.key});
    const struct {
        CommitMark mark;
        QString key;
        QString madeAt;
        const char* told;
    } rows[] = {
        {done.mark, done.key, done.madeAt, "In, In"},
        // Never written, the row under the mark's ID another operation's;
        // or written and removed since: the station cannot tell the two.
        {done.mark, commitkeys::newKey(), done.madeAt, "CannotTell(KeyMissing), CannotTell(KeyMissing)"},
        {cleaned.mark, cleaned.key, cleaned.madeAt, "CannotTell(KeyMissing), CannotTell(KeyMissing)"},
        // Neither the key nor a row under the mark: not in.
        {nothing, commitkeys::newKey(), done.madeAt, "NotIn, NotIn"},
        {done.mark, done.key, longAgo, "In, In"},
        {done.mark, commitkeys::newKey(), longAgo, "CannotTell(KeyExpired), CannotTell(KeyExpired)"},
    };
    for (const auto& r : rows) {
        const UnansweredCommit commit{r.mark, ended, r.key, r.madeAt};
        QCOMPARE(lookedUp(t.db(), commit), QString::fromLatin1(r.told));
    }

    // The table of keys not there: a key proves nothing either way, and the
    // operation's own record decides, as for one that wrote no key (its
    // absence on the server that was sent the COMMIT, that session ended, is
    // "not in", unless later work may have written that record again); a
    // session not known leaves it to a person.
    t.db().exec(QStringLiteral("DROP TABLE Commit_Keys"));
    const struct {
        CommitMark mark;
        QString madeAt;
        db::SessionIdentity session;
        const char* told;
    } gone[] = {
        {done.mark, done.madeAt, ended, "In by its own record, In by its own record"},
        {cleaned.mark, longAgo, ended, "In by its own record, In by its own record"},
        {nothing, done.madeAt, ended, "NotIn by its own record, NotIn by its own record"},
        {CommitMark::rewritableRow(QStringLiteral("Ops"), QStringLiteral("ID"), 999), done.madeAt, ended,
         "CannotTell(RecordRewritable) by its own record, CannotTell(RecordRewritable) by its own record"},
        {CommitMark::rewritableRow(QStringLiteral("Ops"), QStringLiteral("ID"), done.mark.params.first()), done.madeAt,
         ended, "In by its own record, In by its own record"},
        {done.mark, done.madeAt, db::SessionIdentity{},
         engine == QLatin1String("pg") ? "CannotTell(NotNamed) by its own record, CannotTell(NotNamed) by its own record"
                                       : "In by its own record, In by its own record"},
    };
    for (const auto& r : gone) {
        const UnansweredCommit commit{r.mark, r.session, commitkeys::newKey(), r.madeAt};
        QCOMPARE(lookedUp(t.db(), commit), QString::fromLatin1(r.told));
    }
}

// Keys past their horizon go, the others stay, and the windows' thread
// never waits for it: here the table is held by another session (on SQLite,
// the database's write lock) while the purge runs. A purge run on the
// windows' thread would come back from the login only once it had ended.
void TestCommitOutcome::keysPurgedBesideTheWindow()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    makeOps(t.db());
    makeKeys(t.db());
    const QString old = wsclock::format(wsclock::now().addDays(-commitkeys::kKeepDays - 1));
    const QString recent = wsclock::format(wsclock::now().addDays(-commitkeys::kKeepDays + 1));
    {
        db::Transaction tx(t.db());
        for (int i = 0; i < 2500; ++i)
            t.db().exec(QStringLiteral("INSERT INTO Commit_Keys (CommitKey, MadeAt) VALUES (?, ?)"),
                        {commitkeys::newKey(), i % 2 ? old : recent});
        tx.commit();
    }
    const auto holder = t.openAnother();
    holder->begin();
    if (engine == QLatin1String("pg")) holder->exec(QStringLiteral("LOCK TABLE Commit_Keys IN ACCESS EXCLUSIVE MODE"));
    else holder->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (1)"));
    KeyPurge purge;
    KeyPurge::cashierIn(t.info());
    QCOMPARE(purge.runsEnded(), 0);
    // The window goes on meanwhile; the purge waits for the table.
    QTest::qWait(1000);
    QCOMPARE(purge.runsEnded(), 0);
    holder->rollback();
    QTRY_COMPARE_WITH_TIMEOUT(purge.runsEnded(), 1, 60000);
    QCOMPARE(purge.lastRemoved(), 1250);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT COUNT(*) FROM Commit_Keys WHERE MadeAt < ?"),
                           {commitkeys::removeBefore(wsclock::now())})
                 .toInt(),
             0);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT COUNT(*) FROM Commit_Keys")).toInt(), 1250);
}

// The station's end never waits for the purge: the table held by another
// session (on SQLite, the database's write lock), the purge's statement
// under way is ended at once and its thread joined, and nothing is said of
// a purge the end stopped itself.
void TestCommitOutcome::purgeEndsAtOnce()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    makeOps(t.db());
    makeKeys(t.db());
    const auto holder = t.openAnother();
    holder->begin();
    if (engine == QLatin1String("pg")) holder->exec(QStringLiteral("LOCK TABLE Commit_Keys IN ACCESS EXCLUSIVE MODE"));
    else holder->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (1)"));
    const auto release = qScopeGuard([&] { holder->rollback(); });

    std::optional<KeyPurge> purge(std::in_place);
    KeyPurge::cashierIn(t.info());
    if (engine == QLatin1String("pg")) {
        // Its removal waits for the table.
        QTRY_VERIFY_WITH_TIMEOUT(
            t.db().scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND relation = to_regclass('commit_keys')"))
                    .toInt()
                == 1, kLoadedWaitMs);
    } else {
        // Its few statements before the removal take a moment; the removal
        // then waits up to the engine's busy wait.
        QTest::qWait(1000);
    }
    QCOMPARE(purge->runsEnded(), 0);
    const QString failed = endPurge(purge);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

// The station's end comes while the purge's connection is being opened,
// the link gone silent between its login try and its opening: nothing of
// the server comes back, not even the answer to the new connection. The
// opening, still waiting for that answer, is ended at once, not at its
// connect timeout, and another connection being opened beside it to the
// same server is left as it was.
void TestCommitOutcome::purgeEndsWhileItsConnectionOpens()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no link to go silent");
    TestDb t(QStringLiteral("pg"));
    makeOps(t.db());
    makeKeys(t.db());
    CommitRelay relay(CommitRelay::testServer());
    const db::ConnectionInfo overLink = relay.through(t.info());
    const quint16 port = overLink.port();
    // The login try's connection passes, then the link goes silent.
    relay.answerNoneAfter(1);

    std::optional<KeyPurge> purge(std::in_place);
    KeyPurge::cashierIn(overLink);
    QTRY_COMPARE_WITH_TIMEOUT(openingsTo(port), 1, kLoadedWaitMs);
    PGconn* other = db::StartLibpqConnection(overLink);
    const auto finish = qScopeGuard([other] { PQfinish(other); });
    QVERIFY(other && PQsocket(other) >= 0);
    QVERIFY(stillConnecting(PQsocket(other)));
    QCOMPARE(purge->runsEnded(), 0);
    const QString failed = endPurge(purge);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(stillConnecting(PQsocket(other)));
}

void TestCommitOutcome::keyRefusedWhileTheSessionIsOpen_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change"); // the administrator's, %1 the till's login
    QTest::addColumn<bool>("nested");    // the first operation after it runs inside its caller's transaction
    QTest::addColumn<QString>("told");   // what the administrator is told to run, %1 the till's login
    QTest::addColumn<QString>("found");  // what the till found, as he is told it
    const QString revoke = QStringLiteral("REVOKE INSERT ON Commit_Keys FROM %1");
    const QString drop = QStringLiteral("DROP TABLE Commit_Keys");
    const QString grant = QStringLiteral("GRANT SELECT, INSERT, DELETE ON Commit_Keys TO %1;");
    const QString mayNot = QStringLiteral("本收银台的数据库用户 %1 不能读写表 Commit_Keys");
    const QString gone = QStringLiteral("已经没有表 Commit_Keys");
    for (const QString& e : TestDb::engines()) {
        if (e == QLatin1String("pg")) {
            TestDb::newRow(e, "insert revoked") << revoke << false << grant << mayNot;
            TestDb::newRow(e, "insert revoked, inside its caller's transaction") << revoke << true << grant << mayNot;
        }
        TestDb::newRow(e, "table dropped") << drop << false << "CREATE TABLE Commit_Keys" << gone;
        TestDb::newRow(e, "table dropped, inside its caller's transaction")
            << drop << true << "CREATE TABLE Commit_Keys" << gone;
    }
}

// An administrator revokes the right to write the keys, or drops their
// table, while a till's session is open (its answer that it writes them
// read once per session). The next operation goes in, without a key, its
// rows there once, and so do the ones after it; inside its caller's
// transaction it cannot be run again, and the refusal goes to the caller.
// The administrator is told once what the till found and what to run; never
// that it could not make the table, which it did not try.
void TestCommitOutcome::keyRefusedWhileTheSessionIsOpen()
{
    QFETCH(QString, engine);
    QFETCH(QString, change);
    QFETCH(bool, nested);
    QFETCH(QString, told);
    QFETCH(QString, found);
    TestDb t(engine);
    db::Database& admin = t.db();
    makeOps(admin);
    makeKeys(admin);
    makeErrorLog(admin);
    std::optional<VenueLogin> venue;
    std::unique_ptr<db::Database> till;
    QString login;
    if (engine == QLatin1String("pg")) {
        venue.emplace(admin);
        login = venue->as(t.info()).user;
        till = db::Database::open(venue->as(t.info()));
    } else {
        till = t.openAnother();
    }
    const auto operation = [&](int amount) {
        return RunMoneyTransaction<qint64>(*till, QStringLiteral("充值"), [&](CommitWatch<qint64>& watch) {
            db::Transaction tx(*till);
            till->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (?)"), {Money::fromInt(amount).toDb()});
            const qint64 id = till->lastInsertId();
            watch.beforeCommit(id, CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id));
            tx.commit();
            return id;
        });
    };
    const auto rows = [&](int amount) {
        return admin.scalar(QStringLiteral("SELECT COUNT(*) FROM Ops WHERE Amount = ?"), {Money::fromInt(amount).toDb()})
            .toInt();
    };
    const auto keys = [&] {
        return admin.tableExists(QStringLiteral("Commit_Keys"))
                 ? admin.scalar(QStringLiteral("SELECT COUNT(*) FROM Commit_Keys")).toInt()
                 : -1;
    };
    operation(1);
    QCOMPARE(keys(), 1);

    const auto withLogin = [&](const QString& text) { return text.contains(QLatin1String("%1")) ? text.arg(login) : text; };
    admin.exec(withLogin(change));
    if (nested) {
        bool refused = false;
        try {
            db::Transaction caller(*till);
            till->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (2)"));
            operation(3);
            caller.commit();
        } catch (const db::DbError&) {
            refused = true;
        }
        QVERIFY(refused);
        QVERIFY(!till->inTransaction());
        QCOMPARE(rows(2) + rows(3), 0);
    }
    for (const int amount : {4, 5, 6}) {
        const qint64 id = operation(amount);
        QCOMPARE(rows(amount), 1);
        QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM Ops WHERE ID = ? AND Amount = ?"),
                              {id, Money::fromInt(amount).toDb()})
                     .toInt(),
                 1);
    }
    QCOMPARE(keys(), change.startsWith(QLatin1String("DROP")) ? -1 : 1);

    const QStringList log = TestDb::rowsOf(admin, QStringLiteral("SELECT TextData FROM Error_Log WHERE TextData LIKE ?"),
                                           {QStringLiteral("%Commit_Keys%")});
    QVERIFY2(log.size() == 1 && log.first().contains(withLogin(told)) && log.first().contains(withLogin(found))
                 && !log.first().contains(QStringLiteral("未能创建")),
             qPrintable(log.join(u'\n')));
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM Error_Log")).toInt(), 1);
}

void TestCommitOutcome::keysGoneFoundByTheNextSession_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("outage");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "the till's connection opened again") << false;
        // Only a server goes away and ends the till's session.
        if (e == QLatin1String("pg")) TestDb::newRow(e, "the server away a moment") << true;
    }
}

// The table of keys dropped while a till runs, then its connection opened
// again (every lost answer brings a reconnect), then top-ups: the new
// session finds the table gone before its first key. Each top-up is in the
// books once, without a key, and the administrator is told once in the run
// what the till found and what to run: one row of the error log, one line
// of the program's output.
void TestCommitOutcome::keysGoneFoundByTheNextSession()
{
    QFETCH(QString, engine);
    QFETCH(bool, outage);
    TestDb t(engine);
    db::Database& admin = t.db();
    makeOps(admin);
    makeKeys(admin);
    makeErrorLog(admin);
    // The till's own login, as a station's (PostgreSQL): what it is told
    // names it.
    std::optional<VenueLogin> venue;
    std::unique_ptr<db::Database> till;
    if (engine == QLatin1String("pg")) {
        venue.emplace(admin);
        till = db::Database::open(venue->as(t.info()));
    } else {
        till = t.openAnother();
    }
    const SaidInOutput said;
    const auto topUp = [&](int amount) {
        return asACashier([&] {
            return RunMoneyTransaction<qint64>(*till, QStringLiteral("充值"), [&](CommitWatch<qint64>& watch) {
                db::Transaction tx(*till);
                till->exec(QStringLiteral("INSERT INTO Ops (Amount) VALUES (?)"), {Money::fromInt(amount).toDb()});
                const qint64 id = till->lastInsertId();
                watch.beforeCommit(id, CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id));
                tx.commit();
                return id;
            });
        });
    };
    const auto books = [&](const QString& sql) { return asACashier([&] { return admin.scalar(sql).toInt(); }); };
    topUp(100);
    QCOMPARE(books(QStringLiteral("SELECT COUNT(*) FROM Commit_Keys")), 1);

    admin.exec(QStringLiteral("DROP TABLE Commit_Keys"));
    const quint64 session = till->sessionNumber();
    if (outage) {
        t.serverGoesAway();
        t.serverComesBack();
    } else {
        till->reopen();
    }
    const QString told = QStringLiteral("收款时写入表 Commit_Keys 被拒绝：");
    const auto logged = [&] {
        return asACashier([&] { return TestDb::rowsOf(admin, QStringLiteral("SELECT TextData FROM Error_Log")); });
    };
    // Told as the first top-up after it is made, then never again.
    for (const int amount : {200, 300}) {
        topUp(amount);
        QCOMPARE(books(QStringLiteral("SELECT COUNT(*) FROM Ops WHERE Amount = %1").arg(amount)), 1);
        const QStringList log = logged();
        QVERIFY2(log.size() == 1 && log.first().contains(told)
                     && log.first().contains(QStringLiteral("已经没有表 Commit_Keys"))
                     && log.first().contains(QStringLiteral("CREATE TABLE Commit_Keys")),
                 qPrintable(log.join(u'\n')));
        QCOMPARE(said.warnings().filter(told).size(), 1);
    }
    QVERIFY(till->sessionNumber() != session);
    QCOMPARE(books(QStringLiteral("SELECT COUNT(*) FROM Ops")), 3);
}

QTEST_MAIN(TestCommitOutcome)
#include "tst_commitoutcome.moc"
