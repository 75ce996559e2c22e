# The window's order lists and its mini-app request.
cashier_test(tst_orderlists.cpp LIBS mobilepay app)
cashier_test(tst_apppayrequest.cpp LIBS mobilepay app miniapp)
