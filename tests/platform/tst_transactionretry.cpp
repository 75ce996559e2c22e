// A transaction the engine undoes for a deadlock runs again from its start,
// a bounded number of times, on both engines: a real deadlock on
// PostgreSQL, the failures typed by the engines' own codes, and the
// transactions that must not run again.
#include "TestDb.h"
#include "platform/db/Dialect.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using db::DbError;

namespace {

void createAccounts(db::Database& d)
{
    const db::Dialect& x = d.dialect();
    d.exec(QStringLiteral("CREATE TABLE Accounts (Code %1 PRIMARY KEY, Amount %2)")
               .arg(x.columnType(db::ColumnType::VarChar, 20, true), x.columnType(db::ColumnType::Money)));
    d.exec(QStringLiteral("INSERT INTO Accounts (Code, Amount) VALUES ('A', 0), ('B', 0)"));
}

void add(db::Database& d, const char* code)
{
    d.exec(QStringLiteral("UPDATE Accounts SET Amount = Amount + 1 WHERE Code = ?"), {QString::fromLatin1(code)});
}

// The engine undoing the transaction for a deadlock: on PostgreSQL raised by
// the server with the deadlock's own code; SQLite, whose transactions hold
// the write lock from their start, never deadlocks, so it is stood in for.
[[noreturn]] void deadlock(db::Database& d)
{
    if (d.engine() == db::Engine::Postgres)
        d.exec(QStringLiteral("DO $$ BEGIN RAISE EXCEPTION 'deadlock detected' USING ERRCODE = 'deadlock_detected'; END $$"));
    throw DbError(QStringLiteral("deadlock detected"), {}, DbError::Kind::Deadlock);
}

} // namespace

class TestTransactionRetry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failuresAreTyped_data() { ENGINE_DATA(); }
    void failuresAreTyped();
    void realDeadlockRunsAgain_data() { ENGINE_DATA(); }
    void realDeadlockRunsAgain();
    void givenUpAfterTheBound_data() { ENGINE_DATA(); }
    void givenUpAfterTheBound();
    void notRunAgain_data();
    void notRunAgain();
    void lockRowsHoldsEveryRow_data() { ENGINE_DATA(); }
    void lockRowsHoldsEveryRow();
};

// A lock another connection holds, waited for until the wait is given up,
// and a deadlock, each with its kind; any other failure is of no kind.
void TestTransactionRetry::failuresAreTyped()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    createAccounts(t.db());
    const bool pg = engine == QStringLiteral("pg");

    auto other = t.openAnother();
    db::Transaction holding(*other);
    add(*other, "A");
    t.db().exec(pg ? QStringLiteral("SET lock_timeout = '50ms'") : QStringLiteral("PRAGMA busy_timeout = 50"));
    int attempts = 0;
    try {
        db::runTransaction(t.db(), [&] {
            ++attempts;
            db::Transaction tx(t.db());
            add(t.db(), "A");
            tx.commit();
        });
        QFAIL("the lock was not waited for");
    } catch (const DbError& e) {
        QCOMPARE(e.kind(), DbError::Kind::Busy);
        QVERIFY(e.isLockConflict());
    }
    // Given up waiting is not run again: it has waited long enough.
    QCOMPARE(attempts, 1);
    holding.rollback();

    if (pg) {
        try {
            t.db().exec(QStringLiteral("DO $$ BEGIN RAISE EXCEPTION 'x' USING ERRCODE = 'serialization_failure'; END $$"));
            QFAIL("no failure");
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), DbError::Kind::Deadlock);
        }
    }
    try {
        t.db().exec(QStringLiteral("UPDATE NoSuchTable SET Amount = 0"));
        QFAIL("no failure");
    } catch (const DbError& e) {
        QCOMPARE(e.kind(), DbError::Kind::Other);
        QVERIFY(!e.isLockConflict());
    }
}

// Two connections updating A and B in opposite orders: the server undoes
// this one (its deadlock check comes first), which runs again and commits
// once the other has.
void TestTransactionRetry::realDeadlockRunsAgain()
{
    QFETCH(QString, engine);
    if (engine != QStringLiteral("pg")) QSKIP("SQLite's transactions hold the write lock from their start: none deadlocks");
    TestDb t(engine);
    createAccounts(t.db());
    auto watcher = t.openAnother();
    // This connection's check for a deadlock comes long before the other's.
    t.db().exec(QStringLiteral("SET deadlock_timeout = '20ms'"));

    std::atomic<qint64> otherPid{0};
    std::atomic<bool> otherHoldsB{false};
    QString otherError;
    std::thread otherThread;
    int attempts = 0;
    db::runTransaction(t.db(), [&] {
        ++attempts;
        db::Transaction tx(t.db());
        add(t.db(), "A");
        if (attempts == 1) {
            otherThread = std::thread([&] {
                try {
                    auto other = db::Database::open(t.info());
                    other->exec(QStringLiteral("SET deadlock_timeout = '60s'"));
                    otherPid = other->scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
                    db::Transaction theirs(*other);
                    add(*other, "B");
                    otherHoldsB = true;
                    add(*other, "A");
                    theirs.commit();
                } catch (const std::exception& e) {
                    otherError = QString::fromUtf8(e.what());
                }
            });
            // Until the other holds B and waits for A.
            while (!otherHoldsB
                   || watcher->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE pid = ? AND NOT granted"),
                                      {otherPid.load()})
                              .toInt() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        add(t.db(), "B");
        tx.commit();
    });
    otherThread.join();
    QCOMPARE(otherError, QString());
    QCOMPARE(attempts, 2);
    QCOMPARE(t.db().transactionRetries(), 1);
    QCOMPARE(TestDb::rowsOf(t.db(), QStringLiteral("SELECT Code, Amount FROM Accounts ORDER BY Code")),
             (QStringList{"A|2", "B|2"}));
}

// A transaction that keeps meeting deadlocks is given up after the bound
// with the typed error; none of its tries leaves a row.
void TestTransactionRetry::givenUpAfterTheBound()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    createAccounts(t.db());
    int attempts = 0;
    try {
        db::runTransaction(t.db(), [&] {
            ++attempts;
            db::Transaction tx(t.db());
            add(t.db(), "A");
            deadlock(t.db());
        });
        QFAIL("no failure");
    } catch (const DbError& e) {
        QCOMPARE(e.kind(), DbError::Kind::Deadlock);
    }
    QCOMPARE(attempts, db::kTransactionAttempts);
    QCOMPARE(t.db().transactionRetries(), db::kTransactionAttempts - 1);
    QVERIFY(!t.db().inTransaction());
    QCOMPARE(TestDb::rowsOf(t.db(), QStringLiteral("SELECT Amount FROM Accounts WHERE Code = 'A'")), QStringList{"0"});
}

// Which failures run the transaction again: only a deadlock, once more, of
// a transaction that is its connection's own.
void TestTransactionRetry::notRunAgain_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("amount");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "deadlock once") << "deadlock" << 2 << "1";
        TestDb::newRow(e, "inside the caller's transaction") << "nested" << 1 << "0";
        TestDb::newRow(e, "a row another till changed") << "refusal" << 1 << "0";
    }
}

void TestTransactionRetry::notRunAgain()
{
    QFETCH(QString, engine);
    QFETCH(QString, failure);
    QFETCH(int, attempts);
    QFETCH(QString, amount);
    TestDb t(engine);
    createAccounts(t.db());
    int tried = 0;
    const auto work = [&] {
        ++tried;
        db::Transaction tx(t.db());
        add(t.db(), "A");
        if (tried == 1) {
            if (failure == QStringLiteral("refusal")) throw std::runtime_error("changed by another till");
            deadlock(t.db());
        }
        tx.commit();
    };
    try {
        if (failure == QStringLiteral("nested")) {
            db::Transaction outer(t.db());
            db::runTransaction(t.db(), work);
            outer.commit();
        } else {
            db::runTransaction(t.db(), work);
        }
    } catch (const std::exception&) {
        QVERIFY(attempts == 1);
    }
    QCOMPARE(tried, attempts);
    QVERIFY(!t.db().inTransaction());
    QCOMPARE(TestDb::rowsOf(t.db(), QStringLiteral("SELECT Amount FROM Accounts WHERE Code = 'A'")), QStringList{amount});
}

// Every row asked for is held to the commit, whatever the order and the
// letter case of the keys asked.
void TestTransactionRetry::lockRowsHoldsEveryRow()
{
    QFETCH(QString, engine);
    if (engine != QStringLiteral("pg")) QSKIP("SQLite's transactions hold the write lock from their start");
    TestDb t(engine);
    createAccounts(t.db());
    db::Transaction tx(t.db());
    db::lockRows(t.db(), QStringLiteral("Accounts"), QStringLiteral("Code"), {QStringLiteral("b"), QStringLiteral("A")});
    auto other = t.openAnother();
    other->exec(QStringLiteral("SET lock_timeout = '20ms'"));
    for (const char* code : {"A", "B"}) {
        db::Transaction theirs(*other);
        try {
            add(*other, code);
            QFAIL(code);
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), DbError::Kind::Busy);
        }
    }
    tx.commit();
}

QTEST_GUILESS_MAIN(TestTransactionRetry)
#include "tst_transactionretry.moc"
