#include "coupons/windows/RegisterCouponWindows.h"

namespace coupons {

// Nothing registered yet: the entry says the function is not open.
void RegisterCouponSaleWindow() {}

} // namespace coupons
