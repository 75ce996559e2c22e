#pragma once

#include "mainwin/CommandHost.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QHash>

namespace db { class Database; }

namespace mainwin {

// " And Center_Orders.<column> = ?" for HandCode, EmpCode, HouseCode or
// PriceID, the value bound. Throws std::invalid_argument for another column.
SqlFilter CenterOrdersFilter(const QString& column, const QString& value);
// Matches no line: the grid starts empty but bound to its query.
SqlFilter NoLinesFilter();

// The free pending lines (OrderID 0) narrowed by `filter`, with their item
// names. A line whose item has no Prices row is listed too (its name shown
// as its PriceID), so nothing the selection takes is ever out of sight.
db::RecordSet QueryCenterOrders(db::Database& conn, const SqlFilter& filter);

// The room each technician line's technician last worked in for its order
// batch (VW_Lock_House_Emp), by line ID; "" for lines without a technician
// or without a lock. A database error reaches the caller.
QHash<qint64, QString> EmpLastRooms(db::Database& conn, const db::RecordSet& lines);

// The cashier's (CurUserCode) working bill sorted by hand tag, technician
// and room, with item names and the ordered quantity Should_ItemNum, and the
// total of RecvMoney (null as 0). Lines whose item has no Prices row are
// shown (named by their PriceId) and counted.
struct WorkingBillRows {
    db::RecordSet rows;
    Money total;
};
WorkingBillRows QueryOrderTemp(db::Database& conn);

// Value lists of the working-bill grid: TimeKind, and rooms with their type
// names ("101(普通包房)"), keyed by the upper-cased room code.
QHash<qint64, QString> WorkKindNames(db::Database& conn);
QHash<QString, QString> RoomTypeNames(db::Database& conn);

} // namespace mainwin
