#include "receipts/windows/RegisterReceiptWindows.h"
#include "receipts/windows/frmRptPayRecv.h"
#include "receipts/windows/frmQuery_OtherOrders.h"

namespace receipts {

void RegisterReceiptWindows()
{
    frmRptPayRecv::registerWindow();
    RegisterOtherQueryWindows();
}

} // namespace receipts
