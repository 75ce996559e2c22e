#pragma once

#include "platform/db/Database.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

// A fresh, empty database for one test on the engine named "sqlite" or "pg".
// SQLite: a file in a temporary folder. PostgreSQL: a database on the server
// named by CASHIER_TEST_PG (a libpq conninfo). Creating and dropping one
// costs more than most tests (a copy of every catalog, then a first session
// without cached catalogs), so the process keeps the databases its tests are
// done with and gives them to the next tests, checked empty or put back as
// their template holds them (see PgPool in TestDb.cpp); it drops them at
// exit.
//
// A test process that links it waits 20 s on the windows' thread for a try
// to log in again, not the station's moment: that suits the tests that are
// not about an outage only. A test about one (a link cut or gone silent,
// the server away, the tries and their pauses) holds StationsHold
// (AsACashier.h) and takes its steps as a cashier does.
class TestDb {
public:
    explicit TestDb(const QString& engine);
    ~TestDb();

    db::Database& db() { return shared_ ? db::AdoConn() : *db_; }
    const db::ConnectionInfo& info() const { return info_; }
    // Another connection to the same database (a second workstation).
    std::unique_ptr<db::Database> openAnother() const;
    // PostgreSQL: the server goes away for this database (every session on
    // it is ended, as a restart or a dropped network would, and new ones are
    // refused) and comes back (new sessions are accepted again, and the
    // pauses of this process's connections between their tries are over).
    void serverGoesAway();
    void serverComesBack();
    // The pauses of this process's connections between their tries to open
    // a lost connection again are over (the server came back by other means):
    // the reconnect clock in place, the test's own or the steady one, runs on
    // past the longest pause. For as long as this TestDb lives: the clock
    // before is put back as it ends, unless the test has set another since.
    void reconnectPausesOver();
    // The database goes on either engine (PostgreSQL: as serverGoesAway;
    // SQLite: every statement of db() fails as a failing disk would) and
    // comes back.
    void databaseGoes();
    void databaseReturns();

    // Makes this database the program's shared connection (AdoConn) for the
    // rest of the test; db() then returns it.
    db::Database& share();

    // The server's clock stopped at `moment` on db() for the rest of the
    // test (every GETDATE() there, and so QueryServerTime and GetServerTime
    // when db() is shared), and the workstation's clock set to it, from
    // where it runs on. For a fixture that lays out times which the code
    // under test then measures against its own reading of the clock: with
    // the clock running, a second, a minute, a day or a business day may
    // turn between the two readings. Other connections keep the running
    // clock. Call it once the venue is built, so that no template holds it.
    // Without a moment: noon of testDay(), half a day from midnight and
    // hours from the business day's start. Returns the moment.
    QDateTime pinClock(const QDateTime& moment = {});
    // The day a pinned clock stands on unless told otherwise: today when the
    // process first asks, so that a data table's rows and the pinned clock
    // agree however long the run.
    static QDate testDay();

    // Fills `db`, a fresh database of a TestDb, from the template of `kind`,
    // so that a venue is built once per run rather than once per test: the
    // first call builds it with `build` on `db` itself and keeps a copy; later
    // calls copy that (PostgreSQL: a copy the process kept from an earlier
    // test, with what that test changed put back, or CREATE DATABASE ...
    // TEMPLATE, which keeps sequences; SQLite: a page-for-page backup into the
    // open connection, which keeps the functions registered on it). `kind`
    // must name all that `build` depends on. False, with nothing done, when `db` is not a fresh
    // database of a TestDb (tables in it, or another session on it): the
    // caller then builds in place.
    //
    // Templates live in the folder CASHIER_TEST_TEMPLATES names, shared by
    // the test processes of one run (scripts/test makes a new folder each run;
    // a lock file per template lets one process build it while the others
    // wait). Without it, each process keeps its own and drops them at exit;
    // "off" builds every venue in place.
    static bool fromTemplate(db::Database& db, const QString& kind, const std::function<void(db::Database&)>& build);

    // The rows of a query as "a|b|c", in the order asked: Null as "null",
    // amounts (numbers with a point) without trailing zeros, so that both
    // engines read back alike.
    static QStringList rowsOf(db::Database& db, const QString& sql, const QVariantList& params = {});

    // Whether `sql`, about to run on `db`, locks the rows it reaches: an
    // UPDATE, or a read that locks them (db::lockRows) on an engine with row
    // locks. Tests that start another workstation "before this one locks
    // anything" wait for the first such statement.
    static bool locksRows(const db::Database& db, const QString& sql);

    static bool hasPostgres();
    // Adds an "engine" column to a data-driven test: "sqlite", and "pg" when
    // a server is configured.
    static void addEngineColumn();
    static void addEngineRows();
    static QStringList engines();
    // A row named "<engine>: <name>" with the engine column filled in, for
    // tables that cross every engine with cases of their own.
    static QTestData& newRow(const QString& engine, const char* name);

private:
    bool isFresh();
    void saveAsTemplate(const QString& name);
    void copyFromTemplate(const QString& name);
    // PostgreSQL: keeps a database for the next tests of this process.
    void keepEmpty(const QString& name);
    void keepCopy(const QString& templateName, const QString& name);
    // The template this database is a copy of (PostgreSQL), empty when none.
    QString copyOf_;

    QString engine_;
    QTemporaryDir dir_;
    db::ConnectionInfo info_;
    db::ConnectionInfo admin_;
    std::unique_ptr<db::Database> db_;
    bool shared_ = false;
    bool clockPinned_ = false;
    // The reconnect clock before reconnectPausesOver first moved it on.
    std::optional<db::ReconnectClock> reconnectClockBefore_;
};

// Data-driven rows, one per engine: use in a test's _data() function.
#define ENGINE_DATA() do { QTest::addColumn<QString>("engine"); \
    for (const QString& e_ : TestDb::engines()) QTest::newRow(qPrintable(e_)) << e_; } while (0)
