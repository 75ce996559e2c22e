/*
 * Binds two window names to functions that build the dialog on the stack and run it modally, so
 * each opening starts with a new object.
 */
#include "accounts/windows/RegisterAccountWindows.h"
#include "accounts/windows/frmHMSBind.h"
#include "accounts/windows/frmHMSBind_Edit.h"
#include "mainwin/TaskWindows.h"

namespace accounts {

void RegisterAuthorisationWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHMSBind"), [] {
        frmHMSBind w;
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmHMSBind_Edit"), [] {
        frmHMSBind_Edit w;
        w.exec();
    });
}

} // namespace accounts
