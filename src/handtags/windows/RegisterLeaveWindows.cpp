/*
 * Registers openers for four leave and return windows under their names; each opener builds its
 * dialog on the stack under the owner window, and exec() blocks until it closes.
 */
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_LR.h"
#include "handtags/windows/frmHandCode_LR_PIS.h"
#include "handtags/windows/frmHandCode_Leave.h"
#include "handtags/windows/frmHandCode_Return.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace handtags {

void RegisterLeaveWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_LR"), [] {
        frmHandCode_LR w(ui::ownerWindow());
        // Assigns the whole window state instead of adding to it: any flag set by the constructor
        // is dropped.
        w.setWindowState(Qt::WindowMaximized);
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Leave"), [] {
        frmHandCode_Leave w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Return"), [] {
        frmHandCode_Return w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_LR_PIS"), [] {
        frmHandCode_LR_PIS w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace handtags
