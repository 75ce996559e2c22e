#pragma once

#include "platform/db/ConnectionInfo.h"
#include "platform/db/DbError.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

class QSqlDatabase;

namespace db {

class Database;

// Column types of the venue's schema, as the older database names them.
enum class ColumnType {
    Identity, Int, SmallInt, TinyInt, BigInt, Bit, Money, Float, DateTime,
    VarChar, NVarChar, Char, Text, Image, UniqueIdentifier, Decimal
};

// Everything in which the two engines differ, in one place. The SQL text of
// the program is otherwise the same on both: COALESCE, CASE, LIMIT, standard
// joins, and the server functions GETDATE(), NEWID(), DATEDIFF(part, a, b)
// and DATEADD(part, n, d), which each engine gets under those names.
//
// Text comparison: code-like columns (hand tags, card numbers, user and item
// codes) compare ignoring letter case as the older database does. SQLite
// declares them VARCHAR(n) COLLATE NOCASE; PostgreSQL declares them citext,
// which keeps LIKE working and has no width (as on SQLite, nothing enforces
// one). Codes are trimmed where they enter, so trailing blanks never matter.
class Dialect {
public:
    virtual ~Dialect() = default;
    virtual Engine engine() const = 0;
    virtual QString driverName() const = 0;

    // Configures a freshly opened connection (server functions, pragmas).
    virtual void prepareConnection(Database& db) const = 0;

    // The column type as this engine writes it in CREATE / ALTER TABLE.
    // `nocase` asks for a case-insensitive text column.
    virtual QString columnType(ColumnType type, int width = 0, bool nocase = false,
                               int precision = 0, int scale = 0) const = 0;

    // ALTER statement that widens a text column (empty: nothing to do).
    virtual QString widenColumnSql(const QString& table, const QString& column, int width) const = 0;
    // ADD COLUMN statement for one column.
    QString addColumnSql(const QString& table, const QString& column, const QString& type) const;

    // Keys, foreign keys and defaults given to a table that already exists.
    // SQLite cannot add constraints to an existing table: there these give ""
    // and the key is declared inside CREATE TABLE (foreignKeyClause) instead.
    virtual QString addPrimaryKeySql(const QString& table, const QString& name, const QString& columns) const = 0;
    virtual QString addForeignKeySql(const QString& table, const QString& name, const QString& column,
                                     const QString& refTable, const QString& refColumn,
                                     bool cascadeUpdates) const = 0;
    // The column clause declaring the same foreign key inside CREATE TABLE on
    // an engine that cannot add it later; "" where addForeignKeySql serves
    // (there a key that existing rows break must not stop the table's creation).
    virtual QString foreignKeyClause(const QString& name, const QString& refTable, const QString& refColumn,
                                     bool cascadeUpdates) const = 0;
    virtual QString dropForeignKeySql(const QString& table, const QString& name) const = 0;
    virtual bool constraintExists(Database& db, const QString& table, const QString& name) const = 0;
    // Gives rows inserted from now on without a value in an existing column
    // that value. SQLite cannot add a default to an existing column: a trigger
    // named `name` fills the column instead (idempotent).
    virtual QString addColumnDefaultSql(const QString& table, const QString& column, const QString& value,
                                        const QString& name) const = 0;
    // The column's declared default ("" when it has none or is absent).
    virtual QString columnDefault(Database& db, const QString& table, const QString& column) const = 0;

    // A natural key beside an identity column, given to a table that already
    // exists: a unique constraint, or on SQLite (which cannot add one) a
    // unique index of that name. Either compares codes ignoring letter case,
    // as their columns do.
    virtual QString addUniqueKeySql(const QString& table, const QString& name, const QStringList& columns) const = 0;
    virtual bool uniqueKeyExists(Database& db, const QString& table, const QString& name) const = 0;
    virtual bool primaryKeyExists(Database& db, const QString& table) const = 0;
    // Whether the schema holds an index of that name, whatever the login may
    // do with its table: read from the catalogue, which every login may read.
    virtual bool indexExists(Database& db, const QString& name) const = 0;
    // INSERT of one row of "?" values that does nothing (0 rows changed) where
    // the row would break a unique key: the engines' insert-or-ignore.
    QString insertOrIgnoreSql(const QString& table, const QStringList& columns) const;

    // Amounts computed inside a statement, a + b and a - b, each side an SQL
    // expression (a column, "?", COALESCE(...), another of these). PostgreSQL's
    // numerics are exact: there these are the plain operators, in brackets.
    // SQLite holds amounts as doubles, where 0.1 + 0.2 - 0.3 is not 0: there
    // they call the connection's exact money functions (SqliteMoney.h). Every
    // relative update of an amount and every condition or column that adds or
    // subtracts amounts is written with them. An amount compared as it is
    // stored or bound needs nothing: each engine stores an amount as its
    // decimal (SQLite: the double nearest it, the same from a bound text as
    // from these functions), so such comparisons are exact on both.
    virtual QString moneyAdd(const QString& a, const QString& b) const = 0;
    virtual QString moneySub(const QString& a, const QString& b) const = 0;
    // a × b brought back to four places, half up on the absolute value, as
    // Money's product: the same figure on both engines (PostgreSQL's plain
    // product keeps eight places, SQLite's is a double).
    virtual QString moneyMul(const QString& a, const QString& b) const = 0;

    // The statements that make the engine refuse a text longer than its
    // column's declared width, as PostgreSQL does by itself, for every table
    // of the database; only those not yet in place. `wider` gives widths the
    // upgrade raised where the engine kept the declared one (key
    // "table.column", lower case). Empty on PostgreSQL.
    virtual QStringList textWidthSql(Database& /*db*/, const QHash<QString, int>& /*wider*/) const { return {}; }

    virtual QString lastInsertIdSql() const = 0;
    // A query giving a number that changes with every schema change, by any
    // connection, and bringing this connection's picture of the schema up to
    // date. Run before a statement whose columns follow a table's ("SELECT
    // *") is prepared or reused, where the engine would otherwise change its
    // columns under the driver. "" where the engine refuses such a statement
    // itself.
    virtual QString schemaVersionSql() const { return {}; }
    // Inside a transaction: a statement that makes every other writer of the
    // table wait until this transaction ends, so that a check and the write
    // it allows cannot interleave with another workstation's (readers go on).
    // "" where the transaction itself already holds the database's one write
    // lock (SQLite's BEGIN IMMEDIATE).
    virtual QString lockTableForWriteSql(const QString& /*table*/) const { return {}; }
    // Inside a transaction: the clause that, ending a SELECT, keeps the rows
    // it reads from every other writer until the transaction ends, as an
    // UPDATE of them would (readers go on, and so do inserts whose foreign
    // key names them). "" where the transaction already holds the database's
    // one write lock (SQLite's BEGIN IMMEDIATE).
    virtual QString rowLockClause() const { return {}; }
    // The kind of a failure, by the engine's own error code.
    virtual DbError::Kind errorKind(const QString& nativeCode) const = 0;
    virtual bool tableExists(Database& db, const QString& table) const = 0;
    virtual bool columnExists(Database& db, const QString& table, const QString& column) const = 0;
    virtual int columnWidth(Database& db, const QString& table, const QString& column) const = 0;

    static std::unique_ptr<Dialect> create(Engine engine);
};

} // namespace db
