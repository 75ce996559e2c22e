# The card operation receipt and the reversal of card operations.
cashier_test(tst_cardreversal.cpp LIBS cardservice app)
target_compile_definitions(tst_cardreversal PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
cashier_test(tst_cardreceipt.cpp LIBS cardservice app)
target_compile_definitions(tst_cardreceipt PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
cashier_test(tst_cardreversal_window.cpp LIBS cardservice_windows app)
target_compile_definitions(tst_cardreversal_window PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
