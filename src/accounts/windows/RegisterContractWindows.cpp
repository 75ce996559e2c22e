/*
 * Binds two window names to functions that build the dialog anew under ui::ownerWindow() and block
 * until it closes; the list and collection windows open frmContract_Select by that name.
 */
#include "accounts/windows/RegisterAccountWindows.h"
#include "accounts/windows/frmContract_ARList.h"
#include "accounts/windows/frmContract_Select.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace accounts {

void RegisterContractWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmContract_Select"), [] {
        frmContract_Select w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmContract_ARList"), [] {
        frmContract_ARList w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace accounts
