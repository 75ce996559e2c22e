# Pausing cards and ending their pause.
cashier_test(tst_cardpause.cpp LIBS cardservice app)
# The pause window and the paused-cards list.
cashier_test(tst_cardpause_window.cpp LIBS cardservice_windows app)
