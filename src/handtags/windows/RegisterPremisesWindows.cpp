#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_ZCList.h"
#include "handtags/windows/frmHandSR_Leave.h"
#include "mainwin/TaskWindows.h"

#include <QApplication>

namespace handtags {

void RegisterPremisesWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_ZCList"), [] {
        frmHandCode_ZCList w(QApplication::activeWindow());
        w.setWindowState(w.windowState() | Qt::WindowMaximized);
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandSR_Leave"), [] {
        frmHandSR_Leave w(QApplication::activeWindow());
        w.exec();
    });
}

} // namespace handtags
