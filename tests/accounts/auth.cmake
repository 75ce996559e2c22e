# Room-charge authorisations: the logic (list, cancel, choice, save and the
# two-workstation races), the two windows, and a bill settled through an
# authorisation from the main window and reversed.
cashier_test(tst_authorisation.cpp LIBS accounts app)
cashier_test(tst_authorisation_windows.cpp LIBS accounts_windows app)
cashier_test(tst_authorisation_checkout.cpp LIBS accounts_windows settlement receipts mainwin mainwin_windows pricing app cardreader)
