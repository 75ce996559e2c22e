#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// The service charge (Prices_ServiceSet) of the working bill: `mode` 0
// prices from the amounts due (the repricing), -1 from the amounts to be
// received (the checkout window, after a card discount or a price kind).
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CheckServiceMoney(db::Database& conn, int mode);

} // namespace pricing
