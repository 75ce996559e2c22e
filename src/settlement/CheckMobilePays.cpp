#include "settlement/CheckMobilePays.h"

#include "platform/db/Database.h"
#include "settlement/CheckSupport.h"

namespace settlement {

namespace {

QString merchantPayCode(db::Database& db, const QString& payType)
{
    return db.scalar(QStringLiteral("SELECT PaymentCode FROM MobilePay_ClientSet WHERE PayType = ? "
                                    "AND ClientName IS NOT NULL AND ClientName <> '' ORDER BY ID LIMIT 1"),
                     {payType})
        .toString();
}

} // namespace

QString CheckMobilePayUse(db::Database& db, const QList<MobilePay>& orders, Money amount, MobilePaySplit& split)
{
    split = {};
    QVariantList ids;
    for (const MobilePay& o : orders)
        if (o.id > 0) ids << o.id;
    if (ids.isEmpty()) return QStringLiteral("读取手机支付记录出错,请重新选择已支付的记录！");

    const db::RecordSet paid = db.query(
        QStringLiteral("SELECT Payway, PayMoney FROM MobilePay_List WHERE R_IsPaid = 1 AND R_IsFail = 0 "
                       "AND Recv_SourceID IS NULL AND ID IN (%1)")
            .arg(placeholders(ids.size())),
        ids);
    if (paid.size() != ids.size()) return QStringLiteral("读取手机支付记录出错,支付记录可能已被其它收银使用！");

    Money total;
    for (const db::Row& o : paid) {
        const Money money = o.money(QStringLiteral("PayMoney"));
        total += money;
        if (o.toInt(QStringLiteral("Payway")) < 10) split.weChatMoney += money;
        else split.aliPayMoney += money;
    }
    if (total != amount) return QStringLiteral("读取手机支付记录出错,支付记录的金额与当前使用的金额不相同！");

    if (split.weChatMoney > Money()) {
        split.weChatPayCode = merchantPayCode(db, QStringLiteral("微信"));
        if (split.weChatPayCode.isEmpty()) return QStringLiteral("微信支付时，必须要设置微信支付的付款方式");
    }
    if (split.aliPayMoney > Money()) {
        split.aliPayCode = merchantPayCode(db, QStringLiteral("支付宝"));
        if (split.aliPayCode.isEmpty()) return QStringLiteral("支付宝支付时，必须要设置支付宝支付的付款方式");
    }
    return {};
}

bool CheckMobilePays(db::Database& db, const SettleRequest& request, SettleChecked& out)
{
    if (request.mobilePayMoney <= Money()) return true;
    MobilePaySplit split;
    const QString refused = CheckMobilePayUse(db, request.mobilePays, request.mobilePayMoney, split);
    if (!refused.isEmpty()) {
        CheckMessage(request, refused);
        return false;
    }
    out.weChatMoney = split.weChatMoney;
    out.weChatPayCode = split.weChatPayCode;
    out.aliPayMoney = split.aliPayMoney;
    out.aliPayCode = split.aliPayCode;
    return true;
}

} // namespace settlement
