// A connection whose server is away, refuses its login, or ends each new
// session at once, is tried again after pauses that grow (1 s doubling to
// 15 s), not at every statement; a statement meanwhile fails at once as the
// last try did, with no login sent. After a refused login the process's
// source of fresh connection details is asked just before each later try,
// and what it gives is used. A program that is ending opens no lost connection again.
// The cashier's own command tries at once, whatever the pause.
// The clock is the test's own: nothing here waits for a pause. The wait for a
// try is the station's own: a statement on the windows' thread waits for it a
// moment only, and one told the connection is still away while the try goes
// on is taken again, as a cashier does, until the try's outcome comes.
#include "AsACashier.h"
#include "TestDb.h"
#include "platform/db/Database.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

class TestReconnect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pauseSchedule_data();
    void pauseSchedule();
    void refusedLoginTriedAfterPauses();
    void sessionEndedAtOnceWaitsItsPause();
    void leavingOpensNoConnection();
    void cashierCommandTriesAtOnce_data();
    void cashierCommandTriesAtOnce();
    void oneTryForEachInput();
    void pausesOverLastAsLongAsTheirTestDb();

private:
    const StationsHold hold_;
};

namespace {

// What a statement on `d` meets: the error, or none.
std::optional<db::DbError> statementOn(db::Database& d)
{
    try {
        d.scalar(QStringLiteral("SELECT 1"));
    } catch (const db::DbError& e) {
        return e;
    }
    return std::nullopt;
}

// The test's own reconnect clock: it stands still unless moved, and counts
// its readings. The connection reads it to decide whether its pause is over
// and to start the next pause as it takes a failed try's outcome; while a
// try is still under way beside the windows' thread, a statement is told the
// connection is still away without reading it.
struct StillClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    int reads = 0;
    StillClock()
    {
        db::setReconnectClock([this] {
            ++reads;
            return now;
        });
    }
    ~StillClock() { db::setReconnectClock({}); }
    StillClock(const StillClock&) = delete;
    StillClock& operator=(const StillClock&) = delete;
};

// What a statement on `d` meets once no try to open it again is under way,
// the clock standing still: while it is told the connection is still away
// and the clock went unread, it is taken again a moment later, as a cashier
// does. A try's outcome is taken by the first statement after the try ends.
std::optional<db::DbError> settledOn(db::Database& d, const StillClock& clock)
{
    std::optional<db::DbError> met = statementOn(d);
    const QDeadlineTimer patience(kCashiersPatience);
    while (met && !patience.hasExpired()) {
        const int reads = clock.reads;
        met = statementOn(d);
        if (!met || clock.reads > reads) break;
        QTest::qWait(20);
    }
    return met;
}

// The reconnect clock's reading, the clock left in place.
std::chrono::steady_clock::time_point reconnectClockReads()
{
    const db::ReconnectClock clock = db::setReconnectClock({});
    db::setReconnectClock(clock);
    return clock ? clock() : std::chrono::steady_clock::time_point{};
}

} // namespace

void TestReconnect::pauseSchedule_data()
{
    QTest::addColumn<int>("failedTries");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("none failed yet") << 0 << 0;
    QTest::newRow("first") << 1 << 1000;
    QTest::newRow("second") << 2 << 2000;
    QTest::newRow("third") << 3 << 4000;
    QTest::newRow("fourth") << 4 << 8000;
    QTest::newRow("fifth: the longest") << 5 << 15000;
    QTest::newRow("after hours of it") << 100000 << 15000;
}

void TestReconnect::pauseSchedule()
{
    QFETCH(int, failedTries);
    QFETCH(int, pauseMs);
    QCOMPARE(db::reconnectPause(failedTries).count(), pauseMs);
}

// PostgreSQL only: a SQLite file has no login to refuse, and never loses
// its connection.
void TestReconnect::refusedLoginTriedAfterPauses()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no login");
    TestDb t("pg");
    const auto admin = t.openAnother();
    const QString role = QStringLiteral("r_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString other = role + QStringLiteral("_b");
    for (const QString& r : {role, other}) admin->exec(QStringLiteral("CREATE ROLE %1 LOGIN SUPERUSER").arg(r));
    StillClock clock;
    auto& now = clock.now;
    int asked = 0;
    std::optional<db::ConnectionInfo> answer;
    db::setFreshConnectionSource([&](const db::ConnectionInfo&) {
        ++asked;
        return answer;
    });
    const auto restore = qScopeGuard([&] {
        db::setFreshConnectionSource({});
        for (const QString& r : {role, other}) {
            admin->tryExec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE usename = ?"),
                           {r});
            admin->tryExec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(r));
        }
    });

    db::ConnectionInfo info = t.info();
    info.user = role;
    std::unique_ptr<db::Database> opened;
    try {
        opened = db::Database::open(info);
    } catch (const db::DbError& e) {
        QSKIP(qPrintable(QStringLiteral("the test server does not let a new role in: ") + e.reason()));
    }
    db::Database& d = *opened;
    QCOMPARE(d.loginAttempts(), 1);
    const auto endSessions = [&] {
        admin->exec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE usename = ?"),
                    {role});
    };
    // What a statement meets once a try it started has ended: the error, or none.
    const auto statement = [&] { return settledOn(d, clock); };

    // The administrator takes the login away and ends its sessions: the read
    // that meets the loss tries once at once, and is refused.
    admin->exec(QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(role));
    endSessions();
    const std::optional<db::DbError> first = statement();
    QVERIFY(first);
    QVERIFY(first->lostConnection());
    QVERIFY2(first->loginRefused(), qPrintable(first->reason()));
    QCOMPARE(first->code(), QStringLiteral("28000"));
    QCOMPARE(d.loginAttempts(), 2);

    // A minute of statements every tenth of a second: tries at 1, 3, 7, 15,
    // 30, 45 and 60 s, each after asking for fresh details; the rest fail at
    // once, told as the refusal.
    for (int ms = 100; ms <= 60000; ms += 100) {
        now += 100ms;
        const std::optional<db::DbError> e = statement();
        QVERIFY(e && e->loginRefused() && e->lostConnection());
    }
    QCOMPARE(d.loginAttempts(), 2 + 7);
    QCOMPARE(asked, 7);

    // Let in again: the next try (at 75 s) opens it, and the pauses start
    // over: a loss after that is tried again at once.
    admin->exec(QStringLiteral("ALTER ROLE %1 LOGIN").arg(role));
    QVERIFY(statement());
    now += 15s;
    QVERIFY(!statement());
    QCOMPARE(d.loginAttempts(), 10);
    endSessions();
    QVERIFY(!statement());
    QCOMPARE(d.loginAttempts(), 11);

    // A server away that refuses no login asks for no fresh details.
    const int askedBefore = asked;
    t.serverGoesAway();
    const std::optional<db::DbError> away = statement();
    QVERIFY(away && away->lostConnection() && !away->loginRefused());
    now += 1s;
    QVERIFY(statement());
    QCOMPARE(asked, askedBefore);
    QCOMPARE(d.loginAttempts(), 13);
    // The pauses are over on the test's own clock, which goes on serving.
    t.serverComesBack();
    now += 2s;
    QVERIFY(!statement());
    asACashier([&] { return admin->scalar(QStringLiteral("SELECT 1")); }); // ended with the others

    // Refused again, then a try that fails otherwise (the server away
    // meanwhile, as a login that times out on a busy computer): the tries
    // after it still ask just before they log in, and the details the
    // source gives are those of the next try.
    admin->exec(QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(role));
    endSessions();
    const std::optional<db::DbError> refusedAgain = statement();
    QVERIFY(refusedAgain && refusedAgain->loginRefused());
    const int askedAtRefusal = asked;
    admin->exec(QStringLiteral("ALTER ROLE %1 LOGIN").arg(role));
    t.serverGoesAway();
    now += 1s;
    const std::optional<db::DbError> awayAfterRefusal = statement();
    QVERIFY(awayAfterRefusal && !awayAfterRefusal->loginRefused());
    QCOMPARE(asked, askedAtRefusal + 1);
    t.serverComesBack();
    asACashier([&] { return admin->scalar(QStringLiteral("SELECT 1")); }); // ended with the others
    admin->exec(QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(role));
    db::ConnectionInfo fresh = info;
    fresh.user = other;
    answer = fresh;
    now += 2s;
    QVERIFY(!statement());
    QCOMPARE(asked, askedAtRefusal + 2);
    QCOMPARE(d.scalar(QStringLiteral("SELECT current_user")).toString(), other);
    QCOMPARE(d.info().user, other);
}

// A server that lets the login in and ends the session before it is
// prepared: each such try is a failed one, and the next waits its pause.
void TestReconnect::sessionEndedAtOnceWaitsItsPause()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file never loses its connection");
    TestDb t("pg");
    const auto admin = t.openAnother();
    const auto opened = t.openAnother();
    db::Database& d = *opened;
    StillClock clock;
    auto& now = clock.now;
    const auto endOthers = [&] {
        admin->exec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                                   "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    };
    // The preparation's first statement finds its session ended.
    bool ending = true;
    d.setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (ending && sql.contains(QLatin1StringView("pg_proc"))) endOthers();
    });

    endOthers();
    std::optional<db::DbError> e = settledOn(d, clock);
    QVERIFY(e && e->lostConnection());
    QCOMPARE(d.loginAttempts(), 2);
    for (int i = 0; i < 10; ++i) {
        e = settledOn(d, clock);
        QVERIFY(e && e->lostConnection());
    }
    QCOMPARE(d.loginAttempts(), 2);
    // Tries after 1 s, then after 2 s more.
    now += 1s;
    QVERIFY(settledOn(d, clock));
    QCOMPARE(d.loginAttempts(), 3);
    now += 1s;
    QVERIFY(settledOn(d, clock));
    QCOMPARE(d.loginAttempts(), 3);

    // Sessions last again: the next try opens it, and a loss after that is
    // tried again at once.
    ending = false;
    now += 1s;
    QVERIFY(!settledOn(d, clock));
    QCOMPARE(d.loginAttempts(), 4);
    endOthers();
    QVERIFY(!settledOn(d, clock));
    QCOMPARE(d.loginAttempts(), 5);
}

// A program that is ending sends no login for a lost connection, even once
// its pause is over and the server is back: its statements fail at once, as
// the last try did, or as a lost connection when none was made.
void TestReconnect::leavingOpensNoConnection()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file never loses its connection");
    TestDb t("pg");
    const auto tried = t.openAnother();
    const auto untried = t.openAnother();
    untried->stopReopening();
    t.serverGoesAway();
    const std::optional<db::DbError> away = statementOn(*tried);
    QVERIFY(away && away->lostConnection());
    QCOMPARE(tried->loginAttempts(), 2);
    tried->stopReopening();
    t.serverComesBack();

    std::optional<db::DbError> e = statementOn(*tried);
    QVERIFY(e && e->lostConnection());
    QCOMPARE(e->reason(), away->reason());
    QCOMPARE(tried->loginAttempts(), 2);
    e = statementOn(*untried);
    QVERIFY(e && e->lostConnection());
    QCOMPARE(untried->loginAttempts(), 1);
}

void TestReconnect::cashierCommandTriesAtOnce_data()
{
    QTest::addColumn<QList<int>>("deliveries"); // the events being delivered, outermost first
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("a mouse press") << QList<int>{QEvent::MouseButtonPress} << true;
    QTest::newRow("a mouse release: a button's click") << QList<int>{QEvent::MouseButtonRelease} << true;
    QTest::newRow("a key press") << QList<int>{QEvent::KeyPress} << true;
    QTest::newRow("a key release") << QList<int>{QEvent::KeyRelease} << true;
    QTest::newRow("a shortcut: a menu's key") << QList<int>{QEvent::Shortcut} << true;
    QTest::newRow("a timer") << QList<int>{QEvent::Timer} << false;
    QTest::newRow("a timer while a press is handled: a box's loop")
        << QList<int>{QEvent::MouseButtonPress, QEvent::Timer} << false;
    QTest::newRow("a key in a box a timer opened") << QList<int>{QEvent::Timer, QEvent::KeyPress} << true;
}

// The server came back within the pause after a failed try: a statement of
// the cashier's own input tries at once; any other waits the pause out.
void TestReconnect::cashierCommandTriesAtOnce()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file never loses its connection");
    QFETCH(QList<int>, deliveries);
    QFETCH(bool, atOnce);
    TestDb t("pg");
    const auto opened = t.openAnother();
    db::Database& d = *opened;
    auto now = std::chrono::steady_clock::now();
    const auto stationClock = [&now] { return now; };
    db::setReconnectClock(stationClock);
    // The try is waited for whole: not a test of the window's answering.
    const auto hold = db::setWindowsThreadHold(60s);
    const auto restore = qScopeGuard([hold] {
        db::setReconnectClock({});
        db::setWindowsThreadHold(hold);
    });
    t.serverGoesAway();
    QVERIFY(statementOn(d));
    QCOMPARE(d.loginAttempts(), 2);
    t.serverComesBack();
    db::setReconnectClock(stationClock);
    now += 500ms;

    std::optional<db::DbError> e;
    {
        std::vector<std::unique_ptr<QEvent>> events;
        std::vector<std::unique_ptr<db::EventDelivery>> delivering;
        for (int type : deliveries) {
            events.push_back(std::make_unique<QEvent>(QEvent::Type(type)));
            delivering.push_back(std::make_unique<db::EventDelivery>(events.back().get()));
        }
        e = statementOn(d);
        while (!delivering.empty()) delivering.pop_back();
    }
    QVERIFY(!db::EventDelivery::cashierInput());
    QCOMPARE(!e, atOnce);
    QCOMPARE(d.loginAttempts(), atOnce ? 3 : 2);
    if (atOnce) return;
    // The pause over, the next statement tries.
    now += 1s;
    QVERIFY(!statementOn(d));
    QCOMPARE(d.loginAttempts(), 3);
}

// The server stays away: each press tries once, and its later statements
// keep the pause after that try.
void TestReconnect::oneTryForEachInput()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file never loses its connection");
    TestDb t("pg");
    const auto opened = t.openAnother();
    db::Database& d = *opened;
    const auto now = std::chrono::steady_clock::now();
    db::setReconnectClock([now] { return now; });
    const auto hold = db::setWindowsThreadHold(60s);
    const auto restore = qScopeGuard([hold] {
        db::setReconnectClock({});
        db::setWindowsThreadHold(hold);
    });
    t.serverGoesAway();
    QVERIFY(statementOn(d));
    QCOMPARE(d.loginAttempts(), 2);
    const QEvent press(QEvent::MouseButtonPress);
    for (int presses = 1; presses <= 2; ++presses) {
        const db::EventDelivery delivery(&press);
        QVERIFY(statementOn(d));
        QVERIFY(statementOn(d));
        QCOMPARE(d.loginAttempts(), 2 + presses);
    }
    t.serverComesBack();
}

// TestDb moves the reconnect clock on for the test that ends its pauses,
// and puts the test's own clock back when it ends.
void TestReconnect::pausesOverLastAsLongAsTheirTestDb()
{
    for (const QString& engine : TestDb::engines()) {
        const std::chrono::steady_clock::time_point at(24h);
        db::setReconnectClock([at] { return at; });
        const auto restore = qScopeGuard([] { db::setReconnectClock({}); });
        {
            TestDb t(engine);
            t.reconnectPausesOver();
            QVERIFY(reconnectClockReads() == at + db::reconnectPause(1000));
            t.reconnectPausesOver();
            QVERIFY(reconnectClockReads() == at + 2 * db::reconnectPause(1000));
        }
        QVERIFY(reconnectClockReads() == at);

        // A clock the test set since is its own: left in place.
        const std::chrono::steady_clock::time_point later(48h);
        {
            TestDb t(engine);
            t.reconnectPausesOver();
            db::setReconnectClock([later] { return later; });
        }
        QVERIFY(reconnectClockReads() == later);
    }
}

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
