# Contract companies: the picker's search and the open receivables (logic),
# the two windows, and the demo companies added by the back office's stand-in.
cashier_test(tst_contracts.cpp LIBS accounts griddata app)
cashier_test(tst_contract_windows.cpp LIBS accounts_windows app)
cashier_test(tst_contract_demo.cpp LIBS accounts settlement griddata app)
target_compile_definitions(tst_contract_demo PRIVATE CASHIER_VENUE_BIN="$<TARGET_FILE:cashier-venue>")
add_dependencies(tst_contract_demo cashier-venue)
