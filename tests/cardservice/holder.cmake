# Holder data of a card: its field rights, the save, and the card intake the
# card-service windows share.
cashier_test(tst_cardholder.cpp LIBS cardservice_windows app)
