#include "TestDb.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QUuid>

bool TestDb::hasPostgres()
{
    return !qEnvironmentVariableIsEmpty("CASHIER_TEST_PG");
}

QStringList TestDb::engines()
{
    // CASHIER_TEST_ENGINES=pg runs only the PostgreSQL rows (the second pass
    // of the test command, after every test has run on SQLite).
    const QString only = qEnvironmentVariable("CASHIER_TEST_ENGINES");
    QStringList e;
    if (only.isEmpty() || only.contains(u"sqlite")) e << QStringLiteral("sqlite");
    if (hasPostgres() && (only.isEmpty() || only.contains(u"pg"))) e << QStringLiteral("pg");
    return e;
}

void TestDb::addEngineColumn() { QTest::addColumn<QString>("engine"); }

void TestDb::addEngineRows()
{
    for (const QString& e : engines()) QTest::newRow(qPrintable(e)) << e;
}

QTestData& TestDb::newRow(const QString& engine, const char* name)
{
    return QTest::addRow("%s: %s", qPrintable(engine), name) << engine;
}

TestDb::TestDb(const QString& engine) : engine_(engine)
{
    if (engine == u"sqlite") {
        info_ = db::ConnectionInfo::sqlite(dir_.filePath(QStringLiteral("venue.db")));
    } else {
        admin_ = db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG"));
        const QString name = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        auto admin = db::Database::open(admin_);
        admin->exec(QStringLiteral("CREATE DATABASE ") + name);
        info_ = admin_;
        info_.database = name;
    }
    db_ = openAnother();
}

TestDb::~TestDb()
{
    if (shared_) db::closeAdoConn();
    db_.reset();
    if (engine_ == u"pg") {
        try {
            auto admin = db::Database::open(admin_);
            admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(info_.database));
        } catch (...) {
        }
    }
}

std::unique_ptr<db::Database> TestDb::openAnother() const
{
    auto d = db::Database::open(info_);
    // A test's file need not survive a power cut: without waiting for the
    // disk on every commit the tests take a moment, not minutes.
    if (d->engine() == db::Engine::Sqlite) d->exec(QStringLiteral("PRAGMA synchronous = OFF"));
    return d;
}

db::Database& TestDb::share()
{
    shared_ = true;
    return db::setAdoConn(std::move(db_));
}
