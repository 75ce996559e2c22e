#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// Room packages (HouseType_PackSet) over the whole working bill: a package
// line per room of a rule's room type (or, for a package item without a
// price, none, per hand tag with lines in such a room) and the rule's items
// made free there. Where a rule no longer holds, its package line goes and
// every unit it made free comes back with the amount it took. True when it
// changed the bill; the repricing then prices every unlocked line again.
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
bool CalcuHousePack(db::Database& conn);

} // namespace pricing
