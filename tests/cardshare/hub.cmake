# The shared-card operation table and its lists, the hub, and the on-line
# workstations against the stand-in service.
cashier_test(tst_optlist.cpp LIBS cardshare app)
cashier_test(tst_hub.cpp LIBS cardshare_windows app)
cashier_test(tst_onlinewk.cpp LIBS cardshare_windows cardsharesvc app)
