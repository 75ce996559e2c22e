#pragma once

#include "platform/db/RecordSet.h"

#include <QHash>
#include <QString>

namespace db { class Database; }

namespace mainwin {

inline const QString kShowLastRoomKey = QStringLiteral("在待选结帐单表格钟是否显示技师上钟的最后房间");

// Setting 收银 / "在待选结帐单表格钟是否显示技师上钟的最后房间" (default "否"):
// whether the pending-lines grid shows the column "最后房间".
bool ShowEmpLastRoomEnabled(db::Database& conn);

// ShowEmpLastRoom's value list: for each pending line (by its ID) the room in
// which its technician is locked for the line's order batch (the view
// VW_Lock_House_Emp), "" for a line without a technician or without a lock.
// Stops quietly at a database error, keeping the pairs found so far.
QHash<qint64, QString> EmpLastRooms(db::Database& conn, const db::RecordSet& pendingLines);

// A trace row of its own form: "收银(" CurUserCode ")-" text, this
// computer's name and the server's time. Never fails its caller.
void WriteUserErrorLog(db::Database& conn, const QString& text);

} // namespace mainwin
