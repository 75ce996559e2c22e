/*
 * Looks up the technicians' rooms for the pending grid and writes error rows for the cashier. Both
 * are extras beside the main work, so database errors in the lookup and any exception in the
 * logging end here and do not disturb the caller.
 */
#include "mainwin/LastRooms.h"

#include "app/AppIdentity.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"

namespace mainwin {

bool ShowEmpLastRoomEnabled(db::Database& conn)
{
    return GetSystemSetup(conn, QStringLiteral("收银"), kShowLastRoomKey, QStringLiteral("否")) == u"是";
}

QHash<qint64, QString> EmpLastRooms(db::Database& conn, const db::RecordSet& pendingLines)
{
    QHash<qint64, QString> rooms;
    try {
        for (const db::Row& line : pendingLines) {
            QString room;
            const QString emp = line.text(QStringLiteral("EmpCode"));
            if (!emp.isEmpty()) {
                // Matched on SourceID as well as technician, so a lock for another order does not
                // supply the room.
                const db::RecordSet rs = conn.query(
                    QStringLiteral("SELECT House_LockCode FROM VW_Lock_House_Emp WHERE Emp_LockType = 'emp' "
                                   "AND Emp_LockCode = ? AND House_LockSourceID = ?"),
                    {emp, line.value(QStringLiteral("SourceID"))});
                if (!rs.isEmpty()) room = rs.first().text(QStringLiteral("House_LockCode"));
            }
            // Stored even when the room is empty, so a line already looked up has an entry.
            rooms.insert(line.toInt(QStringLiteral("ID")), room);
        }
    } catch (const db::DbError&) {
    }
    return rooms;
}

void WriteUserErrorLog(db::Database& conn, const QString& text)
{
    // Computer name and server time are fetched inside the try, so their failures are swallowed
    // too.
    try {
        conn.tryExec(QStringLiteral("INSERT INTO Error_Log (TextData, CmName, ModiTime) VALUES (?, ?, ?)"),
                     {QStringLiteral("收银(") + CurUserCode + QStringLiteral(")-") + text, ReadComputerName(),
                      GetServerTime()});
    } catch (...) {
    }
}

} // namespace mainwin
