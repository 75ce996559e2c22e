#pragma once

#include "platform/money/Money.h"

#include <QString>

// The card boxes of the checkout window hold amounts as text. A box reads as
// the number its text begins with (0 when it begins with none; one beyond
// range refuses, AmountOutOfRange); an amount is
// written as plain decimal text: no thousands separator, no trailing zeros,
// "0" for zero.
namespace cards {

inline Money BoxMoney(const QString& text) { return Money::typed(text); }
inline QString BoxText(Money amount) { return amount.toString(); }

// The whole text is one number (blanks around it allowed): what the box
// rules accept as typed; "12abc" and "" are not numbers.
bool IsNumericText(const QString& text);

} // namespace cards
