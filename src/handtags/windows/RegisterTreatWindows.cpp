#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Treat.h"
#include "handtags/windows/frmHandCode_Treat_ADD.h"
#include "mainwin/TaskWindows.h"

#include <QApplication>

namespace handtags {

void RegisterTreatWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Treat"), [] {
        frmHandCode_Treat w(QApplication::activeWindow());
        w.setWindowState(Qt::WindowMaximized);
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Treat_ADD"), [] {
        frmHandCode_Treat_ADD w(QApplication::activeWindow());
        w.exec();
    });
}

} // namespace handtags
