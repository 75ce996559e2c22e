# The group checkout: taking a group tag's lines in (runs, tag forms, holds,
# two cashiers at once), the selection window's rules and the guide's choice,
# a group bill settled end to end in each mode; and the two windows.
cashier_test(tst_groupcheckout.cpp LIBS groups settlement app)
cashier_test(tst_groupcheckout_rules.cpp LIBS groups settlement app)
cashier_test(tst_groupcheckout_window.cpp LIBS groups_windows settlement app)
