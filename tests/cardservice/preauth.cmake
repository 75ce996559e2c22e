# Pre-authorising a card for a hand tag and voiding it.
cashier_test(tst_cardpreauth.cpp LIBS cardservice checkout app)
# The pre-authorisation dialog.
cashier_test(tst_cardpreauth_window.cpp LIBS cardservice_windows app)
