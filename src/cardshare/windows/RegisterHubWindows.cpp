/*
 * Ties two window names to their openers; nothing is built at registration, and each opening gets
 * its own window, destroyed once exec returns.
 */
#include "cardshare/windows/RegisterCardShareWindows.h"
#include "cardshare/windows/frmRemoteCard.h"
#include "cardshare/windows/frmRemoteCard_OnLineWK.h"
#include "mainwin/TaskWindows.h"

namespace cardshare {

void RegisterHubWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard"), [] {
        frmRemoteCard w;
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_OnLineWK"), [] {
        frmRemoteCard_OnLineWK w;
        w.exec();
    });
}

} // namespace cardshare
