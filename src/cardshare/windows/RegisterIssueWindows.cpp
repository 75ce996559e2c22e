#include "cardshare/windows/RegisterCardShareWindows.h"
#include "cardshare/windows/frmRemoteCard_AC.h"
#include "cardshare/windows/frmRemoteCard_ACCancel.h"
#include "cardshare/windows/frmRemoteCard_Reg.h"
#include "mainwin/TaskWindows.h"

#include <QApplication>

namespace cardshare {

void RegisterIssueWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_Reg"), [] {
        frmRemoteCard_Reg w(QApplication::activeWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_AC"), [] {
        frmRemoteCard_AC w(QApplication::activeWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_ACCancel"), [] {
        frmRemoteCard_ACCancel w(QApplication::activeWindow());
        w.exec();
    });
}

} // namespace cardshare
