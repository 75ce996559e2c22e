# Payment of card issue and top-up: the checks and payment lines, and the panel.
cashier_test(tst_cardpayment.cpp LIBS cardservice app)
cashier_test(tst_cardpaypanel.cpp LIBS cardservice_windows app)
