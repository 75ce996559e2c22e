#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// The settlement's mobile-payment check (only when the window's mobile
// amount is above 0): the chosen orders through mobilepay::CheckMobilePayUse,
// its split into `out`. False, after the message, when refused.
bool CheckMobilePays(db::Database& db, const SettleRequest& request, SettleChecked& out);

} // namespace settlement
