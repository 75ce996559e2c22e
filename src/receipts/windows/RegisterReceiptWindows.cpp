#include "receipts/windows/RegisterReceiptWindows.h"
#include "receipts/windows/frmRptPayRecv.h"

namespace receipts {

void RegisterReceiptWindows()
{
    frmRptPayRecv::registerWindow();
}

} // namespace receipts
