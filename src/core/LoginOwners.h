#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace db { class Database; }

// The names a notice to the venue's administrator needs where this station's
// login may not do something on PostgreSQL (make a table, write one, change
// one it does not own): who the login is, as a statement names it, the
// database, the schema the program works in and its owner (the database's
// owner where PostgreSQL 15's pg_database_owner owns it, as public), and the
// owners of the tables asked about, by their names in lower case. Read from
// the catalogue, which every login may read. Empty on SQLite, and where they
// could not be read (said in the program's output): the notice is still
// written, with the names it has.
struct LoginOwners {
    QString login;
    QString database;
    QString schema;
    QString schemaOwner;
    QHash<QString, QString> tableOwners;
    QString ownerOf(const QString& table) const { return tableOwners.value(table.toLower()); }
};
LoginOwners ReadLoginOwners(db::Database& db, const QStringList& tables = {});
