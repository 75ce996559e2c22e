#include "accounts/windows/RegisterAccountWindows.h"
#include "accounts/windows/frmContract_ARRecv.h"
#include "accounts/windows/frmContract_ARRecv_Cancel.h"

namespace accounts {

void RegisterCollectionWindows()
{
    frmContract_ARRecv::registerWindow();
    frmContract_ARRecv_Cancel::registerWindow();
}

} // namespace accounts
