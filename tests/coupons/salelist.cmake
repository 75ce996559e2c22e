# The sale list and the reversal of a sale: the list's hours, the checks,
# the rows written and the races with another station; and the list window.
cashier_test(tst_couponreversal.cpp LIBS coupons settlement app)
cashier_test(tst_couponsalelist_window.cpp LIBS coupons_windows app)
