/*
 * Gathers the registration of both mobile-payment windows in one call, the payment window first.
 */
#include "mobilepay/windows/RegisterMobilePayWindows.h"

#include "mobilepay/windows/frmMobilePay.h"
#include "mobilepay/windows/frmMobilePay_SetClient.h"

namespace mobilepay {

void RegisterMobilePayWindows()
{
    RegisterMobilePayWindow();
    RegisterSetClientWindow();
}

} // namespace mobilepay
