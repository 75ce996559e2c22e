# The booking browser's list and order summary, and the two order queries of
# a booking: their lines, trees, node filters, totals and breakdown; and the
# three windows.
cashier_test(tst_groupquery.cpp LIBS groups app)
cashier_test(tst_groupbrowse.cpp LIBS groups app)
cashier_test(tst_groupquery_window.cpp LIBS groups_windows app)
