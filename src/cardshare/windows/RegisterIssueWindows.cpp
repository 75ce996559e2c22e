/*
 * Ties the three windows for issuing, topping up and cancelling to their names. The owner window
 * is asked for inside each opener, so it is the one valid at the time of opening, not at
 * registration.
 */
#include "cardshare/windows/RegisterCardShareWindows.h"
#include "cardshare/windows/frmRemoteCard_AC.h"
#include "cardshare/windows/frmRemoteCard_ACCancel.h"
#include "cardshare/windows/frmRemoteCard_Reg.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace cardshare {

void RegisterIssueWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_Reg"), [] {
        frmRemoteCard_Reg w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_AC"), [] {
        frmRemoteCard_AC w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_ACCancel"), [] {
        frmRemoteCard_ACCancel w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace cardshare
