/*
 * Registers openers for the BOSS registration list and its entry window; each dialog lives only as
 * long as its modal exec().
 */
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Treat.h"
#include "handtags/windows/frmHandCode_Treat_ADD.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace handtags {

void RegisterTreatWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Treat"), [] {
        frmHandCode_Treat w(ui::ownerWindow());
        // Only the list is maximized; the entry window keeps its own size.
        w.setWindowState(Qt::WindowMaximized);
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Treat_ADD"), [] {
        frmHandCode_Treat_ADD w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace handtags
