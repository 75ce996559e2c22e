# Converting card items into balance.
cashier_test(tst_cardconvert.cpp LIBS cardservice app)
target_compile_definitions(tst_cardconvert PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
