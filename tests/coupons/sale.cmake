# Coupon sale: ranges and their refusals, types and templates with the
# amount, validity dates, the sale's writes and races between workstations.
cashier_test(tst_couponsale.cpp LIBS coupons settlement checkout app)
# The sale window.
cashier_test(tst_couponsale_window.cpp LIBS coupons_windows coupons settlement checkout app)
