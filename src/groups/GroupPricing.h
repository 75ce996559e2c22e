#pragma once

// The prices a group booking agreed for its items, and the working bill of
// a group checkout priced with them.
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
// column's prices: a quantity price of exactly that quantity (when
// `quantityPrices`), else the booking's unit price, else the item's own
// price with its half-item rule. Only reads.
Money GetGroupPrice(db::Database& db, const QString& priceId, PriceColumn column, Money quantity,
                    const QString& bookingNo, bool quantityPrices);

// Prices the working bill of `userCode` for booking `bookingNo`: the lines
// of tag `handCode` (every tag when empty) at the column's prices, then the
// bill's amounts. One transaction: a failure leaves the bill as it was.
void ApplyGroupPrices(db::Database& db, const QString& bookingNo, PriceColumn column, const QString& handCode,
                      const QString& userCode);

// The room fee and the room's shared bed fee that service line `orderId`
// (of tag `handCode` in room `houseCode`, item `priceId`) brings along, at
// the column's prices. Runs inside the caller's transaction.
void CalcuGroupHouseMoney(db::Database& db, qint64 orderId, const QString& handCode, const QString& houseCode,
                          const QString& priceId, PriceColumn column, const QString& bookingNo,
                          const QString& userCode);

} // namespace groups
