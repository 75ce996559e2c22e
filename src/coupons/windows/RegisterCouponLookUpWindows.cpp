/*
 * Registers two coupon dialogs under their names; each opening builds a new dialog and runs it
 * modally, so no window object outlives its closing.
 */
#include "coupons/windows/RegisterCouponWindows.h"
#include "coupons/windows/frmCoupon_Manage.h"
#include "coupons/windows/frmRead_Coupon.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace coupons {

void RegisterCouponLookUpWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCoupon_Manage"), [] {
        frmCoupon_Manage w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Coupon"), [] {
        frmRead_Coupon w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace coupons
