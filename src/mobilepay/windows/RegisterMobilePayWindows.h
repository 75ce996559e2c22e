#pragma once

namespace mobilepay {

// Registers the mobile-payment windows by name, so that the checkout's
// "手机支付(F9)" and the top-up windows open them.
void RegisterMobilePayWindows();

} // namespace mobilepay
