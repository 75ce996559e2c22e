# The card lists: their statements, and the shared list frame with its members.
cashier_test(tst_cardlists.cpp LIBS cardservice app)
