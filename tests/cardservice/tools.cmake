# The stand-ins of the outside card programs, run as the windows meet them.
cashier_test(tst_visualcard.cpp LIBS app cardreader)
target_compile_definitions(tst_visualcard PRIVATE CASHIER_CARDREADER_BIN="$<TARGET_FILE:cashier-cardreader>")
add_dependencies(tst_visualcard cashier-cardreader)
cashier_test(tst_demotopup.cpp LIBS cardservice app)
