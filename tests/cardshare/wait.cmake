# The waiting cycle the shared-card windows share.
cashier_test(tst_waitpanel.cpp LIBS cardshare_windows cardsharesvc app)
