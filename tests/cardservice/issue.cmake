# Card issue: the commit's logic, and the issue window.
cashier_test(tst_cardissue.cpp LIBS cardservice app)
