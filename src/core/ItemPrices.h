#pragma once

#include "platform/money/Money.h"

#include <QString>

// Price of a quantity of one price item (table Prices). Its standard
// price, StandardItemMoney, is the time-period prices' too: they own it.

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
