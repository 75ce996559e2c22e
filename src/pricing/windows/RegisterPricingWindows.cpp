/*
 * Registers an opener that builds a new frmMulti_Time for each call and runs it modally.
 */
#include "pricing/windows/RegisterPricingWindows.h"

#include "pricing/windows/frmMulti_Time.h"
#include "ui/windows/OwnerWindow.h"

namespace pricing {

void RegisterPricingWindows(const WindowRegistrar& registerWindow)
{
    registerWindow(QStringLiteral("frmMulti_Time"), [] {
        frmMulti_Time w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace pricing
