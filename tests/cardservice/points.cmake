# Exchanging a card's points by template, and cancelling an exchange.
cashier_test(tst_cardjfexchange.cpp LIBS cardservice app)
target_compile_definitions(tst_cardjfexchange PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
# The exchange window: the card query, the description, the print options and the button.
cashier_test(tst_cardjfexchange_window.cpp LIBS cardservice_windows app)
target_compile_definitions(tst_cardjfexchange_window PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
