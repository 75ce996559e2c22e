# Top-up templates, checks and transaction.
cashier_test(tst_topup.cpp LIBS cardservice app)
