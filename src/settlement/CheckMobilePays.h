#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// The mobile payments' split by kind, with each kind's payment method.
struct MobilePaySplit {
    Money weChatMoney;
    QString weChatPayCode;
    Money aliPayMoney;
    QString aliPayCode;
};

// Whether the chosen mobile orders can pay `amount`: every one still paid,
// not failed and not taken by a bill, together exactly the amount, and each
// kind used has its payment method (merchant settings of "微信" and "支付宝").
// Returns "" when they can, with the split in `split`; otherwise the message
// for the cashier. Writes nothing.
QString CheckMobilePayUse(db::Database& db, const QList<MobilePay>& orders, Money amount, MobilePaySplit& split);

// The settlement's mobile-payment check (only when the window's mobile
// amount is above 0); fills the split of `out`. False when refused.
bool CheckMobilePays(db::Database& db, const SettleRequest& request, SettleChecked& out);

} // namespace settlement
