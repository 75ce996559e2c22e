# The cardless look-up of a shared card and the card query window, against
# the stand-in service run in process.
cashier_test(tst_findcard.cpp LIBS cardshare_windows cardsharesvc app)
cashier_test(tst_querycard.cpp LIBS cardshare_windows cardsharesvc app)
