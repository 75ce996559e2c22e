#pragma once

#include <QString>

namespace db { class Database; }

namespace settlement {

// After the commit: gives each room of the settled bill (comma-separated
// codes) the automatic status `typeId`, from `payTime` to `endTime` (Null
// when ""), unless the room still has an open order line or already has a
// status of that type. Nothing when typeId is not above 0. Runs after the
// money is booked, so a room that cannot be marked is skipped and the next
// one is tried; returns how many rows it added.
int MarkRoomStatuses(db::Database& db, const QString& houseCodes, qint32 typeId, const QString& endTime,
                     const QString& payTime);

} // namespace settlement
