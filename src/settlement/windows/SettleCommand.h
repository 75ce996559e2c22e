#pragma once

class frmPay;

namespace settlement {

struct SettleRequest;

// What the checkout window holds, as the settlement's input.
SettleRequest RequestFromWindow(frmPay& w);

// "结帐确认(F8)" of the checkout window: the checks (their dialogs opened
// over the window), the settlement's transaction, then room statuses, the
// room's voice message, the receipt and the window's closing or locking.
void SettleFromWindow(frmPay& w);

// Makes SettleFromWindow the checkout window's settle command. Called once at
// start-up.
void RegisterSettleCommand();

} // namespace settlement
