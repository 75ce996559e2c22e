#include "pricing/windows/RegisterPricingWindows.h"

#include "mainwin/TaskWindows.h"
#include "pricing/windows/frmMulti_Time.h"

#include <QApplication>

namespace pricing {

void RegisterPricingWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmMulti_Time"), [] {
        frmMulti_Time w(QApplication::activeWindow());
        w.exec();
    });
}

} // namespace pricing
