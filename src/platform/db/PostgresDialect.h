/*
 * Answers the questions of the Dialect interface for PostgreSQL: how to lock, how to do sums in
 * money, which types to declare and what already exists. Short answers stand here as SQL fragments
 * to be put into larger statements; those that need the catalogue are worked out in the source
 * file. The class has no fields of its own, so what its methods give depends on their arguments
 * and on the database passed in.
 */
#pragma once

#include "platform/db/Dialect.h"

namespace db {

// PostgreSQL, the shared server of several workstations. The server functions
// live in the database (created on first connection when missing); code-like
// text is citext.
class PostgresDialect : public Dialect {
public:
    Engine engine() const override { return Engine::Postgres; }
    QString driverName() const override { return QStringLiteral("QPSQL"); }
    void prepareConnection(Database& db) const override;
    // Shuts out other writers and other holders of this same lock while plain reads go on. It
    // lasts until the transaction ends, so it has to be taken inside one.
    QString lockTableForWriteSql(const QString& table) const override
    {
        return QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table);
    }
    // Begins with a blank because it is appended to a SELECT. This strength still lets other
    // transactions insert rows that refer to the locked one by foreign key, which FOR UPDATE would
    // hold up.
    QString rowLockClause() const override { return QStringLiteral(" FOR NO KEY UPDATE"); }
    DbError::Kind errorKind(const QString& nativeCode) const override;
    QString columnType(ColumnType type, int width, bool nocase, int precision, int scale) const override;
    QString widenColumnSql(const QString& table, const QString& column, int width) const override;
    // NUMERIC adds exactly, so the plain operator will do. The outer parentheses let the result
    // serve as an operand of moneySub or moneyMul.
    QString moneyAdd(const QString& a, const QString& b) const override
    {
        return QStringLiteral("(%1 + %2)").arg(a, b);
    }
    QString moneySub(const QString& a, const QString& b) const override
    {
        return QStringLiteral("(%1 - %2)").arg(a, b);
    }
    // Two amounts of four decimals multiply to eight, hence the rounding: 1.2345 * 1.1111 =
    // 1.37165295 becomes 1.3717. Operands go in as they are, so a compound one must bring its own
    // parentheses.
    QString moneyMul(const QString& a, const QString& b) const override
    {
        return QStringLiteral("ROUND(%1 * %2, 4)").arg(a, b);
    }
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
    // Gives the number last drawn from a sequence in this session, so it must be asked on the
    // inserting connection right after the insert; it fails when the session has drawn none.
    QString lastInsertIdSql() const override { return QStringLiteral("SELECT lastval()"); }
    bool tableExists(Database& db, const QString& table) const override;
    bool columnExists(Database& db, const QString& table, const QString& column) const override;
    int columnWidth(Database& db, const QString& table, const QString& column) const override;

    // The statements that create the server functions and the extension.
    static QStringList serverFunctionSql();
};

} // namespace db
