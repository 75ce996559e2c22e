# Converting card items into balance.
cashier_test(tst_cardconvert.cpp LIBS cardservice app)
