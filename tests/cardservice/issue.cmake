# Card issue: the commit's logic, and the issue window.
cashier_test(tst_cardissue.cpp LIBS cardservice app)
cashier_test(tst_cardreg.cpp LIBS cardservice_windows app)
target_compile_definitions(tst_cardreg PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
