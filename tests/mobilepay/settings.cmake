# The merchant settings: loading them (and the payment method taken out of
# manual entry), the window's writes, and the check of chosen paid orders.
cashier_test(tst_merchantsettings.cpp LIBS mobilepay app)
cashier_test(tst_mobilepayuse.cpp LIBS mobilepay app)
# The merchant settings window.
cashier_test(tst_setclient_window.cpp LIBS mobilepay_windows mainwin app)
