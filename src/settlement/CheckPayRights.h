#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// Every payment method used whose role list leaves the cashier out needs a
// supervisor; one supervisor already asked in this settlement covers every
// later method his role may take. Fills authPayList; false when refused or
// the supervisor dialog was closed. The role check runs on the shared
// connection (CheckUserRole).
bool CheckPayRights(db::Database& db, const SettleRequest& request, const CheckContext& context, SettleChecked& out);

// The automatic room status to set after the commit: roomStatusTypeID and
// roomStatusEndTime. Never refuses.
void ReadRoomStatusType(db::Database& db, SettleChecked& out);

} // namespace settlement
