#include "platform/db/Database.h"
#include "platform/db/AnswerWatch.h"
#include "platform/db/Dialect.h"
#include "platform/db/LibpqConnection.h"
#include "platform/db/LoginTry.h"
#include "platform/db/Placeholders.h"
#include "platform/db/SqliteDialect.h"
#include "platform/db/Statements.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QMutex>
#include <QScopedValueRollback>
#include <QSqlDriver>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace db {

namespace {

QString reasonOf(const QSqlError& e)
{
    QString r = e.databaseText().trimmed();
    if (r.isEmpty()) r = e.driverText().trimmed();
    if (r.isEmpty()) r = e.text().trimmed();
    return r;
}

// What the process installed for the pauses and for fresh details.
struct ReconnectHooks {
    QMutex mutex;
    FreshConnectionSource fresh;
    ReconnectClock clock;
    // In the order they were added, by their number.
    std::map<int, std::function<void()>> back;
    int lastBack = 0;
};

ReconnectHooks& hooks()
{
    static ReconnectHooks h;
    return h;
}

std::chrono::steady_clock::time_point reconnectNow()
{
    ReconnectClock clock;
    {
        QMutexLocker lock(&hooks().mutex);
        clock = hooks().clock;
    }
    return clock ? clock() : std::chrono::steady_clock::now();
}

QString nextConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("cashier-db-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The connections made so far (Database::connectionNumber).
QAtomicInteger<quint64> connectionCount;

// Datetimes as "yyyy-mm-dd hh:mm:ss" text, whatever the engine returned.
QVariant normalise(QVariant v)
{
    if (v.isNull()) return QVariant();
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    default: return v;
    }
}

enum class Kind { ReadWrite, SchemaChange, Other };

// What a statement does, by its first word. Only reads and writes are kept
// prepared: the server refuses to prepare anything else, and transaction
// control gains nothing from it.
Kind kindOf(const QString& sql)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n && (sql.at(i).isSpace() || sql.at(i) == u'(')) ++i;
    qsizetype j = i;
    while (j < n && sql.at(j).isLetter()) ++j;
    const QStringView word = QStringView(sql).mid(i, j - i);
    const auto is = [word](const char* w) { return word.compare(QLatin1StringView(w), Qt::CaseInsensitive) == 0; };
    if (is("SELECT") || is("INSERT") || is("UPDATE") || is("DELETE") || is("WITH") || is("VALUES"))
        return Kind::ReadWrite;
    if (is("CREATE") || is("ALTER") || is("DROP")) return Kind::SchemaChange;
    return Kind::Other;
}

// A statement that may run again after a lost connection: a plain read (a
// WITH may write) or the start of a transaction.
bool safeToRepeat(const QString& sql)
{
    const QString s = sql.trimmed();
    const auto startsWithWord = [&s](QLatin1StringView w) {
        return s.startsWith(w, Qt::CaseInsensitive) && (s.size() == w.size() || !s.at(w.size()).isLetterOrNumber());
    };
    return startsWithWord(QLatin1StringView("SELECT")) || startsWithWord(QLatin1StringView("BEGIN"));
}

// Whether the result columns of a statement may follow a table's: a "*"
// other than COUNT(*)'s.
bool followsTable(const QString& sql)
{
    for (qsizetype i = sql.indexOf(u'*'); i >= 0; i = sql.indexOf(u'*', i + 1)) {
        const bool counted = i > 0 && sql.at(i - 1) == u'(' && i + 1 < sql.size() && sql.at(i + 1) == u')';
        if (!counted) return true;
    }
    return false;
}

// A prepared statement whose result columns changed under it (another
// connection altered a table): PostgreSQL refuses it with this state rather
// than re-planning. SQLite re-prepares by itself and reports no such state.
bool planOutdated(const QSqlError& e)
{
    return e.nativeErrorCode() == QLatin1StringView("0A000");
}

void bindAll(QSqlQuery& q, const QVariantList& params)
{
    const int money = qMetaTypeId<Money>();
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& p = params.at(i);
        // Money goes in as its exact text.
        q.bindValue(i, p.typeId() == money ? QVariant(p.value<Money>().toDbText()) : p);
    }
}

// The shared connection. A plain pointer, not a static object: destroyed
// after main returns, the connection would outlive Qt's own registry of
// connections and crash the program's exit. It is closed while Qt lives:
// by closeAdoConn, or at the latest as the application object ends.
Database*& sharedConn()
{
    static Database* conn = nullptr;
    return conn;
}

void closeSharedAtExit()
{
    delete std::exchange(sharedConn(), nullptr);
}

} // namespace

std::optional<ConnectionInfo> freshDetails(const ConnectionInfo& refused)
{
    FreshConnectionSource source;
    {
        QMutexLocker lock(&hooks().mutex);
        source = hooks().fresh;
    }
    try {
        return source ? source(refused) : passwordLookedUpAgain(refused);
    } catch (const std::exception& e) {
        // The try goes on with what it had.
        qWarning().noquote() << "fresh connection details not found:" << e.what();
    }
    return std::nullopt;
}

Database::Database(const ConnectionInfo& info, std::unique_ptr<Dialect> dialect, const QString& name)
    : info_(info), dialect_(std::move(dialect)), name_(name), statements_(std::make_unique<Statements>()),
      schemaProbe_(dialect_->schemaVersionSql()), answerLimit_(std::chrono::seconds(LinkLimits::answerSeconds)),
      connectionNumber_(connectionCount.fetchAndAddRelaxed(1) + 1)
{
}

Database::~Database()
{
    // Its switch no longer reaches it.
    if (endSwitch_) endSwitch_->detach(*this);
    loginTry_.reset();
    if (db_.isValid() && inTransaction_) rollback();
    AnswerWatch::forget(this);
    if (lost_ || (ended_ && engine() == Engine::Postgres)) {
        // Freeing the statements would ask a server that is gone (or one
        // its switch cut off: each would be a warning in the output).
        dropSession();
    } else {
        {
            const AnswerWatch watch(*this);
            statements_.reset();
        }
        db_.close();
    }
    statements_.reset();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
    releaseSocket();
}

void Database::dropSession()
{
    loggedIn_ = {};
    // The old session's socket closes with its driver; nothing of it is
    // watched any more.
    releaseSocket();
    // The statements go after the driver that prepared them: with it gone,
    // freeing each asks nothing of the server (on a session the server has
    // ended, each would be a failed command and a warning in the output).
    // The connection's settings pass to a new one, not yet opened.
    std::unique_ptr<Statements> old = std::exchange(statements_, std::make_unique<Statements>());
    if (db_.isValid()) {
        const QString oldName = std::exchange(name_, nextConnectionName());
        QSqlDatabase next = QSqlDatabase::cloneDatabase(db_, name_);
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(oldName);
        db_ = next;
    }
    old.reset();
}

namespace {
QAtomicInteger<quint64> loginCount;
} // namespace

std::unique_ptr<Database> Database::open(const ConnectionInfo& info, Login login, EndSwitch* endSwitch)
{
    auto dialect = Dialect::create(info.engine());
    const QString name = nextConnectionName();
    std::unique_ptr<Database> d(new Database(info, std::move(dialect), name));
    if (endSwitch) endSwitch->attach(*d);
    d->db_ = QSqlDatabase::addDatabase(d->dialect_->driverName(), name);
    if (!d->db_.isValid())
        throw DbError(QStringLiteral("数据库驱动 %1 不可用").arg(d->dialect_->driverName()));
    if (info.engine() == Engine::Sqlite) {
        d->db_.setDatabaseName(info.database);
        // Until prepareConnection puts a wait of its own in place.
        d->db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteDialect::kBusyWaitMs));
    } else {
        d->db_.setHostName(info.host());
        d->db_.setPort(info.port());
        d->db_.setDatabaseName(info.database);
        d->db_.setUserName(info.user);
        d->db_.setPassword(info.password);
        // A dead link ends a statement and a session within seconds, on
        // both sides (LinkLimits).
        d->db_.setConnectOptions(DriverConnectOptions());
    }
    d->login(login == Login::ToTry);
    {
        const QScopedValueRollback preparing(d->preparing_, true);
        d->dialect_->prepareConnection(*d);
        d->readSessionIdentity();
    }
    d->sessionNumber_ = loginCount.fetchAndAddRelaxed(1) + 1;
    return d;
}

std::optional<DbError> Database::tryLoginBeside(const ConnectionInfo& info, const std::function<bool()>& waiting)
{
    if (info.engine() != Engine::Postgres) return std::nullopt;
    LoginTry attempt(info, false);
    while (!attempt.waitFor(std::chrono::milliseconds(20)))
        if (!waiting()) return DbError::engineFailure(LostConnectionReason, {}, {}, true);
    return attempt.failure();
}

void Database::login(bool tryFirst)
{
    if (ended_) throw DbError::engineFailure(LostConnectionReason, {}, {}, true);
    ++loginAttempts_;
    const bool postgres = engine() == Engine::Postgres;
    if (postgres && tryFirst) {
        if (std::optional<DbError> failed = tryLogin(info_)) throw *failed;
    }
    if (!openDriver()) {
        const QSqlError e = db_.lastError();
        // A server that cannot be reached is a lost connection as a running
        // station meets it; the login says so in its own words.
        throw DbError::engineFailure(openFailureReason(), {}, e.nativeErrorCode(), postgres,
                                     dialect_->errorKind(e.nativeErrorCode()));
    }
}

void Database::useConnection(const ConnectionInfo& fresh)
{
    if (fresh.engine() != engine()) return;
    info_ = fresh;
    db_.setHostName(fresh.host());
    db_.setPort(fresh.port());
    db_.setDatabaseName(fresh.database);
    db_.setUserName(fresh.user);
    db_.setPassword(fresh.password);
}

void Database::reopen(const std::function<void()>& whileClosed, const QString& database)
{
    if (inTransaction_) throw DbError(QStringLiteral("reopen inside a transaction"));
    // Prepared statements belong to the old session: they go before it does
    // (with the driver first when the server has ended it).
    if (lost_) {
        dropSession();
    } else {
        const AnswerWatch watch(*this);
        statements_ = std::make_unique<Statements>();
    }
    loginTry_.reset();
    releaseSocket();
    db_.close();
    if (whileClosed) whileClosed();
    if (!database.isEmpty()) {
        info_.database = database;
        db_.setDatabaseName(database);
    }
    if (!openDriver()) throw DbError(reasonOf(db_.lastError()));
    // A new session, as a new connection has it.
    lost_ = false;
    reopening_ = true;
    failedTries_ = 0;
    lastTry_.reset();
    refusedInRun_ = false;
    dialect_->prepareConnection(*this);
    readSessionIdentity();
    sessionNumber_ = loginCount.fetchAndAddRelaxed(1) + 1;
}

Engine Database::engine() const
{
    return dialect_->engine();
}

PGconn* Database::libpqConnection() const
{
    if (engine() != Engine::Postgres || !db_.isValid() || !db_.driver()) return nullptr;
    const QVariant h = db_.driver()->handle();
    // The driver's handle is libpq's connection (its type named "PGconn*"
    // or "pg_conn*" after the struct behind it).
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0)) return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

bool Database::openDriver()
{
    openTimedOut_ = false;
    if (engine() != Engine::Postgres) return db_.open();
    // The driver closes the connection it had, if any, as it opens anew.
    releaseSocket();
    OpeningWatch watch(this, std::chrono::seconds(LinkLimits::connectSeconds) + answerLimit_);
    // Ended just before the watch was armed: the switch found none.
    if (ended_) AnswerWatch::endNow(this);
    const bool opened = db_.open();
    openTimedOut_ = !opened && watch.timedOut();
    if (!opened) return false;
    PGconn* conn = libpqConnection();
    if (conn && conn == watch.connection()) {
        socket_ = watch.takeSocket();
    } else if (conn) {
        // Opened by libpq's own PQconnectdb (in a program that does not
        // export the db layer's): its statements are watched all the same.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            qWarning().noquote() << "a database connection was opened unwatched: its end switch could not have ended it";
        socket_ = HeldSocket(PQsocket(conn));
    }
    if (conn && !socket_.held()) {
        // Out of descriptors: its statements go unwatched rather than
        // watching a number that may pass to another connection.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            qWarning().noquote() << "a connection's waits for the database server's answers go unwatched:"
                                 << "no descriptor left to hold its socket";
    }
    return true;
}

void Database::releaseSocket()
{
    AnswerWatch::forget(this);
    socket_.reset();
}

QString Database::openFailureReason() const
{
    // As libpq says it: its words for the socket shut down at the timeout
    // (AnswerWatch.cpp) would tell a server that ended the connection.
    if (openTimedOut_) return QStringLiteral("timeout expired");
    const QString reason = reasonOf(db_.lastError());
    return reason.isEmpty() ? LostConnectionReason : reason;
}

void Database::freeRetired()
{
    if (!statements_->hasRetired()) return;
    const AnswerWatch watch(*this);
    statements_->releaseRetired();
}

bool Database::connectionGone() const
{
    if (engine() != Engine::Postgres || !db_.isValid() || !db_.driver()) return false;
    PGconn* conn = libpqConnection();
    return !conn || PQstatus(conn) == CONNECTION_BAD;
}

qint64 Database::sessionId() const
{
    PGconn* conn = libpqConnection();
    return conn && PQstatus(conn) == CONNECTION_OK ? qint64(PQbackendPID(conn)) : 0;
}

SessionIdentity Database::session() const
{
    const qint64 pid = sessionId();
    if (pid == 0) return {};
    // A pooler between: not the server's session, but still its server.
    if (pid != loggedIn_.pid) return SessionIdentity{pid, {}, loggedIn_.server};
    return loggedIn_;
}

void Database::readSessionIdentity()
{
    loggedIn_ = {};
    if (engine() != Engine::Postgres) return;
    try {
        // In one statement: a pooler between may send each statement to
        // another server, and a standby's session (one that balances
        // statements over a primary and its standby may log the station in
        // on the standby) is not the one a COMMIT goes to. Its server's
        // identity, NULL there, shows it.
        const RecordSet rs =
            query(QStringLiteral("SELECT pid, %1 AS started, %2 AS server FROM pg_stat_activity WHERE pid = pg_backend_pid()")
                      .arg(QLatin1StringView(kBackendStartText), QLatin1StringView(kServerIdentityText)));
        if (!rs.isEmpty() && !rs.first().isNull(QStringLiteral("server")))
            loggedIn_ = SessionIdentity{rs.first().toInt(QStringLiteral("pid")), rs.first().text(QStringLiteral("started")),
                                        rs.first().text(QStringLiteral("server"))};
    } catch (const DbError& e) {
        if (e.lostConnection()) throw;
        qWarning().noquote() << "the session's identity could not be read:" << e.reason()
                             << "- a commit of it left unanswered stays not known";
    }
}

DbError Database::failure(const QSqlError& error, const QString& sql)
{
    // The server says it is ending the session (shut down, terminated, a
    // connection exception) before the client library has seen it close.
    const QString code = error.nativeErrorCode();
    const bool ending = code.startsWith(QLatin1StringView("08")) || code == QLatin1StringView("57P01")
        || code == QLatin1StringView("57P02") || code == QLatin1StringView("57P03");
    QString reason = reasonOf(error);
    if (!lost_ && engine() == Engine::Postgres && (ending || connectionGone())) {
        lost_ = true;
        // The server sees the session end now, not only when it is dropped
        // (the socket is held until then).
        socket_.shutDown();
        // Said once for the outage, not at every statement that meets it;
        // not at all where its switch ended it.
        if (!outage_ && !ended_) {
            outage_ = true;
            qWarning().noquote() << "database server connection lost (" + name_ + "):" << reason.simplified()
                                 << "- it is opened again at the next statement";
        }
    }
    if (lost_ && reason.isEmpty()) reason = LostConnectionReason;
    DbError e = DbError::engineFailure(reason, sql, code, lost_, dialect_->errorKind(code));
    if (lost_) e.noteLoginsAtLoss(qint64(logins()));
    return e;
}

namespace {

// How long the thread that needs a lost connection waits for a try to open
// it again: the windows' thread a moment only (it must go on drawing and
// taking keys, and a try may wait for the server's answer up to the connect
// timeout; the try goes on meanwhile, and its outcome is taken by a later
// statement); any other thread (the load tools' workstations) the whole try.
std::atomic<qint64> windowHold{LinkLimits::windowHoldMs};

std::chrono::milliseconds loginHold()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) return std::chrono::milliseconds(windowHold.load());
    // The login and a look-up of fresh details before it.
    return std::chrono::seconds(2 * LinkLimits::connectSeconds + 5);
}

} // namespace

std::chrono::milliseconds setWindowsThreadHold(std::chrono::milliseconds hold)
{
    return std::chrono::milliseconds(windowHold.exchange(hold.count()));
}

void Database::noteFailedTry(const DbError& e)
{
    ++failedTries_;
    lastTry_ = e;
    lastTry_->noteLoginsAtLoss(qint64(logins()));
    refusedInRun_ = refusedInRun_ || e.loginRefused();
    nextTry_ = reconnectNow() + reconnectPause(failedTries_);
}

void Database::restoreConnection()
{
    DbError lost = DbError::engineFailure(LostConnectionReason, {}, {}, true);
    lost.noteLoginsAtLoss(qint64(logins()));
    if (inTransaction_ || (!reopening_ && !lastTry_)) throw lost;
    if (!reopening_) throw *lastTry_;
    // Only the statement that starts a try waits for it, a moment.
    std::chrono::milliseconds wait{0};
    if (!loginTry_) {
        // Between tries the last one's answer stands, and no login is sent,
        // unless the cashier asks now (once for each press or key).
        const quint64 command = EventDelivery::cashierInput();
        if (lastTry_ && reconnectNow() < nextTry_ && (command == 0 || command == commandTried_)) throw *lastTry_;
        commandTried_ = command;
        ++loginAttempts_;
        // Fresh details are asked just before the login, not at the
        // refusal: a new password may reach their source during the pause.
        loginTry_ = std::make_unique<LoginTry>(info_, refusedInRun_);
        wait = loginHold();
    }
    // Still trying: the statement is told at once that the connection is
    // still away, as the last try said.
    if (!loginTry_->waitFor(wait)) throw lastTry_ ? *lastTry_ : lost;
    const std::unique_ptr<LoginTry> done = std::move(loginTry_);
    const bool refused = refusedInRun_;
    if (done->fresh()) useConnection(*done->fresh());
    if (const std::optional<DbError>& failed = done->failure()) {
        noteFailedTry(*failed);
        // Said once, as the loss is: the engine's words for the refusal.
        if (failed->loginRefused() && !refused)
            qWarning().noquote() << "database server refused the login (" + name_ + "):" << failed->reason().simplified()
                                 << "- tried again after growing pauses, with the connection's details asked afresh";
        throw *failed;
    }
    // The server answered and let the station in: the driver's own
    // connection, which belongs to this thread, is opened now. The old
    // session's prepared statements went with it.
    dropSession();
    if (!openDriver()) {
        noteFailedTry(DbError::engineFailure(openFailureReason(), {}, db_.lastError().nativeErrorCode(), true));
        throw *lastTry_;
    }
    // Only a session that stands once prepared ends the run of failed tries.
    const auto sessionStands = [this] {
        failedTries_ = 0;
        lastTry_.reset();
        refusedInRun_ = false;
        if (std::exchange(outage_, false)) {
            qWarning().noquote() << "database server connection back (" + name_ + ")";
            notifyConnectionBack();
        }
    };
    lost_ = false;
    try {
        const QScopedValueRollback preparing(preparing_, true);
        dialect_->prepareConnection(*this);
        readSessionIdentity();
    } catch (const DbError& e) {
        lost_ = lost_ || connectionGone();
        if (!lost_) sessionStands();
        // Lost again at once (a server that lets the login in and ends the
        // session): a failed try like a refused one, waited for as it is.
        else noteFailedTry(e.lostConnection() ? e : lost);
        throw;
    }
    // A step of the preparation that may fail quietly met the loss.
    if (lost_) {
        noteFailedTry(lost);
        throw *lastTry_;
    }
    sessionStands();
    sessionNumber_ = loginCount.fetchAndAddRelaxed(1) + 1;
}

quint64 Database::logins()
{
    return loginCount.loadRelaxed();
}

void Database::noteFailure()
{
    if (inTransaction_ && (failedLevel_ < 0 || savepointDepth_ < failedLevel_)) failedLevel_ = savepointDepth_;
}

template <typename Read>
auto Database::run(const QString& sql, const QVariantList& params, Read&& read)
{
    if (observer_) observer_(sql, params);
    // Ended by its switch: nothing is sent any more.
    if (ended_.load(std::memory_order_relaxed)) {
        DbError lost = DbError::engineFailure(LostConnectionReason, sql, {}, true);
        lost.noteLoginsAtLoss(qint64(logins()));
        throw lost;
    }
    if (lost_) restoreConnection();
    const Kind kind = kindOf(sql);
    // A read outside a transaction that met a lost connection runs once
    // more on the connection opened again, and so does the start of a
    // transaction. A write is not: it may have been done before the
    // connection went, and is reported instead.
    const auto retryAfterLoss = [&](const DbError& err, bool retried) {
        // A session lost while it is being prepared is the try that failed,
        // not one to make again from inside it.
        if (!err.lostConnection() || retried || inTransaction_ || preparing_ || !safeToRepeat(sql)) return false;
        restoreConnection();
        return true;
    };
    if (kind != Kind::ReadWrite) {
        if (kind == Kind::SchemaChange) {
            // Prepared statements may read the table being changed.
            statements_->clear();
            if (inTransaction_) schemaChanged_ = true;
            else freeRetired();
        }
        for (bool retried = false;; retried = true) {
            std::optional<AnswerWatch> watch(std::in_place, *this);
            QSqlQuery q = newQuery(db_);
            bool ok;
            if (params.isEmpty()) {
                ok = q.exec(sql);
            } else {
                ok = q.prepare(sql);
                if (ok) {
                    bindAll(q, params);
                    ok = q.exec();
                }
            }
            if (!ok) {
                watch.reset();
                const DbError err = failure(q.lastError(), sql);
                if (retryAfterLoss(err, retried)) continue;
                noteFailure();
                throw err;
            }
            return read(q, static_cast<Columns*>(nullptr));
        }
    }

    for (bool retried = false;; retried = true) {
        std::optional<AnswerWatch> watch(std::in_place, *this);
        auto e = statements_->take(sql);
        bool reused = e != statements_->none();
        if (reused && e->paramCount != params.size()) {
            // Values left bound from a call with more of them must not stand in.
            statements_->drop(e);
            e = statements_->none();
            reused = false;
        }
        const bool wide = reused ? e->wide : followsTable(sql);
        // Inside a transaction nobody else changes the schema: SQLite's
        // transactions here hold the write lock from their start.
        if (wide && !schemaProbe_.isEmpty() && !(inTransaction_ && schemaChecked_)) {
            const bool moved = statements_->schemaMoved(db_, schemaProbe_);
            schemaChecked_ = inTransaction_;
            if (moved && reused) {
                statements_->drop(e);
                e = statements_->none();
                reused = false;
            }
        }
        if (e == statements_->none()) {
            QSqlQuery q = newQuery(db_);
            if (!q.prepare(sql)) {
                watch.reset();
                const DbError err = failure(q.lastError(), sql);
                if (retryAfterLoss(err, retried)) continue;
                noteFailure();
                throw err;
            }
            e = statements_->lend(sql, std::move(q));
            e->paramCount = int(params.size());
            e->wide = wide;
        }
        QSqlQuery& q = e->query;
        bindAll(q, params);
        // The session a write outside a transaction goes to (see below).
        const SessionIdentity session = inTransaction_ ? SessionIdentity{} : this->session();
        if (!q.exec()) {
            watch.reset();
            const QSqlError error = q.lastError();
            // A statement that failed is not trusted again.
            statements_->drop(e);
            if (planOutdated(error)) {
                // Others prepared against the same tables are outdated too.
                // Inside a transaction the engine has already refused it:
                // the caller's next attempt finds the statements afresh.
                statements_->clear();
                if (reused && !retried && !inTransaction_) continue;
            }
            const DbError err = failure(error, sql);
            if (retryAfterLoss(err, retried)) continue;
            noteFailure();
            if (!inTransaction_) freeRetired();
            // A write outside a transaction commits on its own: lost on its
            // way, it may have been done, as an unanswered COMMIT.
            if (err.lostConnection() && !inTransaction_ && session.pid != 0 && !safeToRepeat(sql))
                throw DbError::unansweredCommit(err, session);
            throw err;
        }
        try {
            auto result = read(q, &e->columns);
            // Done with the result: SQLite's locks go with it.
            q.finish();
            statements_->giveBack(e);
            if (!inTransaction_) freeRetired();
            return result;
        } catch (...) {
            statements_->drop(e);
            noteFailure();
            if (!inTransaction_) freeRetired();
            throw;
        }
    }
}

int Database::exec(const QString& sql, const QVariantList& params)
{
    return run(sql, params, [](QSqlQuery& q, Columns*) { return q.numRowsAffected(); });
}

RecordSet Database::query(const QString& sql, const QVariantList& params)
{
    return run(sql, params, [this, &sql](QSqlQuery& q, Columns* kept) {
        Columns own;
        Columns& c = kept ? *kept : own;
        const QSqlRecord rec = q.record();
        c.update(rec);
        const int n = int(c.index->names().size());
        QVector<int> types;
        types.reserve(n);
        for (int i = 0; i < n; ++i) types.append(rec.field(i).metaType().id());
        // Every value in one list, row after row, the rows sharing it.
        QVariantList values;
        if (const int expected = q.size() > 0 ? q.size() : c.lastRows; expected > 0)
            values.reserve(qsizetype(expected) * n);
        int count = 0;
        while (q.next()) {
            for (int i = 0; i < n; ++i) values.append(normalise(q.value(i)));
            ++count;
        }
        if (q.lastError().isValid())
            throw failure(q.lastError(), sql);
        c.lastRows = count;
        return RecordSet::fromValues(c.index, std::move(values), count, std::move(types));
    });
}

QVariant Database::scalar(const QString& sql, const QVariantList& params)
{
    const RecordSet rs = query(sql, params);
    return rs.isEmpty() ? QVariant() : rs.first().value(0);
}

bool Database::tryExec(const QString& sql, const QVariantList& params, QString* reason) noexcept
{
    try {
        exec(sql, params);
        return true;
    } catch (const DbError& e) {
        if (reason) *reason = e.reason();
    } catch (...) {
        if (reason) *reason = QStringLiteral("unknown error");
    }
    return false;
}

void Database::begin()
{
    // SQLite takes the write lock at once so that two writers never meet
    // half-way through a read-then-write.
    exec(engine() == Engine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    inTransaction_ = true;
    savepointDepth_ = 0;
    failedLevel_ = -1;
    schemaChecked_ = false;
}

void Database::checkNotFailed(int level) const
{
    if (failedLevel_ >= 0 && failedLevel_ <= level)
        throw DbError(QStringLiteral("事务中有语句执行失败，已全部撤销"));
}

void Database::commit()
{
    if (failedLevel_ >= 0) {
        const bool lost = lost_;
        rollback();
        if (lost) throw DbError::engineFailure(LostConnectionReason, {}, {}, true);
        throw DbError(QStringLiteral("事务中有语句执行失败，已全部撤销"));
    }
    // A session already known lost is not sent the COMMIT (run() refuses it
    // while the transaction is open): nothing was committed. A loss the
    // COMMIT itself meets leaves its outcome unknown: the server may have
    // committed before the connection went, and only its answer was lost.
    const bool sent = !lost_;
    // The session the COMMIT goes to: a look-up counts the commit's marks
    // as absent only once that session has ended.
    const SessionIdentity session = sent ? this->session() : SessionIdentity{};
    try {
        exec(QStringLiteral("COMMIT"));
    } catch (const DbError& e) {
        if (sent && e.lostConnection()) throw DbError::unansweredCommit(e, session);
        throw;
    }
    inTransaction_ = false;
    savepointDepth_ = 0;
    endOfTransaction();
}

void Database::rollback() noexcept
{
    tryExec(QStringLiteral("ROLLBACK"));
    inTransaction_ = false;
    savepointDepth_ = 0;
    failedLevel_ = -1;
    endOfTransaction();
}

void Database::endOfTransaction()
{
    // A schema change undone leaves statements prepared against the
    // changed schema.
    if (schemaChanged_) statements_->clear();
    schemaChanged_ = false;
    schemaChecked_ = false;
    // A session the server ended keeps them until it is dropped.
    if (!lost_) freeRetired();
}

Transaction::Transaction(Database& db) : db_(db)
{
    if (!db_.inTransaction()) {
        db_.begin();
        return;
    }
    const QString name = QStringLiteral("sp_%1").arg(db_.savepointDepth_ + 1);
    db_.exec(QStringLiteral("SAVEPOINT ") + name);
    savepoint_ = name;
    ++db_.savepointDepth_;
}

Transaction::~Transaction()
{
    if (!done_) rollback();
}

void Transaction::commit()
{
    if (done_) throw DbError(QStringLiteral("事务已经结束"));
    // A failed commit leaves done_ unset, so leaving the scope rolls back.
    if (isOutermost()) {
        db_.commit();
    } else {
        db_.checkNotFailed(db_.savepointDepth_);
        db_.exec(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
        --db_.savepointDepth_;
    }
    done_ = true;
}

void Transaction::rollback() noexcept
{
    if (done_) return;
    done_ = true;
    if (isOutermost()) {
        db_.rollback();
        return;
    }
    // The outer transaction may already be gone (its commit failed, or a
    // caller rolled it back): then there is nothing left to undo here.
    if (!db_.inTransaction()) return;
    const int level = db_.savepointDepth_;
    if (db_.tryExec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint_) && db_.failedLevel_ >= level)
        db_.failedLevel_ = -1;
    if (db_.schemaChanged_) db_.statements_->clear();
    db_.tryExec(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
    --db_.savepointDepth_;
}

qint64 Database::lastInsertId()
{
    return scalar(dialect_->lastInsertIdSql()).toLongLong();
}

bool Database::tableExists(const QString& table)
{
    return dialect_->tableExists(*this, table);
}

bool Database::columnExists(const QString& table, const QString& column)
{
    return dialect_->columnExists(*this, table, column);
}

bool Database::indexExists(const QString& name)
{
    return dialect_->indexExists(*this, name);
}

int Database::columnWidth(const QString& table, const QString& column)
{
    return dialect_->columnWidth(*this, table, column);
}

void lockRows(Database& db, const QString& table, const QString& keyColumn, const QVariantList& keys)
{
    const QString clause = db.dialect().rowLockClause();
    if (clause.isEmpty() || keys.isEmpty()) return;
    if (!db.inTransaction()) throw DbError(QStringLiteral("lockRows outside a transaction"));
    // One statement: the rows are locked as the sort hands them out.
    db.query(QStringLiteral("SELECT %2 FROM %1 WHERE %2 IN (%3) ORDER BY %2").arg(table, keyColumn, placeholders(keys.size()))
                 + clause,
             keys);
}

void lockRowsWhere(Database& db, const QString& table, const QString& keyColumn, const QString& condition,
                   const QVariantList& params)
{
    const QString clause = db.dialect().rowLockClause();
    if (clause.isEmpty()) return;
    if (!db.inTransaction()) throw DbError(QStringLiteral("lockRowsWhere outside a transaction"));
    db.query(QStringLiteral("SELECT %2 FROM %1 WHERE %3 ORDER BY %2").arg(table, keyColumn, condition) + clause, params);
}

bool mayRunAgain(const Database& db)
{
    return !db.inTransaction();
}

bool runAgain(Database& db, const DbError& e, int attempt)
{
    if (e.kind() != DbError::Kind::Deadlock || attempt >= kTransactionAttempts) return false;
    if (!mayRunAgain(db)) return false;
    // A random pause, longer each time, so that the two that met do not
    // meet again at once.
    const int ms = 5 + int(QRandomGenerator::global()->bounded(20 * attempt));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ++db.transactionRetries_;
    return true;
}

void Database::endNow()
{
    ended_ = true;
    reopening_ = false;
    // A statement under way (or the connection being opened) now; a later
    // one finds ended_ before it sends anything.
    AnswerWatch::endNow(this);
}

void EndSwitch::endNow()
{
    const std::lock_guard lock(mutex_);
    ended_ = true;
    if (db_) db_->endNow();
}

bool EndSwitch::ended() const
{
    const std::lock_guard lock(mutex_);
    return ended_;
}

void EndSwitch::attach(Database& db)
{
    const std::lock_guard lock(mutex_);
    // One connection at a time: the one before was destroyed first.
    Q_ASSERT(!db_);
    db_ = &db;
    db.endSwitch_ = this;
    if (ended_) db.endNow();
}

void EndSwitch::detach(const Database& db)
{
    const std::lock_guard lock(mutex_);
    if (db_ == &db) db_ = nullptr;
}

std::chrono::milliseconds reconnectPause(int failedTries)
{
    using std::chrono::milliseconds;
    if (failedTries <= 0) return milliseconds(0);
    // Short enough that a till works again within half a minute of its
    // link's return, the try under way when it returns (up to the connect
    // timeout) and the login after the pause included.
    constexpr milliseconds longest(15000);
    // 1 s doubling: 1, 2, 4, 8 s, then the longest.
    if (failedTries > 4) return longest;
    return std::min(longest, milliseconds(1000LL << (failedTries - 1)));
}

void setFreshConnectionSource(FreshConnectionSource source)
{
    QMutexLocker lock(&hooks().mutex);
    hooks().fresh = std::move(source);
}

std::optional<ConnectionInfo> passwordLookedUpAgain(const ConnectionInfo& refused)
{
    if (refused.engine() != Engine::Postgres) return std::nullopt;
    ConnectionInfo again = refused;
    again.password.clear();
    again.password = again.passwordFound();
    if (again.password.isEmpty() || again.password == refused.password) return std::nullopt;
    return again;
}

int addConnectionBackHook(std::function<void()> hook)
{
    QMutexLocker lock(&hooks().mutex);
    const int id = ++hooks().lastBack;
    hooks().back.emplace(id, std::move(hook));
    return id;
}

void removeConnectionBackHook(int id)
{
    QMutexLocker lock(&hooks().mutex);
    hooks().back.erase(id);
}

void notifyConnectionBack()
{
    std::vector<std::function<void()>> called;
    {
        QMutexLocker lock(&hooks().mutex);
        for (const auto& [id, hook] : hooks().back) called.push_back(hook);
    }
    for (const std::function<void()>& hook : called) {
        try {
            hook();
        } catch (const std::exception& e) {
            qWarning().noquote() << "after the connection came back:" << e.what();
        }
    }
}

namespace {

// The cashier's input being delivered (innermost), 0 when none, and the
// number of the last one.
thread_local quint64 deliveringInput = 0;
thread_local quint64 lastInput = 0;

bool isCashierInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd: return true;
    default: return false;
    }
}

} // namespace

EventDelivery::EventDelivery(const QEvent* event) : outer_(deliveringInput)
{
    deliveringInput = event && isCashierInput(event->type()) ? ++lastInput : 0;
}

EventDelivery::~EventDelivery()
{
    deliveringInput = outer_;
}

quint64 EventDelivery::cashierInput()
{
    return deliveringInput;
}

ReconnectClock setReconnectClock(ReconnectClock clock)
{
    QMutexLocker lock(&hooks().mutex);
    return std::exchange(hooks().clock, std::move(clock));
}

Database& AdoConn()
{
    Database* c = sharedConn();
    if (!c) throw DbError(QStringLiteral("数据库没有连接"));
    return *c;
}

bool hasAdoConn()
{
    return sharedConn() != nullptr;
}

Database& setAdoConn(std::unique_ptr<Database> db)
{
    // Once in the list, whatever application object ends next.
    qRemovePostRoutine(&closeSharedAtExit);
    qAddPostRoutine(&closeSharedAtExit);
    delete std::exchange(sharedConn(), db.release());
    return *sharedConn();
}

void closeAdoConn()
{
    delete std::exchange(sharedConn(), nullptr);
}

} // namespace db
