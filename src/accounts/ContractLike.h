#pragma once

#include <QString>

namespace accounts {

// The pattern finding `text` anywhere inside a column with
// "UPPER(column) LIKE UPPER(?) ESCAPE '\'": typed % and _ match only
// themselves. SQLite's LIKE ignores the case of Latin letters and
// PostgreSQL's does not: both sides in capitals give one answer on both.
inline QString ContractContainsPattern(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return QStringLiteral("%") + text + QStringLiteral("%");
}

inline QString ContractContains(const QString& column)
{
    return QStringLiteral("UPPER(%1) LIKE UPPER(?) ESCAPE '\\'").arg(column);
}

} // namespace accounts
