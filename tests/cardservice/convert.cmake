# Converting card items into balance.
cashier_test(tst_cardconvert.cpp LIBS cardservice app)
target_compile_definitions(tst_cardconvert PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
# The conversion window: the card's items, the count entry, the amount and the conversion.
cashier_test(tst_cardconvert_window.cpp LIBS cardservice_windows app)
