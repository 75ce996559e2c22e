#pragma once

#include <QString>

namespace db {

enum class Engine { Sqlite, Postgres };

// The four fields the configuration server delivers. Data source "sqlite"
// names a SQLite file in `database`; any other data source is a PostgreSQL
// host ("host" or "host:port"; a host starting with "/" is a socket folder).
struct ConnectionInfo {
    QString dataSource;
    QString database;
    QString user;
    QString password;

    Engine engine() const;
    QString host() const;
    int port() const; // 5432 when none is given

    static ConnectionInfo sqlite(const QString& file);
    // From a libpq-style text: "host=/tmp/pg port=5433 user=postgres dbname=x".
    static ConnectionInfo fromConninfo(const QString& conninfo);
    // The same text, without the password: it goes on command lines and into
    // messages, which every user of the computer may see. A program started
    // with it finds the password where libpq looks (PGPASSWORD in its
    // environment, or the password file).
    QString toConninfo() const;

    // The password libpq would log in with, asked of libpq itself: the one
    // given here, else PGPASSWORD's, else that of the password file's
    // (PGPASSFILE, or ~/.pgpass) line for this host, port, database and user;
    // "" when there is none, and always on SQLite. Nothing is sent to the
    // server. A program that hands the connection on (the configuration
    // server to the stations) needs it; the others look it up once too, so
    // that the same password serves every database they open as that user.
    QString passwordFound() const;
    // This connection with passwordFound() as its password.
    ConnectionInfo withPasswordFound() const;
};

} // namespace db
