/*
 * Asks the PostgreSQL catalogue in two steps, first one row for the login, database and schema,
 * then one lookup per table, filling a single result as it goes. A database error ends the reading
 * there, and what was filled in before it is still returned.
 */
#include "core/LoginOwners.h"

#include "platform/db/Database.h"

#include <QtDebug>

LoginOwners ReadLoginOwners(db::Database& db, const QStringList& tables)
{
    LoginOwners names;
    if (db.engine() != db::Engine::Postgres) return names;
    try {
        const db::RecordSet rs = db.query(QStringLiteral(
            "SELECT quote_ident(current_user) AS login, current_database() AS db, current_schema() AS schema, "
            "(SELECT pg_get_userbyid(CASE WHEN n.nspowner = 'pg_database_owner'::regrole THEN d.datdba ELSE n.nspowner END) "
            "FROM pg_namespace n, pg_database d WHERE n.nspname = current_schema() AND d.datname = current_database()) "
            "AS schemaowner"));
        if (!rs.isEmpty()) {
            const db::Row& r = rs.first();
            names.login = r.text(QStringLiteral("login"));
            names.database = r.text(QStringLiteral("db"));
            names.schema = r.text(QStringLiteral("schema"));
            names.schemaOwner = r.text(QStringLiteral("schemaowner"));
        }
        for (const QString& table : tables) {
            // to_regclass gives null, not an error, for a table that does not exist, so such a
            // table gets no entry and the loop goes on; "Users" is looked up and stored as
            // "users".
            const QVariant owner = db.scalar(
                QStringLiteral("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = to_regclass(lower(?))"), {table});
            if (!owner.isNull()) names.tableOwners.insert(table.toLower(), owner.toString());
        }
    } catch (const db::DbError& e) {
        qWarning().noquote() << "the login and owners for a notice to the administrator could not be read:" << e.reason();
    }
    return names;
}
