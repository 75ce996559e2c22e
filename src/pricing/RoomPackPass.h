#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// Room packages (HouseType_PackSet) over the whole working bill. True when it
// changed the bill; the repricing then prices every unlocked line again.
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
bool CalcuHousePack(db::Database& conn);

} // namespace pricing
