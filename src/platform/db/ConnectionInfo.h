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
    QString toConninfo() const;
};

} // namespace db
