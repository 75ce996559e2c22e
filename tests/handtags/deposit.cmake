# Deposits: taking, refund, the receipt, with settlement and reversal of a
# bill using them; and the taking and refund windows.
cashier_test(tst_deposit.cpp LIBS handtags receipts settlement checkout app)
target_compile_definitions(tst_deposit PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
cashier_test(tst_deposit_windows.cpp LIBS handtags_windows app)
target_compile_definitions(tst_deposit_windows PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
