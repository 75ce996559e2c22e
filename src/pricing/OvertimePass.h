#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// Stay and leave overtime (Prices_Stay_OverTime) of one hand tag: adds the
// line "逗留或离开超时" and tells the cashier. Run by the selection of a hand tag.
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CalcuOverTimeMoney(db::Database& conn, const QString& handCode);

} // namespace pricing
