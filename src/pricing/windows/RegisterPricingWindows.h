#pragma once

#include <QString>
#include <functional>

namespace pricing {

// Where a window is registered by name: the main window's task windows,
// which this folder, below the main window, does not know.
using WindowRegistrar = std::function<void(const QString& name, std::function<void()> show)>;

// Registers the pricing windows: frmMulti_Time ("◆价格查询").
void RegisterPricingWindows(const WindowRegistrar& registerWindow);

} // namespace pricing
