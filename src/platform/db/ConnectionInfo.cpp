/*
 * Turns the stored connection fields into what the driver and libpq need, and back into conninfo
 * text. The data source carries both the engine and the server's address, so engine, host and port
 * are worked out from it at each call and nothing is cached. The password look-up goes through
 * libpq itself and leaves the fields as they were.
 */
#include "platform/db/ConnectionInfo.h"

#include "platform/db/LibpqConnection.h"

#include <QStringList>

namespace db {

Engine ConnectionInfo::engine() const
{
    return dataSource.trimmed().compare(u"sqlite", Qt::CaseInsensitive) == 0 ? Engine::Sqlite : Engine::Postgres;
}

QString ConnectionInfo::host() const
{
    const QString ds = dataSource.trimmed();
    // A colon splits off a port only when a number follows: "db:5433" gives "db", while "db:x"
    // stays whole.
    const int colon = ds.lastIndexOf(u':');
    if (colon > 0) {
        bool ok = false;
        ds.mid(colon + 1).toInt(&ok);
        if (ok) return ds.left(colon);
    }
    return ds;
}

int ConnectionInfo::port() const
{
    const QString ds = dataSource.trimmed();
    // Must split as host() does, or the two would disagree about the same text.
    const int colon = ds.lastIndexOf(u':');
    if (colon > 0) {
        bool ok = false;
        const int p = ds.mid(colon + 1).toInt(&ok);
        if (ok) return p;
    }
    return 5432;
}

ConnectionInfo ConnectionInfo::sqlite(const QString& file)
{
    return ConnectionInfo{QStringLiteral("sqlite"), file, {}, {}};
}

ConnectionInfo ConnectionInfo::fromConninfo(const QString& conninfo)
{
    QString host = QStringLiteral("localhost"), port, user, password, dbname;
    const QStringList parts = conninfo.split(u' ', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const int eq = part.indexOf(u'=');
        if (eq < 0) continue;
        const QString key = part.left(eq).trimmed();
        const QString value = part.mid(eq + 1).trimmed();
        if (key == u"host") host = value;
        else if (key == u"port") port = value;
        else if (key == u"user") user = value;
        else if (key == u"password") password = value;
        else if (key == u"dbname") dbname = value;
    }
    ConnectionInfo info;
    info.dataSource = port.isEmpty() ? host : host + u':' + port;
    // As in libpq, a missing dbname means the database named after the user.
    info.database = dbname.isEmpty() ? user : dbname;
    info.user = user;
    info.password = password;
    return info;
}

QString ConnectionInfo::toConninfo() const
{
    QString s = QStringLiteral("host=%1 port=%2 dbname=%3").arg(host()).arg(port()).arg(database);
    if (!user.isEmpty()) s += QStringLiteral(" user=") + user;
    return s;
}

QString ConnectionInfo::passwordFound() const
{
    if (engine() == Engine::Sqlite) return {};
    // libpq reads PGPASSWORD and the password file while it sets up a
    // connection, before it sends anything: a connection started and dropped
    // at once tells the password without logging in (and without waiting on
    // the server).
    PGconn* conn = StartLibpqConnection(*this);
    if (!conn) return password;
    const char* found = PQpass(conn);
    // The text PQpass returns belongs to the connection, so it is copied before PQfinish frees it.
    const QString result = found ? QString::fromUtf8(found) : password;
    PQfinish(conn);
    return result;
}

ConnectionInfo ConnectionInfo::withPasswordFound() const
{
    ConnectionInfo info = *this;
    info.password = passwordFound();
    return info;
}

} // namespace db
