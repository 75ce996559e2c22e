#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// The amounts, the remark, the company tip's split, the change under split
// payment, the loan notice and the cashier's confirmation, in that order.
// Fills methodPayMoney, received and change of `out`; false when a check
// refused or the cashier answered No.
bool CheckAmounts(db::Database& db, const SettleRequest& request, const CheckContext& context, SettleChecked& out);

} // namespace settlement
