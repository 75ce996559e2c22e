#include "cardshare/windows/RegisterCardShareWindows.h"
#include "cardshare/windows/frmRemoteCard_UseCancel.h"

namespace cardshare {

void RegisterPayWindows()
{
    frmRemoteCard_UseCancel::registerWindow();
}

} // namespace cardshare
