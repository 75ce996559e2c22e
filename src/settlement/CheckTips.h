#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// Split payment only: each tip's split adds up to its tip, the card-paid
// part of the technicians' tips matches the card-paid tip, and no payment
// method carries more tips than was taken in it. False when refused.
bool CheckTips(db::Database& db, const SettleRequest& request);

} // namespace settlement
