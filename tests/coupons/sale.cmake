# Coupon sale: ranges and their refusals, types and templates with the
# amount, validity dates, the sale's writes and races between workstations.
cashier_test(tst_couponsale.cpp LIBS coupons settlement checkout app)
