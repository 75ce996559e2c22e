/*
 * Passes the registration on to the sale dialog, which registers itself.
 */
#include "coupons/windows/RegisterCouponWindows.h"
#include "coupons/windows/frmCoupon_Sell.h"

namespace coupons {

void RegisterCouponSaleWindow()
{
    frmCoupon_Sell::registerWindow();
}

} // namespace coupons
