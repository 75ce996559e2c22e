#include "receipts/windows/RegisterReceiptWindows.h"

#include "receipts/windows/frmBillDetail.h"

namespace receipts {

void RegisterReceiptWindows()
{
    RegisterBillDetailWindow();
}

} // namespace receipts
