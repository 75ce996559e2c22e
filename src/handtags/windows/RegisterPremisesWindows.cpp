/*
 * Registers openers for two windows by name; each call builds a fresh dialog, so no filter or
 * input survives its closing.
 */
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_ZCList.h"
#include "handtags/windows/frmHandSR_Leave.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace handtags {

void RegisterPremisesWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_ZCList"), [] {
        frmHandCode_ZCList w(ui::ownerWindow());
        // Adds the maximized flag and keeps the flags already set.
        w.setWindowState(w.windowState() | Qt::WindowMaximized);
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandSR_Leave"), [] {
        frmHandSR_Leave w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace handtags
