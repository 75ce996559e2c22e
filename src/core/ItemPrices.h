#pragma once

#include "platform/money/Money.h"

#include <QString>

// Price of a quantity of one price item (table Prices).

// The unit price times the quantity, with the half-item price as one flat
// charge for a fractional part when it is above 0 (2.5 and 2.3 units cost
// the same), rounded in `roundMode` (see RoundMoney) twice: the unit-price
// part, then the sum. A negative quantity gives the negative of the amount
// of its absolute value.
Money StandardItemMoney(Money price, Money halfItemPrice, Money quantity, int roundMode);

// The money charged for `quantity` of item `priceId`, rounded by the item
// rule (RoundOrderMoney). 0 for an item Prices lacks.
//
// With `periodFlag` not 0, both times given ("yyyy-mm-dd hh:mm:ss") and the
// item's MTPriceEnable not false, an item that has time-period prices is
// priced by SplitMultiTimeMoney instead: one OrderTemp_MT row (OrderID 0)
// is written under CurUserCode and PCName, replacing every row of that
// pair, and stays there until the next request. `unitItem`, when given, is
// the item whose time length cuts the span into units; the prices still
// come from `priceId`.
//
// Throws db::DbError on a database error or when the item has no Price.
Money GetItemMoney(const QString& priceId, const QString& startTime, const QString& endTime, Money quantity,
                   int periodFlag, const QString& unitItem = {});
