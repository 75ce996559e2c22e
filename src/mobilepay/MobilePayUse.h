#pragma once

#include "platform/money/Money.h"

#include <QList>
#include <QString>

namespace db { class Database; }

namespace mobilepay {

// The chosen orders' totals by kind, each with the payment method to book it
// under (the merchant settings' method of "微信" or "支付宝").
struct MobilePayTotals {
    Money wxMoney;
    QString wxPaymentCode;
    Money aliMoney;
    QString aliPaymentCode;
};

// Whether the chosen paid orders (MobilePay_List IDs, every element of the
// choice as it stands) can pay `usedMoney`: each still paid, not failed and
// not used by a bill or card operation, together exactly the amount, and each
// kind used has its payment method. "" when they can; otherwise the message
// for the cashier, with the totals formed so far left in `totals`. Reads the
// orders without locking: the caller's conditional take at commit decides
// between two tills. Loading a kind's settings takes its method out of manual
// entry, as GetMobilePayClient does. Database errors reach the caller.
//
// Callers run it only when their mobile amount is above 0, and book each
// total above 0 under its code.
QString CheckMobilePayUse(db::Database& db, const QList<qint64>& orderIds, Money usedMoney, MobilePayTotals& totals);

} // namespace mobilepay
