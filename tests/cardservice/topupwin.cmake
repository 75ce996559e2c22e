# The top-up window.
cashier_test(tst_topupwin.cpp LIBS cardservice_windows cards_windows app cardreader)
