# The coupon look-up and the coupons taken at checkout.
cashier_test(tst_couponlookup.cpp LIBS coupons_windows app)
cashier_test(tst_couponuse.cpp LIBS coupons app)
cashier_test(tst_couponuse_window.cpp LIBS coupons_windows settlement_windows receipts app)
