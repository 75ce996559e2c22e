# The top-up window.
cashier_test(tst_topupwin.cpp LIBS cardservice_windows cards_windows app cardreader)
target_compile_definitions(tst_topupwin PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
