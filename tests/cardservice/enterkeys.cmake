# Return and keypad Enter on the buttons of the card service windows.
cashier_test(tst_enterkeys_cardservice.cpp LIBS cardservice_windows app)
