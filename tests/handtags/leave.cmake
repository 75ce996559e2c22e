# Temporary leave and return: texts, checks, the writes, races and the list's query.
cashier_test(tst_leave.cpp LIBS handtags pricing app)
# The leave, return and list windows.
cashier_test(tst_leave_windows.cpp LIBS handtags_windows app)
