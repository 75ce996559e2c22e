# Return and keypad Enter on the buttons of the shared card windows.
cashier_test(tst_enterkeys_cardshare.cpp LIBS cardshare_windows app)
