# Return and keypad Enter on the buttons of the coupon windows.
cashier_test(tst_enterkeys_coupons.cpp LIBS coupons_windows app)
