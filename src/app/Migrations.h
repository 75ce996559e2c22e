#pragma once

#include <functional>

namespace db { class Database; }

// The two one-time conversions of a database of the older release. Each runs
// only while the column it adds is missing (that column is its only marker),
// asks before it touches existing data, and does all its work in one
// transaction. False means the program must end: the question was refused or
// the conversion failed (and was rolled back), so the next start asks again.

// Currencies become payment methods with an exchange rate (PayMents.ExchangeRate).
bool MergeCurrency(db::Database& db);

// Gift money of VIP cards gets columns of its own, apart from the points
// (Card_AC_Template.Gain_Jifen becomes Gain_GiftMoney).
bool UpdateGiftMoney(db::Database& db);

// The wait window "更新" shown while the gift-money conversion runs. The
// windows library registers it; without one nothing is shown (tests).
void setUpdatingWindow(std::function<void()> show, std::function<void()> close);

