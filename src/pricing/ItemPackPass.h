#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// Item packages (Prices_PackSet) of one hand tag's lines (the lines without a
// hand tag when `handCode` is empty): each time the paid quantities hold a
// rule's whole set, a package line "套餐(ID)" and the set's units made free.
// Nothing is given back.
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CalcuPricePack(db::Database& conn, const QString& handCode);

} // namespace pricing
