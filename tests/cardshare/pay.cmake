# Paying with shared cards: debits and their cancellation, vouchers, the
# checkout window with a shared card, cancelling unsettled debits.
cashier_test(tst_carduse.cpp LIBS cardshare cardsharesvc app)
cashier_test(tst_vouchers.cpp LIBS cardshare settlement app)
target_include_directories(tst_vouchers PRIVATE ${PROJECT_SOURCE_DIR}/tests/settlement)
cashier_test(tst_usecancel.cpp LIBS cardshare_windows cardsharesvc app)
cashier_test(tst_paywindow.cpp LIBS cardshare_windows cardsharesvc app)
cashier_test(tst_paywindow_handover.cpp LIBS cardshare_windows cards_windows app)
target_include_directories(tst_paywindow_handover PRIVATE ${PROJECT_SOURCE_DIR}/tests/cards ${PROJECT_SOURCE_DIR}/tests/settlement)
cashier_test(tst_voucherlife.cpp LIBS cardshare cardsharesvc settlement receipts app)
target_include_directories(tst_voucherlife PRIVATE ${PROJECT_SOURCE_DIR}/tests/settlement)
