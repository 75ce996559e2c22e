# The orders of the mobile-payment window against the gateway stand-in, and
# the window itself.
cashier_test(tst_orderflow.cpp LIBS mobilepay app paygateway miniapp)
cashier_test(tst_mobilepay_window.cpp LIBS mobilepay_windows app paygateway miniapp)
