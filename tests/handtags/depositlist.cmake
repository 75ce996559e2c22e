# The deposit list: its statement and totals, and the list window with the
# payment-lines dialog.
cashier_test(tst_depositlist.cpp LIBS handtags app)
cashier_test(tst_depositlist_window.cpp LIBS handtags_windows app)
