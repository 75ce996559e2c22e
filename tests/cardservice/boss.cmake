# Master and secondary cards: binding, release and their receipt; the list,
# binding and release windows.
cashier_test(tst_cardboss.cpp LIBS cardservice app)
target_compile_definitions(tst_cardboss PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
cashier_test(tst_cardboss_windows.cpp LIBS cardservice_windows app)
target_compile_definitions(tst_cardboss_windows PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
