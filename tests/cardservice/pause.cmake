# Pausing cards and ending their pause.
cashier_test(tst_cardpause.cpp LIBS cardservice app)
