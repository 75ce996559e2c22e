# The card lists: their statements, and the shared list frame with its members.
cashier_test(tst_cardlists.cpp LIBS cardservice app)
cashier_test(tst_cardlists_window.cpp LIBS cardservice_windows app)
target_compile_definitions(tst_cardlists_window PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
