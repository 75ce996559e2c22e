/*
 * Tests a choice of paid orders against an amount and stops at the first failure. The rows found
 * are counted, their money is split by kind and the sum compared, and only then are merchant
 * settings loaded. A choice refused earlier therefore never causes the write to PayMents that
 * loading can bring.
 */
#include "mobilepay/MobilePayUse.h"

#include "mobilepay/MerchantSettings.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"

#include <QStringList>

namespace mobilepay {

QString CheckMobilePayUse(db::Database& db, const QList<qint64>& orderIds, Money usedMoney, MobilePayTotals& totals)
{
    totals = {};
    if (orderIds.isEmpty()) return QStringLiteral("读取手机支付记录出错,请重新选择已支付的记录！");

    // Every element counts, an empty one (ID 0) or one chosen twice too: each
    // must find a row of its own.
    QVariantList ids;
    for (qint64 id : orderIds) ids << id;
    const db::RecordSet paid = db.query(
        QStringLiteral("SELECT Payway, PayMoney FROM MobilePay_List WHERE R_IsPaid = 1 AND R_IsFail = 0 "
                       "AND Recv_SourceID IS NULL AND ID IN (%1)")
            .arg(db::placeholders(ids.size())),
        ids);
    // IN returns a row once however often its ID is listed: 7 chosen twice finds one row against
    // two elements and is refused.
    if (paid.size() != orderIds.size())
        return QStringLiteral("读取手机支付记录出错,支付记录可能已被其它收银使用！");

    for (const db::Row& o : paid) {
        const Money money = o.money(QStringLiteral("PayMoney"));
        // Below 10 is WeChat; 10 and above, or none, Alipay.
        if (!o.isNull(QStringLiteral("Payway")) && o.toInt(QStringLiteral("Payway")) < 10) totals.wxMoney += money;
        else totals.aliMoney += money;
    }
    // 30 by WeChat and 20 by Alipay pay exactly 50; 49 or 51 is refused.
    if (totals.wxMoney + totals.aliMoney != usedMoney)
        return QStringLiteral("读取手机支付记录出错,支付记录的金额与当前使用的金额不相同！");

    if (totals.wxMoney > Money()) {
        totals.wxPaymentCode = GetMobilePayClient(db, WeChatPayType).paymentCode;
        if (totals.wxPaymentCode.isEmpty()) return QStringLiteral("微信支付时，必须要设置微信支付的付款方式");
    }
    if (totals.aliMoney > Money()) {
        totals.aliPaymentCode = GetMobilePayClient(db, AliPayType).paymentCode;
        if (totals.aliPaymentCode.isEmpty()) return QStringLiteral("没有设置支付宝支付的付款方式代码");
    }
    return {};
}

} // namespace mobilepay
