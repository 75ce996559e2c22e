#include "TestDb.h"
#include "platform/clock/WorkstationClock.h"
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
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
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
db::Database& pgAdmin(const db::ConnectionInfo& info);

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
        db::Database& admin = pgAdmin(db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG")));
        for (const QString& name : std::as_const(s.ownPg))
            admin.tryExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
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


// PostgreSQL databases this process's tests are done with, kept for the next
// tests and checked when handed out again (the check needs a session on the
// database, and the next test opens one anyway).
//
// Every such database notes what changes it in testdb_meta.changed: an event
// trigger notes any schema change (" schema"), and in a copy of a template a
// statement trigger on every table notes the table. Notes are appended, so
// that no two sessions ever wait for each other on them, and a rolled-back
// change leaves none. An empty database is handed out again while it has no
// note; a copy once the tables noted are put back from the template's own
// rows (saved in schema testdb_rows when the template was saved) and the
// sequences that moved (a rolled-back insert moves one too) are set back. A
// schema change, or a session that stays on it, and it is dropped instead.
// Those schemas lie outside the station's sight, which is its current schema
// only.
struct PgCopyPlan {
    QHash<QString, QString> restoreSql;
};

struct PgPool {
    std::unique_ptr<db::Database> admin;
    // False once the server refused the notes (no right to create an event
    // trigger): then nothing is kept.
    bool notes = true;
    QStringList empty;
    QHash<QString, QStringList> copies;
    QHash<QString, PgCopyPlan> plans;
};

void dropPgPool();

PgPool& pgPool()
{
    static PgPool* p = [] {
        qAddPostRoutine(dropPgPool);
        return new PgPool;
    }();
    return *p;
}

db::Database& pgAdmin(const db::ConnectionInfo& info)
{
    PgPool& p = pgPool();
    if (!p.admin) p.admin = db::Database::open(info);
    // A test may have restarted the server: a read opens the connection again.
    p.admin->scalar(QStringLiteral("SELECT 1"));
    return *p.admin;
}

QString quoted(const QString& name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }
QString literal(const QString& text) { return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\''; }

// Runs `sql` (several statements allowed) outside the connection's prepared
// statements, which belong to the test.
QSqlQuery rawExec(db::Database& d, const QString& sql)
{
    QSqlQuery q(d.handle());
    if (!q.exec(sql)) throw db::DbError(q.lastError().text());
    return q;
}

const QString schemaNotesSql = QStringLiteral(R"(DO $$
BEGIN
  CREATE SCHEMA IF NOT EXISTS testdb_meta;
  CREATE TABLE IF NOT EXISTS testdb_meta.changed (name text NOT NULL);
  CREATE OR REPLACE FUNCTION testdb_meta.note_schema() RETURNS event_trigger LANGUAGE plpgsql AS
    'BEGIN INSERT INTO testdb_meta.changed VALUES ('' schema''); END';
  IF NOT EXISTS (SELECT 1 FROM pg_event_trigger WHERE evtname = 'testdb_note_schema') THEN
    CREATE EVENT TRIGGER testdb_note_schema ON ddl_command_start EXECUTE FUNCTION testdb_meta.note_schema();
  END IF;
  DELETE FROM testdb_meta.changed;
END $$)");

// Saves what putting a copy of this template back needs and notes every
// table's changes; run last on the template's database.
const QString templateNotesSql = QStringLiteral(R"(DO $$
DECLARE r record; n bigint; cols text;
BEGIN
  CREATE SCHEMA testdb_rows;
  CREATE TABLE testdb_meta.tables (name text PRIMARY KEY, nrows bigint NOT NULL, cols text);
  CREATE TABLE testdb_meta.sequences (name text PRIMARY KEY, last_value bigint NOT NULL, is_called boolean NOT NULL);
  CREATE FUNCTION testdb_meta.note_rows() RETURNS trigger LANGUAGE plpgsql AS
    'BEGIN INSERT INTO testdb_meta.changed VALUES (TG_TABLE_NAME); RETURN NULL; END';
  FOR r IN SELECT c.oid, c.relname FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace
           WHERE s.nspname = 'public' AND c.relkind IN ('r', 'p') LOOP
    EXECUTE format('SELECT count(*) FROM public.%I', r.relname) INTO n;
    cols := NULL;
    IF n > 0 THEN
      SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) INTO cols FROM pg_attribute
       WHERE attrelid = r.oid AND attnum > 0 AND NOT attisdropped AND attgenerated = '';
      EXECUTE format('CREATE TABLE testdb_rows.%I AS SELECT %s FROM public.%I', r.relname, cols, r.relname);
    END IF;
    INSERT INTO testdb_meta.tables VALUES (r.relname, n, cols);
    EXECUTE format('CREATE TRIGGER testdb_note_rows AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON public.%I '
                   'FOR EACH STATEMENT EXECUTE FUNCTION testdb_meta.note_rows()', r.relname);
  END LOOP;
  FOR r IN SELECT c.relname FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace
           WHERE s.nspname = 'public' AND c.relkind = 'S' LOOP
    EXECUTE format('INSERT INTO testdb_meta.sequences SELECT %L, last_value, is_called FROM public.%I',
                   r.relname, r.relname);
  END LOOP;
  DELETE FROM testdb_meta.changed;
END $$)");

const QString otherSessionsSql = QStringLiteral(
    "SELECT ' sessions' WHERE (SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
    "AND backend_type = 'client backend') > 1");

// Names what changed in an empty database, or in a copy: tables, " seq:"
// and a sequence, " schema", " sessions".
const QString emptyChangesSql = QStringLiteral("SELECT DISTINCT name FROM testdb_meta.changed UNION ALL ") + otherSessionsSql;
const QString copyChangesSql = QStringLiteral(
    "SELECT DISTINCT name FROM testdb_meta.changed "
    "UNION ALL SELECT ' seq:' || s.name FROM testdb_meta.sequences s JOIN pg_sequences p "
    "ON p.schemaname = current_schema() AND p.sequencename = s.name "
    "WHERE p.last_value IS DISTINCT FROM CASE WHEN s.is_called THEN s.last_value END "
    "UNION ALL ") + otherSessionsSql;

// Empty when the template was saved without its notes.
PgCopyPlan loadPlan(db::Database& d)
{
    PgCopyPlan plan;
    QSqlQuery tables(d.handle());
    if (!tables.exec(QStringLiteral("SELECT name, nrows, cols FROM testdb_meta.tables"))) return plan;
    while (tables.next()) {
        const QString name = tables.value(0).toString();
        QString restore = QStringLiteral("DELETE FROM public.%1;").arg(quoted(name));
        if (tables.value(1).toLongLong() > 0)
            restore += QStringLiteral("INSERT INTO public.%1 (%2) OVERRIDING SYSTEM VALUE SELECT %2 FROM testdb_rows.%1;")
                           .arg(quoted(name), tables.value(2).toString());
        plan.restoreSql.insert(name, restore);
    }
    QSqlQuery seqs = rawExec(d, QStringLiteral("SELECT name, last_value, is_called FROM testdb_meta.sequences"));
    while (seqs.next()) {
        const QString name = seqs.value(0).toString();
        plan.restoreSql.insert(QStringLiteral(" seq:") + name,
                               QStringLiteral("SELECT setval(%1, %2, %3);")
                                   .arg(literal(QStringLiteral("public.") + quoted(name)),
                                        QString::number(seqs.value(1).toLongLong()),
                                        seqs.value(2).toBool() ? QStringLiteral("true") : QStringLiteral("false")));
    }
    return plan;
}

// What `sql` names, asked again for a moment while the only thing named is
// the sessions of a finished test, which end on their own. A database
// without notes names " schema".
QStringList changesOf(db::Database& d, const QString& sql)
{
    const auto ask = [&] {
        QStringList out;
        QSqlQuery q(d.handle());
        if (!q.exec(sql)) return QStringList{QStringLiteral(" schema")};
        while (q.next()) out << q.value(0).toString();
        return out;
    };
    QStringList changed = ask();
    for (int tries = 0; tries < 200 && changed == QStringList{QStringLiteral(" sessions")}; ++tries) {
        QThread::msleep(5);
        changed = ask();
    }
    return changed;
}

// Puts the copy `d` back as its template holds it; false when it cannot be.
bool copyReady(db::Database& d, const PgCopyPlan& plan)
{
    if (plan.restoreSql.isEmpty()) return false;
    const QStringList changed = changesOf(d, copyChangesSql);
    if (changed.isEmpty()) return true;
    QString restore = QStringLiteral("BEGIN; SET LOCAL session_replication_role = replica;");
    for (const QString& c : changed) {
        if (!plan.restoreSql.contains(c)) return false;
        restore += plan.restoreSql.value(c);
    }
    restore += QStringLiteral("DELETE FROM testdb_meta.changed; COMMIT;");
    rawExec(d, restore);
    return true;
}

void dropPgPool()
{
    PgPool& p = pgPool();
    if (!p.admin) return;
    dropOwnPgTemplates();
    QStringList names = p.empty;
    for (const QStringList& list : std::as_const(p.copies)) names << list;
    for (const QString& name : std::as_const(names))
        p.admin->tryExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    p.empty.clear();
    p.copies.clear();
    p.admin.reset();
}

QString newPgName(const char* prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// SQLite: GETDATE() of a connection whose clock is pinned; the moment's text
// is the function's own data.
void pinnedGetDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    const auto* text = static_cast<const QByteArray*>(sqlite3_user_data(ctx));
    sqlite3_result_text(ctx, text->constData(), int(text->size()), SQLITE_TRANSIENT);
}

// PostgreSQL: getdate() answers the moment a session pinned (the setting
// cashier_test.clock), else the running clock, which the server's own
// function, kept under another name, still gives. In a DO block, so that no
// other session sees getdate() missing.
const QString pinnableGetDateSql = QStringLiteral(R"(DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_proc WHERE proname = 'testdb_running_clock') THEN
    ALTER FUNCTION getdate() RENAME TO testdb_running_clock;
    CREATE FUNCTION getdate() RETURNS timestamp(0) LANGUAGE sql VOLATILE AS
      'SELECT COALESCE(NULLIF(current_setting(''cashier_test.clock'', true), '''')::timestamp(0), testdb_running_clock())';
  END IF;
END $$)");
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

namespace {

// How long the windows' thread waits for a try to log in again, in every
// test that is not about an outage: 20 s, so that a loaded machine's slow
// login is not taken for an outage in the middle of a test's steps. The
// tests about an outage (a link cut or gone silent, the server away, the
// tries and their pauses) keep the station's own moment (StationsHold in
// AsACashier.h) and take their steps as a cashier does. Set as the process
// starts, so that a test's own stands whenever it sets it.
const bool longHoldForTests = [] {
    db::setWindowsThreadHold(std::chrono::seconds(20));
    return true;
}();

} // namespace

TestDb::TestDb(const QString& engine) : engine_(engine)
{
    Q_UNUSED(longHoldForTests);
    if (engine == u"sqlite") {
        info_ = db::ConnectionInfo::sqlite(dir_.filePath(QStringLiteral("venue.db")));
        db_ = openAnother();
        owners().insert(db_.get(), this);
        return;
    }
    admin_ = db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG"));
    info_ = admin_;
    PgPool& pool = pgPool();
    while (!pool.empty.isEmpty()) {
        info_.database = pool.empty.takeLast();
        // One that no longer takes sessions (a test that made the server go
        // away for it) is dropped like a changed one.
        try {
            db_ = openAnother();
            if (changesOf(*db_, emptyChangesSql).isEmpty()) {
                owners().insert(db_.get(), this);
                return;
            }
        } catch (const db::DbError&) {
        }
        db_.reset();
        pgAdmin(admin_).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(info_.database));
    }
    info_.database = newPgName("t_");
    pgAdmin(admin_).exec(QStringLiteral("CREATE DATABASE ") + info_.database);
    db_ = openAnother();
    if (pool.notes) {
        QString reason;
        pool.notes = db_->tryExec(schemaNotesSql, {}, &reason);
        if (!pool.notes) qWarning("test databases will not be kept: %s", qPrintable(reason));
    }
    owners().insert(db_.get(), this);
}

namespace {
// A reconnect clock moved on past the longest pause, and the TestDb that
// moved it.
struct PausesOver {
    db::ReconnectClock base;
    const TestDb* owner;
    std::chrono::steady_clock::time_point operator()() const
    {
        return (base ? base() : std::chrono::steady_clock::now()) + db::reconnectPause(1000);
    }
};
} // namespace

TestDb::~TestDb()
{
    for (auto it = owners().begin(); it != owners().end();)
        it = it.value() == this ? owners().erase(it) : std::next(it);
    if (shared_) db::closeAdoConn();
    db_.reset();
    if (reconnectClockBefore_) {
        // Only our own: a clock the test set since is the test's to put back.
        db::ReconnectClock now = db::setReconnectClock({});
        const auto* ours = now.target<PausesOver>();
        db::setReconnectClock(ours && ours->owner == this ? *reconnectClockBefore_ : std::move(now));
    }
    if (clockPinned_) wsclock::resetOffset();
    if (engine_ != u"pg") return;
    if (copyOf_.isEmpty()) keepEmpty(info_.database);
    else keepCopy(copyOf_, info_.database);
}

void TestDb::keepEmpty(const QString& name)
{
    PgPool& pool = pgPool();
    if (pool.notes) pool.empty.append(name);
    else pgAdmin(admin_).tryExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

void TestDb::keepCopy(const QString& templateName, const QString& name)
{
    PgPool& pool = pgPool();
    if (!pool.plans.value(templateName).restoreSql.isEmpty()) pool.copies[templateName].append(name);
    else pgAdmin(admin_).tryExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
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

QDate TestDb::testDay()
{
    static const QDate day = QDate::currentDate();
    return day;
}

QDateTime TestDb::pinClock(const QDateTime& moment)
{
    const QString text = wsclock::format(moment.isValid() ? moment : QDateTime(testDay(), QTime(12, 0, 0)));
    if (engine_ == u"sqlite") {
        // Refused while a statement of the connection is still running; the
        // text is deleted then too.
        const int rc = sqlite3_create_function_v2(sqliteHandle(db()), "GETDATE", 0, SQLITE_UTF8,
                                                  new QByteArray(text.toUtf8()), pinnedGetDate, nullptr, nullptr,
                                                  [](void* p) { delete static_cast<QByteArray*>(p); });
        if (rc != SQLITE_OK) throw db::DbError(QString::fromUtf8(sqlite3_errstr(rc)));
    } else {
        // A schema change: the pool drops this database afterwards rather
        // than hand it to another test.
        rawExec(db(), pinnableGetDateSql);
        db().scalar(QStringLiteral("SELECT set_config('cashier_test.clock', ?, false)"), {text});
    }
    clockPinned_ = true;
    wsclock::setNow(wsclock::parse(text));
    return wsclock::parse(text);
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
    // Without the notes the template serves as before, only its copies are
    // not kept.
    QString reason;
    if (pgPool().notes && !db().tryExec(templateNotesSql, {}, &reason))
        qWarning("test copies of %s will not be kept: %s", qPrintable(name), qPrintable(reason));
    // PostgreSQL copies a database only while nobody is connected to it.
    db().reopen([&] {
        pgAdmin(admin_).exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, info_.database));
    });
    // This database is now one more copy of the template.
    PgPool& pool = pgPool();
    if (!pool.plans.contains(name)) pool.plans.insert(name, loadPlan(db()));
    copyOf_ = name;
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
    // A copy kept from an earlier test when there is one that can be put
    // back, else a new one; the empty database goes back to the pool.
    PgPool& pool = pgPool();
    db::Database& admin = pgAdmin(admin_);
    const QString empty = info_.database;
    QString stale;
    for (;;) {
        const bool kept = !pool.copies.value(name).isEmpty();
        const QString copy = kept ? pool.copies[name].takeLast() : newPgName("t_");
        try {
            db().reopen([&] {
                if (!stale.isEmpty()) admin.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(stale));
                stale.clear();
                if (!kept) admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(copy, name));
            }, copy);
        } catch (const db::DbError&) {
            // A kept copy that no longer takes sessions goes like a changed one.
            if (!kept) throw;
            stale = copy;
            continue;
        }
        info_.database = copy;
        if (!pool.plans.contains(name)) pool.plans.insert(name, loadPlan(db()));
        if (!kept || copyReady(db(), pool.plans[name])) break;
        stale = copy;
    }
    copyOf_ = name;
    keepEmpty(empty);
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
    // The leading form number tells templates of older test code apart on a
    // server that outlives runs (form 2 keeps the rows for putting copies back).
    const QByteArray id = QCryptographicHash::hash(
        (QStringLiteral("2|") + s.dir + u'|' + t->engine_ + u'|'
         + (pg ? t->admin_.host() + u':' + t->admin_.database : QString()) + u'|' + kind)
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
            present = pgAdmin(t->admin_).scalar(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = ?"), {name}).toInt() > 0;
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

void TestDb::serverGoesAway()
{
    if (engine_ != u"pg") return;
    db::Database& admin = pgAdmin(admin_);
    admin.exec(QStringLiteral("ALTER DATABASE \"%1\" WITH ALLOW_CONNECTIONS false").arg(info_.database));
    admin.exec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname = ? "
                               "AND pid <> pg_backend_pid()"),
                {info_.database});
}

void TestDb::serverComesBack()
{
    if (engine_ != u"pg") return;
    pgAdmin(admin_).exec(QStringLiteral("ALTER DATABASE \"%1\" WITH ALLOW_CONNECTIONS true").arg(info_.database));
    reconnectPausesOver();
}

void TestDb::reconnectPausesOver()
{
    // As far as the connections of this process see, the longest pause
    // between tries has passed, on whatever clock they were measured by.
    db::ReconnectClock before = db::setReconnectClock({});
    if (!reconnectClockBefore_) reconnectClockBefore_ = before;
    db::setReconnectClock(PausesOver{std::move(before), this});
}

void TestDb::databaseGoes()
{
    if (engine_ == u"pg") {
        serverGoesAway();
        return;
    }
    db().setStatementObserver([](const QString& sql, const QVariantList&) {
        throw db::DbError::engineFailure(QStringLiteral("disk I/O error"), sql, QStringLiteral("10"), false);
    });
}

void TestDb::databaseReturns()
{
    if (engine_ == u"pg")
        serverComesBack();
    else
        db().setStatementObserver({});
}
