#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// The room fee and bed fee of one new working line of a service performed
// in a room; the merge of pending lines calls it for each new line with a
// room and a quantity above 0.
//
// Room fee: every HouseType_Prices row of the room's type (the type must be
// in HouseTypes) for the line's item, in ID order, charges its TypePriceID
// for the units still due (GetHouseTypeFreeNum: the row kind's cap per hand
// tag and room less what the bill already charges), when its WorkSeleList is
// empty or lists the line's start kind (null as 1). A merged row (HeBingBL)
// puts the fee on the line itself (HousePriceID, HousePrice_Num,
// HousePrice_Money); any other writes a room-fee line of its own, labelled
// "房费(" item ")" with SourceID the service line.
//
// Bed fee, for a line with a technician in a room with beds whose type has a
// bed item: the beds times the clocks worked in the room (1 plus the largest
// one-technician total of each extra-clock item, "加钟" in its name; or, with
// none, the largest one-technician total of timed items) on one bed-fee line
// per room (SourceID -1), which only ever grows.
//
// A line that no longer exists ends it quietly. Works on the cashier's lines
// (CurUserCode) on `conn`, normally the shared connection, on which prices
// and the server time are read. A database error reaches the caller.
void CalcuHouseMoney(db::Database& conn, qint64 orderId, const QString& handCode, const QString& houseCode,
                     const QString& itemPriceId);

} // namespace pricing
