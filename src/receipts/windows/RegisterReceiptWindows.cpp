#include "receipts/windows/RegisterReceiptWindows.h"
#include "receipts/windows/frmQuery_Center_Orders.h"

namespace receipts {

void RegisterReceiptWindows()
{
    frmQuery_Center_Orders::registerWindow();
}

} // namespace receipts
