#include "platform/db/Dialect.h"
#include "platform/db/PostgresDialect.h"
#include "platform/db/SqliteDialect.h"

namespace db {

QString Dialect::addColumnSql(const QString& table, const QString& column, const QString& type) const
{
    return QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(table, column, type);
}

std::unique_ptr<Dialect> Dialect::create(Engine engine)
{
    if (engine == Engine::Sqlite) return std::make_unique<SqliteDialect>();
    return std::make_unique<PostgresDialect>();
}

} // namespace db
