/*
 * Hands the ids of the chosen mobile orders and the window's mobile amount to CheckMobilePayUse
 * and copies the WeChat and Alipay amounts and method codes it works out into `out`.
 */
#include "settlement/CheckMobilePays.h"

#include "mobilepay/MobilePayUse.h"
#include "settlement/CheckSupport.h"

namespace settlement {

bool CheckMobilePays(db::Database& db, const SettleRequest& request, SettleChecked& out)
{
    // Leaves the four fields of `out` untouched.
    if (request.mobilePayMoney <= Money()) return true;
    QList<qint64> ids;
    for (const MobilePay& o : request.mobilePays) ids << o.id;
    mobilepay::MobilePayTotals totals;
    const QString refused = mobilepay::CheckMobilePayUse(db, ids, request.mobilePayMoney, totals);
    // An empty text means accepted; otherwise it is the message to show.
    if (!refused.isEmpty()) {
        CheckMessage(request, refused);
        return false;
    }
    out.weChatMoney = totals.wxMoney;
    out.weChatPayCode = totals.wxPaymentCode;
    out.aliPayMoney = totals.aliMoney;
    out.aliPayCode = totals.aliPaymentCode;
    return true;
}

} // namespace settlement
