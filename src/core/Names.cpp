/*
 * Looks up names by code, one parameterised scalar query per call, with a fixed fallback for a
 * missing name.
 */
#include "core/Names.h"

#include "platform/db/Database.h"

QString GetEmpName(const QString& empCode)
{
    const QVariant v = db::AdoConn().scalar(QStringLiteral("SELECT EmpName FROM Employee WHERE EmpCode = ?"), {empCode});
    return v.isNull() ? QString() : v.toString();
}

QString GetTimeKindName(int timeType)
{
    const QVariant v = db::AdoConn().scalar(
        QStringLiteral("SELECT TimeName FROM TimeKind WHERE TimeType = ? AND TimeName <> ''"), {timeType});
    // Blank names are filtered in SQL, so they also reach the fallback.
    if (!v.isNull()) return v.toString();
    return timeType == 1 ? QStringLiteral("排钟") : QStringLiteral("点钟");
}
