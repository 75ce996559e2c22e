#include "coupons/windows/RegisterCouponWindows.h"
#include "coupons/windows/frmCoupon_Manage.h"
#include "coupons/windows/frmRead_Coupon.h"
#include "mainwin/TaskWindows.h"

#include <QApplication>

namespace coupons {

void RegisterCouponLookUpWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCoupon_Manage"), [] {
        frmCoupon_Manage w(QApplication::activeWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Coupon"), [] {
        frmRead_Coupon w(QApplication::activeWindow());
        w.exec();
    });
}

} // namespace coupons
