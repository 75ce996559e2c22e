#pragma once

#include "platform/money/Money.h"

#include <QString>
#include <optional>

namespace db { class Database; }

// The statements and texts of the checkout window's card payment.
namespace cards {

// The card type's balance under which the cashier is asked to suggest a
// top-up; nullopt when the type sets none (Null or 0).
std::optional<Money> TipLeastMoney(db::Database& db, const QString& cardType);

// The warning of the card road: "" when the cards' money and gift balances
// (`spendable`) cover the bill (`recvMoney`) and stay at or above
// `tipLeastMoney`.
QString TopUpWarning(Money recvMoney, Money spendable, Money tipLeastMoney);


// The file of the low-balance sound, beside the program.
inline const QString LowBalanceSound = QStringLiteral("Wave/贵宾卡余额不足.wav");

} // namespace cards
