# Group pricing: the booking's prices of an item, the working bill repriced
# with them, and the room and bed fees of a group checkout's service lines.
cashier_test(tst_grouppricing.cpp LIBS groups app)
