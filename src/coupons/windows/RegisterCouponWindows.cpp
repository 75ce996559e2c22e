/*
 * Gathers the separate coupon window registrations into a single call.
 */
#include "coupons/windows/RegisterCouponWindows.h"

namespace coupons {

void RegisterCouponWindows()
{
    RegisterCouponSaleWindow();
    RegisterCouponSaleList();
    RegisterCouponLookUpWindows();
}

} // namespace coupons
