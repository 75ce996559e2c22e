#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// Every line of the bill that came from an order (not one the pricing rules
// generated) is still held by its working line: the order station's line,
// another subsystem's order or the beauty-salon order. A working line that
// is gone (released meanwhile) fails too. False, with the error icon, when
// another cashier released or took a line.
bool CheckHolds(db::Database& db, const SettleRequest& request);

// The hand tags' deposits shown in the window are still the open deposits
// stored, paid in the same methods and amounts as the split's locked lines.
// Fills depositIds of `out`; false, with the error icon, when they changed.
bool CheckDeposits(db::Database& db, const SettleRequest& request, SettleChecked& out);

} // namespace settlement
