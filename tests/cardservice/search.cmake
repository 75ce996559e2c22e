# The card search and the card password windows.
cashier_test(tst_cardsearch.cpp LIBS cardservice_windows cards_windows app)
cashier_test(tst_setpassword.cpp LIBS cardservice_windows cards_windows app cardreader)
