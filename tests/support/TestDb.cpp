#include "TestDb.h"
#include "platform/db/Dialect.h"

#include "platform/money/Money.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDriver>
#include <QUuid>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// Which TestDb opened a connection, so that a fixture given only the
// connection can fill it from a template.
QHash<const db::Database*, TestDb*>& owners()
{
    static QHash<const db::Database*, TestDb*> h;
    return h;
}

struct TemplateStore {
    QString dir;
    bool shared = false;
    // Templates known to be complete, by name.
    QSet<QString> ready;
    // PostgreSQL templates of a store of this process alone, dropped at exit.
    QStringList ownPg;
};

void dropOwnPgTemplates();

TemplateStore& store()
{
    static TemplateStore s = [] {
        TemplateStore t;
        t.dir = qEnvironmentVariable("CASHIER_TEST_TEMPLATES");
        t.shared = !t.dir.isEmpty();
        if (!t.shared) {
            static QTemporaryDir own;
            if (!own.isValid()) throw std::runtime_error("no temporary folder for the test templates");
            t.dir = own.path();
            qAddPostRoutine(dropOwnPgTemplates);
        }
        QDir().mkpath(t.dir);
        return t;
    }();
    return s;
}

void dropOwnPgTemplates()
{
    TemplateStore& s = store();
    if (s.ownPg.isEmpty()) return;
    try {
        auto admin = db::Database::open(db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG")));
        for (const QString& name : std::as_const(s.ownPg))
            admin->tryExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    } catch (const db::DbError& e) {
        qWarning("test templates left on the server: %s", qPrintable(e.reason()));
    }
    s.ownPg.clear();
}

sqlite3* sqliteHandle(db::Database& d)
{
    sqlite3* h = *static_cast<sqlite3* const*>(d.handle().driver()->handle().constData());
    if (!h) throw std::runtime_error("SQLite connection handle unavailable");
    return h;
}

// Copies every page of `from` into `to`; both connections stay open.
void sqliteCopy(sqlite3* to, sqlite3* from)
{
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b) throw db::DbError(QString::fromUtf8(sqlite3_errmsg(to)));
    // Processes copying the same template at once may meet a lock for a moment.
    int step;
    for (int tries = 0;; ++tries) {
        step = sqlite3_backup_step(b, -1);
        if ((step != SQLITE_BUSY && step != SQLITE_LOCKED) || tries == 1000) break;
        sqlite3_sleep(10);
    }
    sqlite3_backup_finish(b);
    if (step != SQLITE_DONE) throw db::DbError(QString::fromUtf8(sqlite3_errstr(step)));
}

} // namespace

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
    owners().insert(db_.get(), this);
}

TestDb::~TestDb()
{
    for (auto it = owners().begin(); it != owners().end();)
        it = it.value() == this ? owners().erase(it) : std::next(it);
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

bool TestDb::isFresh()
{
    db::Database& d = db();
    if (d.inTransaction()) return false;
    if (engine_ == u"sqlite")
        return d.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")).toInt() == 0;
    return d.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                   "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'S')")).toInt() == 0
        && d.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()")).toInt() == 1;
}

void TestDb::saveAsTemplate(const QString& name)
{
    if (engine_ == u"sqlite") {
        const QString part = name + QStringLiteral(".part");
        QFile::remove(part);
        const auto open = [&](sqlite3** h) {
            const int rc = sqlite3_open_v2(QFile::encodeName(part).constData(), h,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            if (rc != SQLITE_OK) throw db::DbError(QString::fromUtf8(sqlite3_errstr(rc)));
        };
        // Each closed before the next step: the close folds its log into the file.
        {
            sqlite3* to = nullptr;
            const auto close = qScopeGuard([&] { sqlite3_close(to); });
            open(&to);
            sqliteCopy(to, sqliteHandle(db()));
        }
        {
            // Readers of a rollback-journal file only share a lock; a copy
            // into a test's database keeps that one's WAL mode.
            sqlite3* to = nullptr;
            const auto close = qScopeGuard([&] { sqlite3_close(to); });
            open(&to);
            const int rc = sqlite3_exec(to, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) throw db::DbError(QString::fromUtf8(sqlite3_errmsg(to)));
        }
        // Complete or absent under its own name.
        if (!QFile::rename(part, name)) throw std::runtime_error("cannot keep the test template");
        return;
    }
    // PostgreSQL copies a database only while nobody is connected to it.
    db().reopen([&] {
        auto admin = db::Database::open(admin_);
        admin->exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, info_.database));
    });
}

void TestDb::copyFromTemplate(const QString& name)
{
    if (engine_ == u"sqlite") {
        sqlite3* from = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(name).constData(), &from, SQLITE_OPEN_READONLY, nullptr);
        const auto close = qScopeGuard([&] { sqlite3_close(from); });
        if (rc != SQLITE_OK) throw db::DbError(QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_busy_timeout(from, 10000);
        sqliteCopy(sqliteHandle(db()), from);
        return;
    }
    db().reopen([&] {
        auto admin = db::Database::open(admin_);
        admin->exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(info_.database));
        admin->exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(info_.database, name));
    });
}

bool TestDb::fromTemplate(db::Database& d, const QString& kind, const std::function<void(db::Database&)>& build)
{
    // "off": every venue built in place, to compare or to rule the copies out.
    static const bool off = qEnvironmentVariable("CASHIER_TEST_TEMPLATES") == u"off";
    if (off) return false;
    TestDb* t = owners().value(&d);
    if (!t || t->info_.database != d.info().database || !t->isFresh()) return false;

    TemplateStore& s = store();
    const bool pg = t->engine_ == u"pg";
    // The folder is new for every run (or process): a template never outlives
    // the code that built it.
    const QByteArray id = QCryptographicHash::hash(
        (s.dir + u'|' + t->engine_ + u'|' + (pg ? t->admin_.host() + u':' + t->admin_.database : QString()) + u'|' + kind)
            .toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    const QString name = pg ? QStringLiteral("tpl_") + QString::fromLatin1(id)
                            : s.dir + QStringLiteral("/") + QString::fromLatin1(id) + QStringLiteral(".db");

    if (!s.ready.contains(name)) {
        QLockFile lock(s.dir + QStringLiteral("/") + QString::fromLatin1(id) + QStringLiteral(".lock"));
        // Building a venue on a busy machine may take long; a holder that
        // died is still noticed.
        lock.setStaleLockTime(0);
        if (!lock.lock()) throw std::runtime_error("cannot lock the test template");
        bool present;
        if (pg) {
            auto admin = db::Database::open(t->admin_);
            present = admin->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = ?"), {name}).toInt() > 0;
        } else {
            present = QFile::exists(name);
        }
        if (!present) {
            build(d);
            t->saveAsTemplate(name);
            s.ready.insert(name);
            if (pg && !s.shared) s.ownPg << name;
            return true;
        }
        s.ready.insert(name);
    }
    t->copyFromTemplate(name);
    return true;
}

bool TestDb::locksRows(const db::Database& db, const QString& sql)
{
    const QString s = sql.trimmed();
    const QString clause = db.dialect().rowLockClause();
    return s.startsWith(QStringLiteral("UPDATE"), Qt::CaseInsensitive) || (!clause.isEmpty() && s.endsWith(clause));
}

QStringList TestDb::rowsOf(db::Database& db, const QString& sql, const QVariantList& params)
{
    QStringList out;
    const db::RecordSet rs = db.query(sql, params);
    for (const db::Row& r : rs) {
        QStringList cells;
        for (const QString& c : rs.columns()) {
            if (r.isNull(c)) {
                cells << QStringLiteral("null");
                continue;
            }
            const QString t = r.text(c);
            bool isNumber = false;
            t.toDouble(&isNumber);
            cells << (isNumber && t.contains(u'.') ? Money::parse(t).toString() : t);
        }
        out << cells.join(u'|');
    }
    return out;
}
