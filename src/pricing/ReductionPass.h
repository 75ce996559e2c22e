#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// Reduction packages (Prices_FreePackSet) for the hand tag being repriced
// (never empty): units of the packages' items made free, the paid units
// keeping their share of the lines' amounts in whole amounts, and an item
// charged once with a package. A package that no longer holds, or holds for
// fewer units than it gave, gives every unit back with the exact amounts it
// took; so do the grants and the added line of a package switched off or
// deleted since. True when it changed any line (the repricing then prices
// the lines again from their paid quantities).
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
bool CalcuFreePack(db::Database& conn, const QString& handCode);

} // namespace pricing
