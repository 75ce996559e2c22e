/*
 * Runs the registration calls of the receipts windows; RegisterBillBackWindow also installs the
 * handling for reversals whose outcome was unknown and that are later found done.
 */
#include "receipts/windows/RegisterReceiptWindows.h"
#include "receipts/windows/frmRptPayRecv.h"
#include "receipts/windows/frmQuery_OtherOrders.h"
#include "receipts/windows/frmQuery_Center_Orders.h"

#include "receipts/windows/frmBillDetail.h"
#include "receipts/windows/frmBillBack.h"

namespace receipts {

void RegisterReceiptWindows()
{
    frmRptPayRecv::registerWindow();
    RegisterOtherQueryWindows();
    frmQuery_Center_Orders::registerWindow();
    RegisterBillDetailWindow();
    RegisterBillBackWindow();
}

} // namespace receipts
