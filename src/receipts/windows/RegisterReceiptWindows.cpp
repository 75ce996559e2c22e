#include "receipts/windows/RegisterReceiptWindows.h"
#include "receipts/windows/frmQuery_OtherOrders.h"

namespace receipts {

void RegisterReceiptWindows()
{
    RegisterOtherQueryWindows();
}

} // namespace receipts
