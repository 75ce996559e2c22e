#include "platform/db/Dialect.h"
#include "platform/db/Placeholders.h"
#include "platform/db/PostgresDialect.h"
#include "platform/db/SqliteDialect.h"

namespace db {

QString Dialect::addColumnSql(const QString& table, const QString& column, const QString& type) const
{
    return QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(table, column, type);
}

QString Dialect::insertOrIgnoreSql(const QString& table, const QStringList& columns) const
{
    // Both engines take the same text. SQLite's own INSERT OR IGNORE would
    // also drop, without a word, a row that breaks NOT NULL; this form skips
    // only a row whose key is taken.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT DO NOTHING")
        .arg(table, columns.join(QStringLiteral(", ")),
             placeholders(columns.size()));
}

std::unique_ptr<Dialect> Dialect::create(Engine engine)
{
    if (engine == Engine::Sqlite) return std::make_unique<SqliteDialect>();
    return std::make_unique<PostgresDialect>();
}

} // namespace db
