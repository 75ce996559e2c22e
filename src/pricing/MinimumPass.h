#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// Minimum consumption. Each pass charges the shortfall (the price of one unit
// of the rule's item less what was consumed) on one generated line fixed at
// that amount (Money_Locked 1), and removes the line once the minimum is
// reached or its rule no longer holds. Service-charge lines ("附加费用")
// never count.
//
// The room-type minimum (HouseType_LeastMoney) runs once per repricing over
// the whole working bill: per room, or per room and hand tag, of the rule's
// room type, labelled "房间" room "最低消费" rule ID "-" tag ("---" per room).
// A room counts only while something other than shortfall lines was
// consumed in it; lines of rules, rooms or tags that no longer apply go.
//
// The hand-tag minimum (Prices_LeastMoney) runs for one hand tag with its
// first rule by Tno and HandTypeList, labelled "最低消费"; a subsystem bill
// taken in for this tag alone counts with its whole received total. A tag
// that no rule serves any more loses its line.
//
// Both work on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CalcuHouseTypeLeastMoney(db::Database& conn);
void CalcuHandLeastMoney(db::Database& conn, const QString& handCode);

} // namespace pricing
