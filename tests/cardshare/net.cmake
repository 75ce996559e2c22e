# The shared-card network: the frame codec, and the client control against
# the stand-in of the local card-sharing service run in process.
cashier_test(tst_sharecodec.cpp LIBS cardshare)
cashier_test(tst_remotecard.cpp LIBS cardsharesvc cardshare app)
target_compile_definitions(tst_remotecard PRIVATE CASHIER_CARDSHARE_BIN="$<TARGET_FILE:cashier-cardshare>")
add_dependencies(tst_remotecard cashier-cardshare)
