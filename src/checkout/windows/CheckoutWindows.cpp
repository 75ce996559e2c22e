/*
 * Forwards window registration at start-up to frmPay, which registers itself.
 */
#include "checkout/windows/CheckoutWindows.h"

#include "checkout/windows/frmPay.h"

namespace checkout {

void RegisterCheckoutWindows()
{
    frmPay::registerWindow();
}

} // namespace checkout
