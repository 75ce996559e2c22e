#pragma once

namespace coupons {

// Registers the coupon windows by name, so that the main window's coupon
// entry and the checkout's coupon button open them (both entries are hidden).
void RegisterCouponWindows();

// Each window's own registration, beside the window.
void RegisterCouponSaleWindow();   // frmCoupon_Sell
void RegisterCouponSaleList();     // frmCoupon_SellList
void RegisterCouponLookUpWindows(); // frmCoupon_Manage, frmRead_Coupon

} // namespace coupons
