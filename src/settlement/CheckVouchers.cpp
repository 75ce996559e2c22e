/*
 * Reads the chosen remote-card vouchers and coupons again and refuses the settlement when the
 * stored rows no longer bear out the choice. Vouchers are tested for number, then state, then
 * amounts, each failure with its own message; coupons are settled by a single count and share one
 * message. Neither check writes to the database.
 */
#include "settlement/CheckVouchers.h"

#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "settlement/CheckSupport.h"

namespace settlement {

bool CheckVouchers(db::Database& db, const SettleRequest& request, const CheckContext& context)
{
    // Returning here also keeps the IN list below from being built without a placeholder.
    if (request.remoteOptIds.isEmpty()) return true;

    const db::RecordSet vouchers = db.query(
        QStringLiteral("SELECT UseMoney, UseGiftMoney, SourceRunTime, RecvBillID, CancelSourceGUID "
                       "FROM CardShare_Client_OptList WHERE OptType = 3 AND ID IN (%1) ORDER BY ID")
            .arg(db::placeholders(request.remoteOptIds.size())),
        boundList(request.remoteOptIds));
    if (vouchers.isEmpty()) {
        CheckMessage(request, QStringLiteral("使用远程贵宾卡支付时，发现支付凭证记录未找到"));
        return false;
    }
    // A voucher that is gone or has another OptType makes the count fall short. So does an ID
    // chosen twice, since IN returns its row once.
    if (vouchers.size() != request.remoteOptIds.size()) {
        CheckMessage(request, QStringLiteral("使用远程贵宾卡支付时，发现支付凭证记录数与当前选择的不相同"));
        return false;
    }

    Money useMoney, useGiftMoney;
    for (const db::Row& v : vouchers) {
        useMoney += v.money(QStringLiteral("UseMoney"));
        useGiftMoney += v.money(QStringLiteral("UseGiftMoney"));
        if (v.isNull(QStringLiteral("SourceRunTime"))) {
            CheckMessage(request, QStringLiteral("使用远程贵宾卡支付时，发现支付凭证记录没有生效"));
            return false;
        }
        if (v.toInt(QStringLiteral("RecvBillID")) > 0) {
            CheckMessage(request, QStringLiteral("使用远程贵宾卡支付时，发现支付凭证记录已被其它操作员使用"));
            return false;
        }
        if (!v.text(QStringLiteral("CancelSourceGUID")).trimmed().isEmpty()) {
            CheckMessage(request, QStringLiteral("使用远程贵宾卡支付时，发现支付凭证记录已被撤消"));
            return false;
        }
    }
    // Both parts must match, not just their total: with 80 and 20 expected, vouchers of 70 and 30
    // are refused although both make 100. The amount on the request must equal the sum of the two
    // parts as well.
    if (useMoney != context.remoteUseMoney || useGiftMoney != context.remoteUseGiftMoney
        || request.remoteCardMoney != useMoney + useGiftMoney) {
        CheckMessage(request, QStringLiteral("使用远程贵宾卡支付时，发现支付金额与支付凭证记录的金额不相同"));
        return false;
    }
    return true;
}

bool CheckCoupons(db::Database& db, const SettleRequest& request)
{
    if (request.coupons.isEmpty()) return true;

    QVariantList numbers;
    for (const CouponPay& c : request.coupons) numbers << c.couponNo;
    // A used, cancelled, unsold or unknown coupon simply lowers the count. A number listed twice
    // still matches its row once, so it is refused too.
    const qint64 usable =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM Coupons WHERE RecvTime IS NULL AND CancelTime IS NULL "
                                 "AND SellTime IS NOT NULL AND CouponNo IN (%1)")
                      .arg(db::placeholders(numbers.size())),
                  numbers)
            .toLongLong();
    if (usable != request.coupons.size()) {
        CheckMessage(request, QStringLiteral("在选择的优惠券中，已经有一些优惠券已被使用或作废或未出售，请重新选择！"));
        return false;
    }
    return true;
}

} // namespace settlement
