# Return and keypad Enter on the buttons of the contract and hotel windows.
cashier_test(tst_enterkeys_accounts.cpp LIBS accounts_windows app)
