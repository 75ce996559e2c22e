# The guide's commission: the list and its report, the recount rule, payouts
# and takings back (with the race of two stations), and their windows.
foreach(t tst_groupcommission_list tst_groupcommission_recount)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${t}.cpp)
    cashier_test(${t}.cpp LIBS groups app)
    target_compile_definitions(${t} PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
  endif()
endforeach()
# The payouts' test links the windows' library, which registers the report's
# offer of a payout found in.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tst_groupcommission_payout.cpp)
  cashier_test(tst_groupcommission_payout.cpp LIBS groups_windows app)
  target_compile_definitions(tst_groupcommission_payout PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tst_groupcommission_windows.cpp)
  cashier_test(tst_groupcommission_windows.cpp LIBS groups_windows app)
  target_compile_definitions(tst_groupcommission_windows PRIVATE CASHIER_REPORT_DIR="${PROJECT_BINARY_DIR}/report")
endif()
