#pragma once

namespace checkout {

// Registers the checkout's windows with the main window ("frmPay" behind
// the pay command). Called once at start-up.
void RegisterCheckoutWindows();

} // namespace checkout
