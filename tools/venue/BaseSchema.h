#pragma once

#include "platform/db/Dialect.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace db { class Database; }

// The base schema: the tables of the venue's other programs (back office,
// order stations, hotel, beauty salon) that the cashier station reads and
// writes but does not create. It is kept as text, one column a line, in
// base-schema.txt beside this file:
//
//   table Users                      a table
//   table mr_U_login optional beauty a table only a venue with that program has
//     UserCode  varchar(12) nocase key
//     Money     money default 0
//     ID        identity
//   view V_Name                      a view; its SELECT on the "sql" lines
//     sql SELECT … FROM …
//   # a comment
//
// Types: identity int smallint tinyint bigint bit money float datetime
// varchar(n) nvarchar(n) char(n) text image uniqueidentifier decimal(p,s).
// Modifiers: nocase (compared ignoring letter case), key, notnull,
// default <literal or getdate()>. The key columns make the primary key, or,
// in a table with an identity column (which is the primary key), a unique
// key named UQ_<table>_<columns joined by "_">.
namespace venue {

struct ColumnDef {
    QString name;
    db::ColumnType type = db::ColumnType::Int;
    int width = 0;
    int precision = 0;
    int scale = 0;
    bool nocase = false;
    bool key = false;
    bool notNull = false;
    QString defaultValue; // as written; empty when none
};

struct TableDef {
    QString name;
    bool isView = false;
    QString optionalGroup; // "" for tables every venue has
    QList<ColumnDef> columns;
    QString viewSql;

    const ColumnDef* column(const QString& name) const;
};

struct SchemaError {
    int line;
    QString message;
};

// Parses the schema text; problems go to `errors` (when given).
QList<TableDef> parseSchema(const QString& text, QList<SchemaError>* errors = nullptr);
// The schema kept with the program.
const QList<TableDef>& baseSchema();

// CREATE TABLE / CREATE VIEW statements for one engine: the first creates
// the table, a second one gives it its unique key.
QStringList createStatements(const TableDef& table, const db::Dialect& dialect);
// The name of a table's unique key (see above).
QString uniqueKeyName(const TableDef& table);

// The optional groups the schema knows: "beauty", "hotel", "sms".
QStringList optionalGroups();

// Creates every table and view of the base schema that is missing, and the
// optional tables of the named groups ("beauty", "hotel", "sms"). Existing
// tables are left as they are. Throws db::DbError on failure.
void createBaseSchema(db::Database& db, const QStringList& optionalGroups = {});

} // namespace venue
