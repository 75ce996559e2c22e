# Return and keypad Enter on the buttons of the group windows.
cashier_test(tst_enterkeys_groups.cpp LIBS groups_windows app)
