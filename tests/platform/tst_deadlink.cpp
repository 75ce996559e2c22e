// A till's link to the server dies without a word (a pulled cable, a dead
// switch): packets vanish and no reset comes. The link is cut for real, in a
// private network namespace of this process, between a till address and a
// server of the test's own listening on TCP there (the pass's server listens
// on a Unix socket only, where nothing can be cut, and its side of a session
// is the one whose keepalives end a dead till's). Measured against the
// station's promises: a statement under way fails as a lost connection
// within 20 s; another till waits at most 60 s for the locks the dead one
// held inside its settlement; once the link is back the same connection
// works again within 30 s, with the pauses between its tries grown to the
// longest. Runs as root (CI does); elsewhere it skips, saying why, and
// under CI fails.
#include "AsACashier.h"
#include "DeadLink.h"
#include "OwnNamespace.h"
#include "TestDb.h"
#include "platform/db/Database.h"
#include "platform/db/LibpqConnection.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using namespace deadlink;

namespace {

double secondsSince(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

} // namespace

class TestDeadLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void deadLinkEndsWaitsOnBothSides();

private:
    // The station's own wait for a try to log in again: the till's
    // statements meet the outage as a cashier's do.
    const StationsHold hold_;
    std::optional<LinkServer> server_;
};

void TestDeadLink::initTestCase()
{
    // Its own server: run once, in the PostgreSQL pass.
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("runs in the PostgreSQL pass (CASHIER_TEST_PG)");
    if (!unavailable().isEmpty()) SKIP_WITHOUT_NAMESPACE(unavailable());
    server_.emplace();
    const QString failed = server_->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestDeadLink::deadLinkEndsWaitsOnBothSides()
{
    auto other = db::Database::open(db::ConnectionInfo::fromConninfo(server_->socketConninfo()));
    other->exec(QStringLiteral("CREATE TABLE System_Setup (Main_Item VARCHAR(50), Sub_Item VARCHAR(50), Item_Value VARCHAR(255))"));
    const QVariantList numbering{QStringLiteral("Ticket"), QStringLiteral("TickSele")};
    other->exec(QStringLiteral("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES (?, ?, '0')"), numbering);
    const QString lockNumbering =
        QStringLiteral("UPDATE System_Setup SET Item_Value = Item_Value WHERE Main_Item = ? AND Sub_Item = ?");

    auto till = db::Database::open(LinkServer::overLink());
    // The server's side of the session carries the limits (a Unix socket
    // would show its keepalives as 0).
    using L = db::LinkLimits;
    const std::pair<const char*, int> serverSide[] = {
        {"tcp_keepalives_idle", L::keepaliveIdleSeconds}, {"tcp_keepalives_interval", L::keepaliveIntervalSeconds},
        {"tcp_user_timeout", L::userTimeoutMs},           {"client_connection_check_interval", L::clientCheckSeconds * 1000},
        {"idle_in_transaction_session_timeout", L::idleInTransactionSeconds * 1000},
    };
    for (const auto& [name, value] : serverSide)
        QCOMPARE(till->scalar(QStringLiteral("SELECT setting FROM pg_settings WHERE name = ?"), {QString::fromLatin1(name)})
                     .toInt(),
                 value);

    // The till's settlement holds the numbering row and waits for the
    // server's answer to its next statement when the link dies. Another
    // till, whose link stays up, then wants the same row.
    std::atomic<bool> cutDone{false};
    std::atomic<double> otherWaited{-1};
    QString otherFailed;
    Clock::time_point cutAt;
    std::thread otherTill([&] {
        PGconn* c = PQconnectdb(server_->socketConninfo().toUtf8().constData());
        const auto ask = [c](const char* sql) {
            PGresult* r = PQexec(c, sql);
            const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
            const QString v = ok && PQntuples(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
            PQclear(r);
            return v;
        };
        // Cut once the till's statement is under way on the server (a bound
        // for a loaded machine, not a speed).
        const auto limit = Clock::now() + 60s;
        while (ask("SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND wait_event = 'PgSleep'")
                   != QLatin1String("1")
               && Clock::now() < limit)
            std::this_thread::sleep_for(20ms);
        cutAt = Clock::now();
        const bool cut = std::system(kCut) == 0;
        cutDone = true;
        if (!cut) {
            otherFailed = QStringLiteral("the link could not be cut");
        } else {
            // Never longer than the test's own bound and a margin.
            ask("SET statement_timeout = '120s'");
            PGresult* r = PQexec(c, "UPDATE System_Setup SET Item_Value = Item_Value WHERE Main_Item = 'Ticket' AND Sub_Item = 'TickSele'");
            if (PQresultStatus(r) == PGRES_COMMAND_OK) otherWaited = secondsSince(cutAt);
            else otherFailed = QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
        }
        PQfinish(c);
    });
    const auto joinOther = qScopeGuard([&] {
        if (otherTill.joinable()) otherTill.join();
    });

    std::optional<db::DbError> lost;
    {
        db::Transaction settlement(*till);
        QCOMPARE(till->exec(lockNumbering, numbering), 1);
        const Watchdog watchdog(120s, "a statement over a dead link still waited after two minutes", [this] {
            std::system(kMend);
            server_->stop();
        });
        try {
            till->scalar(QStringLiteral("SELECT pg_sleep(60)"));
        } catch (const db::DbError& e) {
            lost = e;
        }
    }
    QVERIFY2(cutDone, "the statement never reached the server");
    const double toBox = secondsSince(cutAt);
    QVERIFY2(lost && lost->lostConnection(), lost ? qPrintable(lost->reason()) : "the statement came back over a dead link");
    QVERIFY2(toBox < 20, qPrintable(QStringLiteral("lost connection told after %1 s").arg(toBox)));

    // The link stays dead until the pauses between the till's tries have
    // grown to the longest: its return then finds the longest before the
    // next try. A statement is told the connection is still away at once
    // while a try waits beside it; the try that makes the pause the longest
    // has ended, and its failure been taken, by its connect timeout.
    const int loginsBefore = till->loginAttempts();
    int pausesToLongest = 1;
    while (db::reconnectPause(pausesToLongest) < db::reconnectPause(pausesToLongest + 1)) ++pausesToLongest;
    const auto statementsFail = [&] {
        try {
            till->scalar(QStringLiteral("SELECT 1"));
            return false;
        } catch (const db::DbError& e) {
            if (!e.lostConnection()) qWarning().noquote() << e.reason();
            return e.lostConnection();
        }
    };
    const auto outageLimit = Clock::now() + 180s;
    while (till->loginAttempts() - loginsBefore < pausesToLongest && Clock::now() < outageLimit) {
        QVERIFY2(statementsFail(), "a statement went through a dead link, or failed otherwise");
        QTest::qWait(50); // the till's own pace of statements
    }
    const auto lastTryEnded = Clock::now() + std::chrono::seconds(db::LinkLimits::connectSeconds + 3);
    while (Clock::now() < lastTryEnded) {
        QVERIFY2(statementsFail(), "a statement went through a dead link, or failed otherwise");
        QTest::qWait(50);
    }
    QCOMPARE(till->loginAttempts() - loginsBefore, pausesToLongest);

    otherTill.join();
    QVERIFY2(otherFailed.isEmpty(), qPrintable(otherFailed));
    QVERIFY2(otherWaited >= 0 && otherWaited < 60,
             qPrintable(QStringLiteral("another till waited %1 s for the dead till's locks").arg(otherWaited.load())));

    QCOMPARE(std::system(kMend), 0);
    const Clock::time_point mended = Clock::now();
    QCOMPARE(asACashier([&] { return till->scalar(QStringLiteral("SELECT 1")); }, 120s).toInt(), 1);
    const double back = secondsSince(mended);
    QVERIFY2(back < 30, qPrintable(QStringLiteral("working again %1 s after the link's return").arg(back)));
    qInfo("lost connection told %.1f s after the cut; another till waited %.1f s; working again %.1f s after the return",
          toBox, otherWaited.load(), back);
    // The settlement's row is free and the same connection takes it.
    QCOMPARE(db::runTransaction(*till, [&] {
                 db::Transaction t(*till);
                 const int n = till->exec(lockNumbering, numbering);
                 t.commit();
                 return n;
             }),
             1);
}

int main(int argc, char** argv)
{
    // Before the application starts any thread: unshare moves only the
    // thread that calls it.
    unavailable() = enterPrivateNetwork();
    QApplication app(argc, argv);
    TestDeadLink test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deadlink.moc"
