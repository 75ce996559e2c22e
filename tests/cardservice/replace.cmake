# Replacement of a lost VIP card: the replacement and its report, and its window.
cashier_test(tst_cardlostreplace.cpp LIBS cardservice app)
target_compile_definitions(tst_cardlostreplace PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
cashier_test(tst_cardlostreplace_window.cpp LIBS cardservice_windows app)
target_compile_definitions(tst_cardlostreplace_window PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
