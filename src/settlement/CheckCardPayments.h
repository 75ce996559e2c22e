#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// The VIP-card boxes not below zero, the cashier's division of the card
// payment between the cards, and the payment method of every special kind of
// payment on the bill, found by its fixed name (card money also at a
// non-standard price only when the settings allow it). Fills codes and
// cardSplit; false when refused.
bool CheckCardPayments(db::Database& db, const SettleRequest& request, SettleChecked& out);

} // namespace settlement
