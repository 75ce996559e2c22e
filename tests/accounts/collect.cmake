# Receivable collection and its reversal: the checks, the writes, failures at
# each write, the hour limit, two workstations at once and a commit told as
# not known (with the receipt's offer, registered by the windows' library);
# and the two windows with the receipt.
cashier_test(tst_collection.cpp LIBS accounts_windows app)
cashier_test(tst_collection_window.cpp LIBS accounts_windows app)
target_compile_definitions(tst_collection_window PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
