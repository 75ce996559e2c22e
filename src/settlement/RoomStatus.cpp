/*
 * Marks the rooms of a paid bill by inserting House_OtherStatus rows. Codes are taken one at a
 * time: two counts decide whether a room qualifies, then one insert marks it. Errors are caught
 * per room, so the returned count covers just the inserts that succeeded.
 */
#include "settlement/RoomStatus.h"

#include "core/ErrorLog.h"
#include "platform/db/Database.h"

#include <QVariant>

namespace settlement {

int MarkRoomStatuses(db::Database& db, const QString& houseCodes, qint32 typeId, const QString& endTime,
                     const QString& payTime)
{
    if (typeId <= 0) return 0;
    int added = 0;
    for (const QString& room : houseCodes.split(u',')) {
        // An empty list splits into one empty piece, and "A1,,A2" has one in the middle; neither
        // is a room.
        if (room.isEmpty()) continue;
        try {
            if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM Center_Orders WHERE BillID=0 AND HouseCode=?"), {room})
                    .toLongLong()
                > 0)
                continue;
            // This also covers a code listed twice: the second pass finds the row the first one
            // inserted.
            if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM House_OtherStatus WHERE TypeID=? AND HouseCode=?"),
                          {typeId, room})
                    .toLongLong()
                > 0)
                continue;
            db.exec(QStringLiteral("INSERT INTO House_OtherStatus (HouseCode, TypeID, Remark, StartTime, EndTime, UserCode, ModiTime)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {room, typeId, QStringLiteral("收银结帐加入"), payTime,
                     endTime.isEmpty() ? QVariant() : QVariant(endTime), QStringLiteral("sys"), payTime});
            ++added;
        } catch (const db::DbError& e) {
            // The bill is booked already; the other rooms still get their status.
            WriteErrorLog(db, QStringLiteral("结帐后设置房间(") + room + QStringLiteral(")状态时出错：") + e.reason());
        }
    }
    return added;
}

} // namespace settlement
