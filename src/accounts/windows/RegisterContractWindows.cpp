#include "accounts/windows/RegisterAccountWindows.h"
#include "accounts/windows/frmContract_ARList.h"
#include "accounts/windows/frmContract_Select.h"
#include "mainwin/TaskWindows.h"

#include <QApplication>

namespace accounts {

void RegisterContractWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmContract_Select"), [] {
        frmContract_Select w(QApplication::activeWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmContract_ARList"), [] {
        frmContract_ARList w(QApplication::activeWindow());
        w.exec();
    });
}

} // namespace accounts
