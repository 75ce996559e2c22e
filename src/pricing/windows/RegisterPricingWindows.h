#pragma once

namespace pricing {

// Registers the price-inquiry window "frmMulti_Time" with the windows that
// open it by name (the main window's "◆价格查询"). Called once at start-up.
void RegisterPricingWindows();

} // namespace pricing
