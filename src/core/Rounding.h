#pragma once

#include "platform/money/Money.h"

#include <QString>

// Rounding of amounts by the venue's rules, and conversion between the home
// currency and a foreign one (a payment method with an exchange rate: one
// foreign unit is worth the rate in home units).
//
// Every mode rounds the absolute value and puts the sign back, so -12.1 in
// mode 0 is -13; halves go away from zero on the exact decimal amount.

// Modes of RoundMoney:
//   0  whole part, plus one when the fraction is 0.1 or more
//   1  whole part (fraction dropped)
//   2  whole units, half up
//   3  one decimal place, half up
//   any other value  two decimal places, half up
Money RoundMoney(Money amount, int mode);

// Modes of RoundExchangeMoney (setting "收银"/"币种兑换的取整方式"):
//   0  whole part, plus one when the fraction is 0.1 or more
//   1  whole part, plus one when the fraction is 0.9 or more
//   2  whole units, half up
//   any other value (99 included)  one decimal place, half up
Money RoundExchangeMoney(Money amount, int mode);

// The smallest whole number of foreign units (searched from five below to
// five above the exact quotient) whose value, n × rate rounded in `mode`,
// is exactly `home`; when none is, home ÷ rate to one decimal place. The
// sign of `home` is kept. Throws std::domain_error for a rate that is not
// above 0 (callers pass 1 for a missing rate).
Money ForeignMoneyFor(Money home, Money rate, int mode);

// A rounding setting's text as a mode: its numeric value rounded to a whole
// number; text that is no number gives `fallback`.
int RoundModeOf(const QString& settingText, int fallback = 0);

// The setting-driven entries; each reads its setting afresh, and a database
// error in reading it reaches the caller.
int OrderRoundMode();    // "cz"/"czOrder"
int BrokeRoundMode();    // "cz"/"cz1"
int ExchangeRoundMode(); // "收银"/"币种兑换的取整方式"
Money RoundOrderMoney(Money amount);
Money RoundBrokeMoney(Money amount);
// Home amount to foreign units with the venue's conversion rounding.
Money GetForeignMoney(Money home, Money rate);
