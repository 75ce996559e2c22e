// On a path that goes silent (a forwarder or tunnel that stopped relaying
// while its kernel still acknowledges, so that no keepalive or user timeout
// trips), what the database driver sends on its own waits no longer than
// the station's statements do: its opening of the connection once the
// login was let in, and the freeing of the statements it had prepared. Each
// ends as a lost connection, and the connection works again once the path
// speaks. A wait without its limit would last for ever: the watchdog ends
// the test then.
#include "CommitRelay.h"
#include "DeadLink.h"
#include "TestDb.h"
#include "platform/db/Database.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;

class TestDriverWaits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void silentPath_data();
    void silentPath();
};

void TestDriverWaits::silentPath_data()
{
    QTest::addColumn<QByteArray>("silentAt"); // what the path goes silent at
    QTest::newRow("the driver's own statements, opening the connection again") << QByteArray("SET DATESTYLE");
    QTest::newRow("the freeing of statements a schema change retired") << QByteArray("DEALLOCATE");
}

void TestDriverWaits::silentPath()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no path to go silent");
    QFETCH(QByteArray, silentAt);
    CommitRelay relay(CommitRelay::testServer());
    TestDb t(QStringLiteral("pg"));
    const auto till = db::Database::open(relay.through(t.info()));
    till->setAnswerLimit(1s);
    // The try to log in again is waited for whole: not a test of the window's answering.
    const auto hold = db::setWindowsThreadHold(60s);
    const auto holdBack = qScopeGuard([hold] { db::setWindowsThreadHold(hold); });
    std::function<void()> statement;
    if (silentAt == "DEALLOCATE") {
        // Kept prepared, then retired by a schema change and freed at once.
        till->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_class"));
        statement = [&] { till->exec(QStringLiteral("CREATE TABLE Waits (N INTEGER)")); };
    } else {
        // Its session ended: the next statement logs in again, and the
        // driver opens its connection once the try was let in.
        t.db().exec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                                   "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        statement = [&] { till->scalar(QStringLiteral("SELECT 1")); };
    }
    relay.goSilentAt(silentAt);

    const deadlink::Watchdog watchdog(180s, "a wait of the database driver on a silent path had no limit", [] {});
    QElapsedTimer took;
    took.start();
    try {
        statement();
        QFAIL("a statement went through a silent path");
    } catch (const db::DbError& e) {
        QVERIFY2(e.lostConnection(), qPrintable(e.reason()));
    }
    // connect_timeout and the answer limit, with a margin for a loaded machine.
    QVERIFY2(took.elapsed() < 90000, qPrintable(QString::number(took.elapsed())));

    relay.speakAgain();
    t.reconnectPausesOver();
    QCOMPARE(till->scalar(QStringLiteral("SELECT 1")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestDriverWaits)
#include "tst_driverwaits.moc"
