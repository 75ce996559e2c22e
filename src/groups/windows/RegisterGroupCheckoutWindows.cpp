#include "groups/windows/RegisterGroupWindows.h"

#include "groups/windows/frmPaySelect_Group.h"
#include "groups/windows/frmPaySelect_GroupHandCode.h"
#include "mainwin/TaskWindows.h"

#include <QApplication>

namespace groups {

void RegisterGroupCheckoutWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmPaySelect_Group"), [] {
        frmPaySelect_Group w(QApplication::activeWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmPaySelect_GroupHandCode"), [] {
        frmPaySelect_GroupHandCode w(QApplication::activeWindow());
        w.exec();
    });
}

} // namespace groups
