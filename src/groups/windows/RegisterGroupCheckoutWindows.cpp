/*
 * Registers the two group checkout windows by name; each opening builds a new window under the
 * current owner window, and it is destroyed once exec returns.
 */
#include "groups/windows/RegisterGroupWindows.h"

#include "groups/windows/frmPaySelect_Group.h"
#include "groups/windows/frmPaySelect_GroupHandCode.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace groups {

void RegisterGroupCheckoutWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmPaySelect_Group"), [] {
        frmPaySelect_Group w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmPaySelect_GroupHandCode"), [] {
        frmPaySelect_GroupHandCode w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace groups
