/*
 * Hands registration to the two payment windows, whose classes each register themselves through a
 * static function.
 */
#include "cardshare/windows/RegisterCardShareWindows.h"
#include "cardshare/windows/frmPay_RemoteCard.h"
#include "cardshare/windows/frmRemoteCard_UseCancel.h"

namespace cardshare {

void RegisterPayWindows()
{
    frmPay_RemoteCard::registerWindow();
    frmRemoteCard_UseCancel::registerWindow();
}

} // namespace cardshare
