/*
 * Builds the parameterised query for the Hand_Leave_Return list, and the time window the list
 * opens with. Each active filter field adds one condition to the SQL text and its values to the
 * parameter list in the same step, so placeholders and values stay in the same order.
 */
#include "handtags/LeaveList.h"

#include "platform/db/Database.h"

#include <QDateTime>

namespace handtags {

LeaveListFilter DefaultLeaveListFilter(const QString& now)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // At 23:30:00 the window runs from 23:30:00 the day before to 01:30:00 the next day; the cut
    // to 19 characters drops fractions of a second, which the format would not parse.
    QDateTime t = QDateTime::fromString(now.trimmed().left(19), format);
    t.setTimeSpec(Qt::UTC);   // plain clock arithmetic, no daylight saving
    LeaveListFilter f;
    f.leaveFrom = f.returnFrom = t.addSecs(-24 * 3600).toString(format);
    f.leaveTo = f.returnTo = t.addSecs(2 * 3600).toString(format);
    return f;
}

db::RecordSet QueryLeaveList(db::Database& db, const LeaveListFilter& f)
{
    QString sql = QStringLiteral(
        "SELECT ID, ArriveCode, Source_HandCode, Leave_HandCode, Leave_UserCode, Leave_ModiTime, Return_UserCode, "
        "Return_ModiTime, BG FROM Hand_Leave_Return WHERE ID <> 0");
    QVariantList params;
    if (f.byLeaveTime) {
        sql += QStringLiteral(" AND Leave_ModiTime >= ? AND Leave_ModiTime <= ?");
        params << f.leaveFrom << f.leaveTo;
    }
    if (f.byReturnTime) {
        sql += QStringLiteral(" AND Return_ModiTime >= ? AND Return_ModiTime <= ?");
        params << f.returnFrom << f.returnTo;
    }
    // 0 adds no condition.
    if (f.returnState == 1)
        sql += QStringLiteral(" AND Return_ModiTime IS NULL");
    else if (f.returnState > 1)
        sql += QStringLiteral(" AND Return_ModiTime IS NOT NULL");
    if (!f.handCode.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND Source_HandCode = ?");
        params << f.handCode.trimmed();
    }
    if (!f.fingerId.isEmpty()) {
        sql += QStringLiteral(" AND Leave_HandCode = ?");
        params << f.fingerId;
    }
    sql += QStringLiteral(" ORDER BY Leave_ModiTime, ID");
    return db.query(sql, params);
}

} // namespace handtags
