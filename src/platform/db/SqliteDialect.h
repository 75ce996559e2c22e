#pragma once

#include "platform/db/Dialect.h"

namespace db {

// SQLite, the embedded engine of a single workstation. The server functions
// are registered on each connection; datetimes are text. Money is NUMERIC,
// which SQLite stores as a double (a whole amount as an integer): exact to 15
// significant digits, so every amount within Money::maxAmount() reads back
// exactly through Money::fromDb; SUM is replaced by an exact one
// (SqliteExactSum.h), and amounts added, subtracted or multiplied in a
// statement go through exact functions (SqliteMoney.h, Dialect::moneyAdd).
// The engine ignores declared text widths; triggers made by the upgrade
// refuse an over-long text as PostgreSQL does (textWidthSql).
class SqliteDialect : public Dialect {
public:
    // How long a statement waits for another connection's write lock before
    // it fails as busy.
    static constexpr int kBusyWaitMs = 10000;
    Engine engine() const override { return Engine::Sqlite; }
    QString driverName() const override { return QStringLiteral("QSQLITE"); }
    void prepareConnection(Database& db) const override;
    DbError::Kind errorKind(const QString& nativeCode) const override;
    QString columnType(ColumnType type, int width, bool nocase, int precision, int scale) const override;
    QString widenColumnSql(const QString&, const QString&, int) const override { return {}; }
    QString moneyAdd(const QString& a, const QString& b) const override
    {
        return QStringLiteral("MONEY_ADD(%1, %2)").arg(a, b);
    }
    QString moneySub(const QString& a, const QString& b) const override
    {
        return QStringLiteral("MONEY_SUB(%1, %2)").arg(a, b);
    }
    QString moneyMul(const QString& a, const QString& b) const override
    {
        return QStringLiteral("MONEY_MUL(%1, %2)").arg(a, b);
    }
    QStringList textWidthSql(Database& db, const QHash<QString, int>& wider) const override;
    QString addPrimaryKeySql(const QString& table, const QString& name, const QString& columns) const override;
    QString addForeignKeySql(const QString& table, const QString& name, const QString& column,
                             const QString& refTable, const QString& refColumn, bool cascadeUpdates) const override;
    QString foreignKeyClause(const QString& name, const QString& refTable, const QString& refColumn,
                             bool cascadeUpdates) const override;
    QString dropForeignKeySql(const QString& table, const QString& name) const override;
    bool constraintExists(Database& db, const QString& table, const QString& name) const override;
    QString addColumnDefaultSql(const QString& table, const QString& column, const QString& value,
                                const QString& name) const override;
    QString columnDefault(Database& db, const QString& table, const QString& column) const override;
    QString addUniqueKeySql(const QString& table, const QString& name, const QStringList& columns) const override;
    bool uniqueKeyExists(Database& db, const QString& table, const QString& name) const override;
    bool primaryKeyExists(Database& db, const QString& table) const override;
    bool indexExists(Database& db, const QString& name) const override;
    QString lastInsertIdSql() const override { return QStringLiteral("SELECT last_insert_rowid()"); }
    QString schemaVersionSql() const override { return QStringLiteral("SELECT schema_version FROM pragma_schema_version"); }
    bool tableExists(Database& db, const QString& table) const override;
    bool columnExists(Database& db, const QString& table, const QString& column) const override;
    int columnWidth(Database& db, const QString& table, const QString& column) const override;
};

} // namespace db
