# Issuing, topping up and cancelling cards of other venues, against the
# stand-in of the local card-sharing service run in process.
foreach(t tst_sharereg tst_shareac tst_sharecancel tst_sharereg_window tst_shareac_window tst_sharecancel_window)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${t}.cpp)
    cashier_test(${t}.cpp LIBS cardshare_windows cardsharesvc cardshare app)
    target_compile_definitions(${t} PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
  endif()
endforeach()
# A top-up and its cancellation meeting a settlement or another till on the
# same mobile orders.
cashier_test(tst_sharecrossed.cpp LIBS cardshare settlement app)
target_include_directories(tst_sharecrossed PRIVATE ${PROJECT_SOURCE_DIR}/tests/settlement)
