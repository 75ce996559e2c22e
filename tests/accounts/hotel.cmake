# The hotel link: the guest text, the account and day-end checks at their
# boundaries, the posted lines, and the hotel system's stand-in with its day
# end (also through cashier-venue).
cashier_test(tst_hotel.cpp LIBS accounts venue app)
target_compile_definitions(tst_hotel PRIVATE CASHIER_VENUE_BIN="$<TARGET_FILE:cashier-venue>")
add_dependencies(tst_hotel cashier-venue)
# The in-house guest picker: keys, its search and refusals.
cashier_test(tst_hotel_picker.cpp LIBS accounts_windows accounts venue app)
# The checkout's contract and hotel buttons reading the pickers' choice back.
cashier_test(tst_hotel_checkout.cpp LIBS accounts_windows checkout_windows checkout accounts venue app)
