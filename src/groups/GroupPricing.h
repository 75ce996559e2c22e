#pragma once

// The prices a group booking agreed for its items, and the working bill of
// a group checkout priced with them.
//
// Amounts are Money; a unit price times a quantity is rounded to one decimal
// place, a half away from zero (123.45 gives 123.5), as the booking's price
// lists are kept in tenths.
#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

namespace groups {

// A booking agrees two prices per item: the guests' (each settles their own
// tag) and the guide's (the guide settles the chosen tags together).
enum class PriceColumn { Guest, Guide };
// "Guest_Price" or "Guide_Price", the column of Group_Booking_Price and
// Group_Booking_MultiPrice.
QString columnName(PriceColumn column);

// What `quantity` of item `priceId` costs in booking `bookingNo` at the
// column's prices. In this order:
//  - with `quantityPrices`, a quantity price agreed for exactly that
//    quantity (its total, not multiplied; 0 or none: not agreed);
//  - the booking's unit price × quantity (a unit price of 0: free);
//  - the item's own unit price (its group price when above 0, else its list
//    price) × quantity; with a half-item price above 0 a fractional quantity
//    pays its whole part at the unit price plus the half-item price once.
// A quantity of 0, or an item unknown to the booking and the venue, costs 0.
// Only reads; a database error reaches the caller.
Money GetGroupPrice(db::Database& db, const QString& priceId, PriceColumn column, Money quantity,
                    const QString& bookingNo, bool quantityPrices);

// Prices the working bill of `userCode` for booking `bookingNo`: the lines
// of tag `handCode` (every tag when empty) at the column's prices, then the
// amounts (ShouldMoney, RecvMoney, PriceRecvMoney) of every line of the bill.
// Items with quantity prices are priced together per tag and price group:
// the group's amount for the tag's total quantity is shared over its lines
// in whole units, the rest going to the largest (locked lines included).
// Other lines are priced one by one, except locked lines and lines of no
// quantity, which keep their amounts. One transaction: a failure leaves the
// bill as it was and reaches the caller. The caller reloads its view.
void ApplyGroupPrices(db::Database& db, const QString& bookingNo, PriceColumn column, const QString& handCode,
                      const QString& userCode);

// The room fee and the room's shared bed fee that service line `orderId`
// (in room `houseCode`, item `priceId`) brings along, at the column's prices
// with quantity prices on. `handCode` is the tag as the caller knows it (it
// may be padded); the fees are counted and charged under the tag the service
// line stores, so the room fee never goes beyond the room type's allowance.
// The room fee is merged into the service line or written as a line of its
// own ("房费(" item ")"); the bed fee, for a line with a technician, is one
// line per room (SourceID -1) that grows with the clocks worked in the room
// and never shrinks. `userCode` owns the working bill and is the logged-in
// cashier (the allowance counts CurUserCode's bill). All or nothing (a
// savepoint inside the caller's transaction); a database error reaches the
// caller.
void CalcuGroupHouseMoney(db::Database& db, qint64 orderId, const QString& handCode, const QString& houseCode,
                          const QString& priceId, PriceColumn column, const QString& bookingNo,
                          const QString& userCode);

} // namespace groups
