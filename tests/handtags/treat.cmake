# BOSS tags: the registration and the list's logic, with settlement and
# reversal closing and reopening the records.
cashier_test(tst_treat.cpp LIBS handtags mainwin settlement receipts app)
# The registration window and the BOSS list.
cashier_test(tst_treat_window.cpp LIBS handtags_windows app)
