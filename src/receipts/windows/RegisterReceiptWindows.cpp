#include "receipts/windows/RegisterReceiptWindows.h"
#include "receipts/windows/frmBillBack.h"

namespace receipts {

void RegisterReceiptWindows()
{
    RegisterBillBackWindow();
}

} // namespace receipts
