/*
 * Words the schema statements and catalogue questions of the PostgreSQL side. The methods whose
 * names end in Sql return text and run nothing; the ones given a Database query it at once. Table,
 * column and constraint names go into the statements unquoted, so the server folds them to lower
 * case, and the existence checks therefore compare with lower(?): the two habits have to change
 * together. Those checks look in current_schema() alone. On a new connection prepareConnection
 * comes first, as it puts in place the citext type that columnType names and the date functions
 * that statements may call.
 */
#include "platform/db/PostgresDialect.h"
#include "platform/db/LibpqConnection.h"
#include "platform/db/Database.h"

#include <QStringList>

namespace db {

// Each statement can be run again over an existing copy: the extension is skipped, the functions
// are replaced. In both date functions the CASE has no ELSE, so an unknown part gives NULL rather
// than an error. datediff cuts both moments to the unit before subtracting: 'hour' from 10:59 to
// 11:01 is (11:00 - 10:00) = 3600 / 3600 = 1, though two minutes passed. dateadd casts n to int
// except for seconds, so a larger count fails the statement.
QStringList PostgresDialect::serverFunctionSql()
{
    return {
        QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"),
        // The moment of the call, to the second, as the embedded engine's GETDATE
        // gives it (not the transaction's start, which now() would give).
        QStringLiteral("CREATE OR REPLACE FUNCTION getdate() RETURNS timestamp(0) LANGUAGE sql VOLATILE AS "
                       "$$ SELECT date_trunc('second', clock_timestamp()::timestamp)::timestamp(0) $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION newid() RETURNS text LANGUAGE sql VOLATILE AS "
                       "$$ SELECT upper(gen_random_uuid()::text) $$"),
        // Boundaries of the part crossed between a and b.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION datediff(part text, a timestamp, b timestamp) RETURNS bigint "
            "LANGUAGE sql IMMUTABLE AS $$ SELECT (CASE lower(part) "
            "WHEN 'year' THEN extract(year FROM b) - extract(year FROM a) "
            "WHEN 'yy' THEN extract(year FROM b) - extract(year FROM a) "
            "WHEN 'yyyy' THEN extract(year FROM b) - extract(year FROM a) "
            "WHEN 'month' THEN (extract(year FROM b) - extract(year FROM a)) * 12 + extract(month FROM b) - extract(month FROM a) "
            "WHEN 'mm' THEN (extract(year FROM b) - extract(year FROM a)) * 12 + extract(month FROM b) - extract(month FROM a) "
            "WHEN 'm' THEN (extract(year FROM b) - extract(year FROM a)) * 12 + extract(month FROM b) - extract(month FROM a) "
            "WHEN 'day' THEN b::date - a::date WHEN 'dd' THEN b::date - a::date WHEN 'd' THEN b::date - a::date "
            "WHEN 'hour' THEN (extract(epoch FROM date_trunc('hour', b)) - extract(epoch FROM date_trunc('hour', a))) / 3600 "
            "WHEN 'hh' THEN (extract(epoch FROM date_trunc('hour', b)) - extract(epoch FROM date_trunc('hour', a))) / 3600 "
            "WHEN 'minute' THEN (extract(epoch FROM date_trunc('minute', b)) - extract(epoch FROM date_trunc('minute', a))) / 60 "
            "WHEN 'mi' THEN (extract(epoch FROM date_trunc('minute', b)) - extract(epoch FROM date_trunc('minute', a))) / 60 "
            "WHEN 'n' THEN (extract(epoch FROM date_trunc('minute', b)) - extract(epoch FROM date_trunc('minute', a))) / 60 "
            "WHEN 'second' THEN extract(epoch FROM date_trunc('second', b)) - extract(epoch FROM date_trunc('second', a)) "
            "WHEN 'ss' THEN extract(epoch FROM date_trunc('second', b)) - extract(epoch FROM date_trunc('second', a)) "
            "WHEN 's' THEN extract(epoch FROM date_trunc('second', b)) - extract(epoch FROM date_trunc('second', a)) "
            "END)::bigint $$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION dateadd(part text, n bigint, d timestamp) RETURNS timestamp(0) "
            "LANGUAGE sql IMMUTABLE AS $$ SELECT (d + CASE lower(part) "
            "WHEN 'year' THEN make_interval(years => n::int) WHEN 'yy' THEN make_interval(years => n::int) "
            "WHEN 'yyyy' THEN make_interval(years => n::int) "
            "WHEN 'month' THEN make_interval(months => n::int) WHEN 'mm' THEN make_interval(months => n::int) "
            "WHEN 'm' THEN make_interval(months => n::int) "
            "WHEN 'day' THEN make_interval(days => n::int) WHEN 'dd' THEN make_interval(days => n::int) "
            "WHEN 'd' THEN make_interval(days => n::int) "
            "WHEN 'hour' THEN make_interval(hours => n::int) WHEN 'hh' THEN make_interval(hours => n::int) "
            "WHEN 'minute' THEN make_interval(mins => n::int) WHEN 'mi' THEN make_interval(mins => n::int) "
            "WHEN 'n' THEN make_interval(mins => n::int) "
            "WHEN 'second' THEN make_interval(secs => n) WHEN 'ss' THEN make_interval(secs => n) "
            "WHEN 's' THEN make_interval(secs => n) END)::timestamp(0) $$"),
    };
}

// Counts the four functions and the extension in the catalogue first, so that a connection to a
// database already set up creates nothing.
void PostgresDialect::prepareConnection(Database& db) const
{
    // The server's side of the link's limits, as far as it takes them.
    ApplyServerSettings(db);
    // Another workstation may be creating them at this very moment: a
    // failure here is only a race lost, and the other side's copy serves.
    const bool present = db.scalar(QStringLiteral(
        "SELECT count(*) FROM pg_proc WHERE proname IN ('getdate','newid','datediff','dateadd')")).toInt() == 4
        && db.scalar(QStringLiteral("SELECT count(*) FROM pg_extension WHERE extname = 'citext'")).toInt() == 1;
    // One missing piece reruns all five statements, which is harmless as they skip or replace what
    // is there. The extension stands first in the list, but the functions do not depend on it:
    // they use text and timestamp.
    if (!present) {
        for (const QString& sql : serverFunctionSql())
            db.tryExec(sql);
    }
}

// Sorts the server's five-character SQLSTATE. Both codes of the first test mean that the server
// gave up this transaction for the sake of another, so the whole transaction has to be run again,
// not just the last statement.
DbError::Kind PostgresDialect::errorKind(const QString& nativeCode) const
{
    // deadlock_detected, serialization_failure; lock_not_available
    if (nativeCode == QLatin1StringView("40P01") || nativeCode == QLatin1StringView("40001")) return DbError::Kind::Deadlock;
    // Raised when a lock is refused at once under NOWAIT or when lock_timeout runs out.
    if (nativeCode == QLatin1StringView("55P03")) return DbError::Kind::Busy;
    return DbError::Kind::Other;
}

// The width counts for character types without nocase, and precision and scale for Decimal;
// elsewhere they are ignored.
QString PostgresDialect::columnType(ColumnType type, int width, bool nocase, int precision, int scale) const
{
    switch (type) {
    // BY DEFAULT lets an insert bring its own number, as copied rows need. Such an insert does not
    // advance the sequence behind the column.
    case ColumnType::Identity: return QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    case ColumnType::Int: return QStringLiteral("INTEGER");
    case ColumnType::SmallInt:
    case ColumnType::TinyInt:
    // A bit stays a number here, so that comparing it with 0 or 1 works; PostgreSQL has no such
    // comparison between boolean and integer.
    case ColumnType::Bit: return QStringLiteral("SMALLINT");
    case ColumnType::BigInt: return QStringLiteral("BIGINT");
    case ColumnType::Money: return QStringLiteral("NUMERIC(19,4)");
    case ColumnType::Decimal: return QStringLiteral("NUMERIC(%1,%2)").arg(precision).arg(scale);
    case ColumnType::Float: return QStringLiteral("DOUBLE PRECISION");
    // The (0) rounds fractions away, so stored moments are whole seconds like those of getdate().
    case ColumnType::DateTime: return QStringLiteral("TIMESTAMP(0)");
    case ColumnType::VarChar:
    case ColumnType::NVarChar:
    // citext takes no length, so the width is dropped for nocase columns and columnWidth later
    // reports 0 for them.
    case ColumnType::Char: return nocase ? QStringLiteral("CITEXT") : QStringLiteral("VARCHAR(%1)").arg(width);
    case ColumnType::Text: return nocase ? QStringLiteral("CITEXT") : QStringLiteral("TEXT");
    case ColumnType::Image: return QStringLiteral("BYTEA");
    case ColumnType::UniqueIdentifier: return QStringLiteral("CITEXT");
    }
    // Reached by a value outside the enumeration. The switch has no default label, which lets a
    // compiler warn when a new ColumnType is not handled.
    return QStringLiteral("TEXT");
}

// The new type is plain VARCHAR whatever the column was before: a citext column given here would
// lose its case-insensitive comparison.
QString PostgresDialect::widenColumnSql(const QString& table, const QString& column, int width) const
{
    return QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE VARCHAR(%3)").arg(table, column).arg(width);
}

// information_schema.tables lists views too, so a view of that name also counts as present.
bool PostgresDialect::tableExists(Database& db, const QString& table) const
{
    return !db.query(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                                    "AND table_name = lower(?)"),
                     {table}).isEmpty();
}

// Relies on columnWidth giving 0, not -1, for a column without a declared length.
bool PostgresDialect::columnExists(Database& db, const QString& table, const QString& column) const
{
    return columnWidth(db, table, column) >= 0;
}

// Gives -1 for no such column, 0 for one without a length and the length otherwise: VARCHAR(30)
// gives 30, INTEGER and CITEXT give 0.
int PostgresDialect::columnWidth(Database& db, const QString& table, const QString& column) const
{
    const RecordSet rs = db.query(QStringLiteral(
        "SELECT character_maximum_length AS w FROM information_schema.columns WHERE table_schema = current_schema() "
        "AND table_name = lower(?) AND column_name = lower(?)"), {table, column});
    if (rs.isEmpty()) return -1;
    // The maximum is NULL for types without a length, and Row::toInt turns that into 0.
    return int(rs.first().toInt(QStringLiteral("w")));
}


// Takes the key's columns as one text already joined with commas, unlike addUniqueKeySql, which
// joins a list itself.
QString PostgresDialect::addPrimaryKeySql(const QString& table, const QString& name, const QString& columns) const
{
    return QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 PRIMARY KEY (%3)").arg(table, name, columns);
}

QString PostgresDialect::addForeignKeySql(const QString& table, const QString& name, const QString& column,
                                          const QString& refTable, const QString& refColumn, bool cascadeUpdates) const
{
    return QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 FOREIGN KEY (%3) REFERENCES %4 (%5)")
               .arg(table, name, column, refTable, refColumn)
        + (cascadeUpdates ? QStringLiteral(" ON UPDATE CASCADE") : QString());
}

// Empty because the key is added to the finished table by addForeignKeySql; a clause here as well
// would declare it twice.
QString PostgresDialect::foreignKeyClause(const QString&, const QString&, const QString&, bool) const { return {}; }

QString PostgresDialect::dropForeignKeySql(const QString& table, const QString& name) const
{
    return QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(table, name);
}

// Matches by name whatever the kind of constraint, which is why uniqueKeyExists can pass its
// question on to it.
bool PostgresDialect::constraintExists(Database& db, const QString& table, const QString& name) const
{
    return !db.query(QStringLiteral("SELECT 1 FROM information_schema.table_constraints WHERE table_schema = current_schema() "
                                    "AND table_name = lower(?) AND constraint_name = lower(?)"),
                     {table, name}).isEmpty();
}

// The default serves later inserts that leave the column out; existing rows and an explicit NULL
// stay as they are. The last parameter, a name, goes unused, as a column default has none in
// PostgreSQL.
QString PostgresDialect::addColumnDefaultSql(const QString& table, const QString& column, const QString& value,
                                             const QString&) const
{
    return QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET DEFAULT %3").arg(table, column, value);
}

// A missing table makes to_regclass NULL, so no row matches and no error is raised. The text is
// the server's own rendering of the expression, often with a cast added ('x' may come back as
// 'x'::character varying), so it should not be compared with the text that was set.
QString PostgresDialect::columnDefault(Database& db, const QString& table, const QString& column) const
{
    // From the catalogue: information_schema shows a default to the
    // table's owner only, and a login that is not would add it again.
    return db.scalar(QStringLiteral("SELECT pg_get_expr(d.adbin, d.adrelid) FROM pg_attrdef d "
                                    "JOIN pg_attribute a ON a.attrelid = d.adrelid AND a.attnum = d.adnum "
                                    "WHERE d.adrelid = to_regclass(quote_ident(current_schema()) || '.' || lower(?)) "
                                    "AND a.attname = lower(?)"),
                     {table, column}).toString();
}

QString PostgresDialect::addUniqueKeySql(const QString& table, const QString& name, const QStringList& columns) const
{
    return QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 UNIQUE (%3)").arg(table, name, columns.join(QStringLiteral(", ")));
}

bool PostgresDialect::uniqueKeyExists(Database& db, const QString& table, const QString& name) const
{
    return constraintExists(db, table, name);
}

// Needs no table, since index names are unique within a schema. Kind 'i' is an ordinary index, 'I'
// that of a partitioned table; the index behind a unique or primary key constraint is found here
// too.
bool PostgresDialect::indexExists(Database& db, const QString& name) const
{
    return !db.query(QStringLiteral("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                    "WHERE n.nspname = current_schema() AND c.relname = lower(?) AND c.relkind IN ('i', 'I')"),
                     {name}).isEmpty();
}

// Asks by kind rather than by name, as a table has at most one primary key and its name may
// differ.
bool PostgresDialect::primaryKeyExists(Database& db, const QString& table) const
{
    return !db.query(QStringLiteral("SELECT 1 FROM information_schema.table_constraints WHERE table_schema = current_schema() "
                                    "AND table_name = lower(?) AND constraint_type = 'PRIMARY KEY'"),
                     {table}).isEmpty();
}

} // namespace db
