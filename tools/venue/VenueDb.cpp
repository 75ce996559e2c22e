/*
 * Opens a venue's database, on SQLite or PostgreSQL, and words failures for the person running a
 * tool. A PostgreSQL database that will not open is looked into through a short-lived second
 * session, which tells a server out of reach from a refused login or a missing database, and can
 * create the last. When a missing database is to be refused, the opened one must also hold the
 * base schema's required tables. Database errors caught on the way leave as ToolFailure, with the
 * engine's own text as a trailing detail.
 */
#include "VenueDb.h"

#include "BaseSchema.h"

#include "platform/db/Database.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace venue {

namespace {

// Line breaks and runs of spaces in the engine's text collapse to single spaces, so the detail
// stays on one line. An empty text adds nothing, so callers can append the result unconditionally.
QString detail(const QString& engineText)
{
    const QString t = engineText.simplified();
    return t.isEmpty() ? QString() : QStringLiteral("\n  detail: %1").arg(t);
}

QString serverText(const db::ConnectionInfo& info)
{
    return QStringLiteral("the PostgreSQL server at %1, port %2").arg(info.host()).arg(info.port());
}

// Prefers the database's own message; Qt's combined text stands in when the database gave none, as
// may happen when the failure lies in the driver.
QString errorText(const QSqlError& e)
{
    const QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.text().trimmed() : t;
}

// A session on the server's maintenance database, only to look into a
// database that would not open and to make it. Not a db::Database: that
// would install the station's server functions in the maintenance database.
class Maintenance {
public:
    // Qt keeps connections in a registry keyed by name, and adding a name twice replaces the
    // earlier connection; the UUID keeps sessions apart. The constructor does not throw: when
    // neither database opens, isOpen() is false.
    explicit Maintenance(const db::ConnectionInfo& info)
        : name_(QStringLiteral("cashier-venue-maintenance-") + QUuid::createUuid().toString(QUuid::Id128))
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        d.setHostName(info.host());
        d.setPort(info.port());
        d.setUserName(info.user);
        d.setPassword(info.password);
        d.setConnectOptions(QStringLiteral("connect_timeout=10"));
        // Either database may be absent or closed to this user, so the second is tried when the
        // first fails.
        for (const char* maintenance : {"postgres", "template1"}) {
            d.setDatabaseName(QString::fromLatin1(maintenance));
            if (d.open()) return;
        }
    }
    // Qt wants no handle or query on a connection left when it is removed. That is why the class
    // stores the name alone and each method fetches its own short-lived handle.
    ~Maintenance() { QSqlDatabase::removeDatabase(name_); }
    Maintenance(const Maintenance&) = delete;
    Maintenance& operator=(const Maintenance&) = delete;

    // The false keeps QSqlDatabase::database() from trying to open the connection again as a side
    // effect of asking.
    bool isOpen() const { return QSqlDatabase::database(name_, false).isOpen(); }

    // The first column of the first row, invalid when there is none or the
    // statement failed (its text in lastError).
    QVariant value(const QString& sql, const QVariantList& params = {})
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        q.prepare(sql);
        for (const QVariant& p : params) q.addBindValue(p);
        if (!q.exec()) {
            lastError_ = errorText(q.lastError());
            return {};
        }
        return q.next() ? q.value(0) : QVariant();
    }
    // Runs outside any explicit transaction, which CREATE DATABASE requires in PostgreSQL.
    bool exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        if (q.exec(sql)) return true;
        lastError_ = errorText(q.lastError());
        return false;
    }
    // Holds the text of the latest failure; a later success does not clear it, so read it just
    // after a failed call.
    const QString& lastError() const { return lastError_; }

private:
    QString name_;
    QString lastError_;
};

// An identifier cannot be bound as a parameter, so it is quoted into the statement: a"b becomes
// "a""b". Quoting also keeps PostgreSQL from folding capitals to lower case, so the name made is
// the one looked up in pg_database.
QString quotedName(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

std::unique_ptr<db::Database> openOrThrow(const db::ConnectionInfo& info, const QString& failure)
{
    try {
        return db::Database::open(info);
    } catch (const db::DbError& e) {
        throw ToolFailure(failure + detail(e.reason()));
    }
}

// Tries the plain open first and asks questions only when it fails. The order of the checks
// matters, as each rules out one cause: no session at all, a failed lookup, a database that exists
// but refuses the user, then one that is missing.
OpenedVenue openPostgres(const db::ConnectionInfo& info, MissingDatabase missing, const QString& makeIt)
{
    QString firstFailure;
    try {
        return {db::Database::open(info), false};
    } catch (const db::DbError& e) {
        firstFailure = e.reason();
    }

    // Why it would not open, asked of the server itself: the engine's texts
    // for these cases vary with its language and version.
    Maintenance server(info);
    // PostgreSQL's client takes the operating system's login name when no user is given.
    const QString who = info.user.isEmpty() ? QStringLiteral("your login name") : info.user;
    if (!server.isOpen())
        throw ToolFailure(QStringLiteral("cannot connect to %1 as user %2. Is the server running there, and does it "
                                         "let that user in (password, pg_hba.conf)?")
                              .arg(serverText(info), who)
                          + detail(firstFailure));
    const QVariant found = server.value(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = ?"),
                                        {info.database});
    // COUNT(*) yields a row even when nothing matches, so an invalid value means the lookup itself
    // failed, while 0 means there is no such database.
    if (!found.isValid())
        throw ToolFailure(QStringLiteral("cannot open database %1 on %2, nor look it up there")
                              .arg(info.database, serverText(info))
                          + detail(firstFailure));
    if (found.toInt() > 0)
        throw ToolFailure(QStringLiteral("%1 lets user %2 in, but not into database %3 (its right to connect, or "
                                         "pg_hba.conf)")
                              .arg(serverText(info), who, info.database)
                          + detail(firstFailure));
    if (missing == MissingDatabase::Refuse)
        throw ToolFailure(QStringLiteral("there is no database %1 on %2: make the venue first (%3)")
                              .arg(info.database, serverText(info), makeIt));

    // The role as the server knows it, which also fills in a user left empty in the connection
    // info; the commands suggested below need a real name.
    const QString user = server.value(QStringLiteral("SELECT current_user")).toString();
    // A superuser may create databases even without the CREATEDB attribute, hence the OR.
    if (!server.value(QStringLiteral("SELECT rolcreatedb OR rolsuper FROM pg_roles WHERE rolname = current_user"))
             .toBool())
        throw ToolFailure(QStringLiteral("there is no database %1 on %2, and user %3 may not create databases. Have "
                                         "the server's administrator make it for %3 (createdb -O %3 %1), or give %3 "
                                         "the right to (ALTER ROLE %3 CREATEDB), then run this again.")
                              .arg(info.database, serverText(info), user));
    // The venue's texts are Chinese: a template of another encoding is
    // passed over for the pristine one.
    const bool utf8 = server.value(QStringLiteral("SELECT pg_encoding_to_char(encoding) FROM pg_database "
                                                  "WHERE datname = 'template1'"))
                          .toString()
                      == u"UTF8";
    // PostgreSQL copies template1 by default and accepts a differing encoding only from template0.
    // With a UTF8 template1 the statement is just CREATE DATABASE "name"; with another encoding,
    // or when that lookup failed, the TEMPLATE and ENCODING clauses are added.
    const QString create = QStringLiteral("CREATE DATABASE ") + quotedName(info.database)
        + (utf8 ? QString() : QStringLiteral(" TEMPLATE template0 ENCODING 'UTF8'"));
    // Another program may have made it meanwhile: that one serves.
    if (!server.exec(create)
        && server.value(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = ?"), {info.database}).toInt()
               == 0)
        throw ToolFailure(QStringLiteral("could not create database %1 on %2 as user %3")
                              .arg(info.database, serverText(info), user)
                          + detail(server.lastError()));
    return {openOrThrow(info, QStringLiteral("made database %1 on %2, but cannot open it")
                                  .arg(info.database, serverText(info))),
            true};
}

} // namespace

QString describeDatabase(const db::ConnectionInfo& info)
{
    if (info.engine() == db::Engine::Sqlite) return QStringLiteral("the SQLite file %1").arg(info.database);
    // The password is left out, since this text ends up in messages.
    return QStringLiteral("database %1 on %2 (user %3)")
        .arg(info.database, serverText(info), info.user.isEmpty() ? QStringLiteral("your login name") : info.user);
}

OpenedVenue openVenue(const db::ConnectionInfo& info, MissingDatabase missing)
{
    const bool sqlite = info.engine() == db::Engine::Sqlite;
    const QString makeIt = sqlite ? QStringLiteral("cashier-venue --sqlite %1 --demo").arg(info.database)
                                  : QStringLiteral("cashier-venue --pg \"…dbname=%1\" --demo").arg(info.database);
    // Must come before the open, because SQLite by default creates a missing file when opening it,
    // and a refusal would then leave an empty file behind.
    if (sqlite && missing == MissingDatabase::Refuse && !QFileInfo::exists(info.database))
        throw ToolFailure(QStringLiteral("there is no SQLite file %1: make the venue first (%2)").arg(info.database, makeIt));
    OpenedVenue opened = sqlite ? OpenedVenue{openOrThrow(info, QStringLiteral("cannot open the SQLite file %1 (does "
                                                                                "its folder exist, and may you write "
                                                                                "there?)")
                                                                     .arg(info.database)),
                                              false}
                                : openPostgres(info, missing, makeIt);
    // A database can exist without any tables in it. When creating is allowed that is accepted,
    // and filling it is left to the caller.
    if (missing == MissingDatabase::Refuse) {
        QString table;
        try {
            table = missingVenueTable(*opened.db);
        } catch (const db::DbError& e) {
            throw ToolFailure(failureText(e, QStringLiteral("looking for the venue's tables")));
        }
        if (!table.isEmpty())
            throw ToolFailure(QStringLiteral("%1 holds no venue (no table %2): make the venue first (%3)")
                                  .arg(describeDatabase(info), table, makeIt));
    }
    return opened;
}

// Returns the first absent table in the schema's order, or an empty string when the required ones
// are all there. Views and tables belonging to an optional group do not count as missing.
QString missingVenueTable(db::Database& db)
{
    for (const TableDef& t : baseSchema())
        if (!t.isView && t.optionalGroup.isEmpty() && !db.tableExists(t.name)) return t.name;
    return {};
}

// `doing` must read on after "while": "looking for the venue's tables" gives "the database refused
// a statement while looking for the venue's tables". A lost connection is tested before a lock
// conflict, and the refused statement is what remains.
QString failureText(const db::DbError& e, const QString& doing)
{
    QString words;
    // A connection that never opened carries no statement.
    if (e.lostConnection() && e.statement().isEmpty())
        words = QStringLiteral("could not connect to the database server while %1; is it running, and does it let "
                               "the user in?");
    else if (e.lostConnection())
        words = QStringLiteral("the connection to the database server broke off while %1; is the server still "
                               "running?");
    else if (e.isLockConflict())
        words = QStringLiteral("another workstation held the rows needed while %1; try again in a moment");
    else
        words = QStringLiteral("the database refused a statement while %1");
    // The detail is joined on after arg() has run, so a "%1" inside the engine's text is not taken
    // for a placeholder.
    return words.arg(doing) + detail(e.reason());
}

} // namespace venue
