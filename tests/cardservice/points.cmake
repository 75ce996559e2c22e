# Exchanging a card's points by template, and cancelling an exchange.
cashier_test(tst_cardjfexchange.cpp LIBS cardservice app)
