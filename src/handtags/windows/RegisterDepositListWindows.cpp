/*
 * Registers openers for the deposit list and its payment-line list under their names; each builds
 * a dialog on the stack and runs it modally.
 */
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Deposit.h"
#include "handtags/windows/frmHandCode_Deposit_RecvList.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace handtags {

void RegisterDepositList()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Deposit"), [] {
        frmHandCode_Deposit w(ui::ownerWindow());
        w.setWindowState(w.windowState() | Qt::WindowMaximized);
        w.exec();
    });
    // The dialog runs only if Load() succeeds; otherwise the opener just returns.
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Deposit_RecvList"), [] {
        frmHandCode_Deposit_RecvList w(ui::ownerWindow());
        if (w.Load()) w.exec();
    });
}

} // namespace handtags
