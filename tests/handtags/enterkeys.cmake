# Return and keypad Enter on the buttons of the hand tag windows.
cashier_test(tst_enterkeys_handtags.cpp LIBS handtags_windows app)
