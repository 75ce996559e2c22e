#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// Entrance tickets (Prices_TicketSet) of one hand tag: adds the ticket line "门票"
// when due, removes it when waived, grants the ticket's free items. Run by
// the selection of a hand tag, before the overtime and the repricing.
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CalcuTicketMoney(db::Database& conn, const QString& handCode);

} // namespace pricing
