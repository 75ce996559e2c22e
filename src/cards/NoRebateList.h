#pragma once

#include "platform/money/Money.h"

#include <QString>

// The lines kept from the card discount, PayCards(0).NoRebateList: one entry
// "/" OrderID "," quantity "/" per line, written one after the other. An
// entry is found by "/" OrderID "," so that line 12 never matches line 120.
namespace cards {

// The quantity kept of the line; 0 when it has no entry.
Money KeptQuantity(const QString& list, qint64 orderId);

// The list with the line's kept quantity set: a quantity above 0 adds the
// entry or replaces the line's entry in place; 0 (or less) removes it.
QString WithKeptQuantity(const QString& list, qint64 orderId, Money quantity);

// The refusal of a typed kept quantity for a line of `lineQuantity`, or ""
// when it may be stored: not below 0, not above the line's quantity, a
// multiple of 0.5.
QString CheckKeptQuantity(Money quantity, Money lineQuantity);

} // namespace cards
