# The card account window: look-up, ledger, photo, toolbar gate and loss report.
cashier_test(tst_cardaccount.cpp LIBS cardservice_windows cards_windows app cardreader)
