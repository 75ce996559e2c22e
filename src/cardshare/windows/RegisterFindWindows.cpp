/*
 * Ties the card look-up and the card query to their window names; each opening builds a fresh
 * window that lives until its exec returns.
 */
#include "cardshare/windows/RegisterCardShareWindows.h"
#include "cardshare/windows/frmRemoteCard_FindCard.h"
#include "cardshare/windows/frmRemoteCard_QueryCard.h"
#include "mainwin/TaskWindows.h"

namespace cardshare {

void RegisterFindWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_FindCard"), [] {
        frmRemoteCard_FindCard w;
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_QueryCard"), [] {
        frmRemoteCard_QueryCard w;
        w.exec();
    });
}

} // namespace cardshare
