#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// Reduction packages (Prices_FreePackSet) for the hand tag being repriced
// (never empty).
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CalcuFreePack(db::Database& conn, const QString& handCode);

} // namespace pricing
