#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// The rest fee (Prices_XiuXiFei) of the hand tag being repriced (never
// empty): adds the lines "休息费" + rule ID and tells the cashier.
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CalcuXiuXiFeiMoney(db::Database& conn, const QString& handCode);

} // namespace pricing
