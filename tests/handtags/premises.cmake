# The guests on the premises: the list's order and filters and the marking
# of tags as left or back, and the list window with the marking dialog.
cashier_test(tst_premises.cpp LIBS handtags app)
cashier_test(tst_premises_window.cpp LIBS handtags_windows app)
