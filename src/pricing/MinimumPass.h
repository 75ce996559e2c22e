#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// Minimum consumption. The room-type minimum (HouseType_LeastMoney) runs once
// per repricing over the whole working bill; the hand-tag minimum
// (Prices_LeastMoney) runs for one hand tag. Each charges the shortfall on
// one generated line and removes it once the minimum is reached.
// Work on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CalcuHouseTypeLeastMoney(db::Database& conn);
void CalcuHandLeastMoney(db::Database& conn, const QString& handCode);

} // namespace pricing
