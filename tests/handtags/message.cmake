# Guest messages: the entry, change and void with their checks, the list's
# query, the round trip through settlement and reversal; and the two windows.
cashier_test(tst_message.cpp LIBS handtags settlement receipts app)
cashier_test(tst_message_window.cpp LIBS handtags_windows app)
