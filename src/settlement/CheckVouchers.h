#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// The shared-card vouchers, read again: each still a confirmed use that took
// effect here, unused, not cancelled, and together the amounts chosen.
// False when refused.
bool CheckVouchers(db::Database& db, const SettleRequest& request, const CheckContext& context);

// The coupons, read again: every one chosen still sold, unused and not
// cancelled. False when refused.
bool CheckCoupons(db::Database& db, const SettleRequest& request);

} // namespace settlement
