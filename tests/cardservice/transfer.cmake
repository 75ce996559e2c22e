# Transfer between VIP cards: the transfer and its report, and its window.
cashier_test(tst_cardvirement.cpp LIBS cardservice app)
target_compile_definitions(tst_cardvirement PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
cashier_test(tst_cardvirement_window.cpp LIBS cardservice_windows app)
target_compile_definitions(tst_cardvirement_window PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
# Every card operation whose COMMIT meets a lost connection (PostgreSQL only).
cashier_test(tst_cardcommits.cpp LIBS cardservice_windows cards_windows app)
target_compile_definitions(tst_cardcommits PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
