#include "pricing/windows/RegisterPricingWindows.h"

#include "pricing/windows/frmMulti_Time.h"

#include <QApplication>

namespace pricing {

void RegisterPricingWindows(const WindowRegistrar& registerWindow)
{
    registerWindow(QStringLiteral("frmMulti_Time"), [] {
        frmMulti_Time w(QApplication::activeWindow());
        w.exec();
    });
}

} // namespace pricing
