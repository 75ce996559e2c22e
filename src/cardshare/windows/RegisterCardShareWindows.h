#pragma once

namespace cardshare {

// Registers the shared-card windows by name, so that the checkout's
// "远程支付(F11)", the main window's "◆远程贵宾卡" and the bill reversal open them.
void RegisterCardShareWindows();

} // namespace cardshare
