#include "mobilepay/windows/RegisterMobilePayWindows.h"

#include "mobilepay/windows/frmMobilePay_SetClient.h"

namespace mobilepay {

void RegisterMobilePayWindows()
{
    RegisterSetClientWindow();
}

} // namespace mobilepay
