// Payments kept outside the bill and taken by it: shared-card vouchers,
// paid mobile orders and coupons are stamped with the bill. Each is taken
// only while it is still free, and every one chosen must be taken: what
// another workstation took since the checks rolls the settlement back.
// Each kind is locked first, in the station's lock order.
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "settlement/SettleSteps.h"

namespace settlement {

void TakeVouchers(Settlement& s)
{
    const SettleRequest& r = s.req;
    if (r.remoteOptIds.isEmpty()) return;
    db::lockRows(s.db, QStringLiteral("CardShare_Client_OptList"), QStringLiteral("ID"), ids(r.remoteOptIds));
    const int taken = s.db.exec(
        QStringLiteral("UPDATE CardShare_Client_OptList SET RecvBillID = ?, RecvBillCode = ?, RecvTime = ? "
                       "WHERE COALESCE(RecvBillID, 0) = 0 AND OptType = 3 AND SourceRunTime IS NOT NULL "
                       "AND COALESCE(CancelSourceGUID, '') = '' AND ID IN (%1)")
            .arg(db::placeholders(r.remoteOptIds.size())),
        QVariantList{s.billId, text(s.billCode), s.payTime} + ids(r.remoteOptIds));
    if (taken != r.remoteOptIds.size()) throw SettleConflict(VoucherTakenReason);
    for (qint64 id : r.remoteOptIds)
        AwaitBillCode(s, QStringLiteral("CardShare_Client_OptList"), QStringLiteral("RecvBillCode"), QStringLiteral("ID"), id);
}

void TakeMobilePayments(Settlement& s)
{
    const SettleRequest& r = s.req;
    if (!(r.mobilePayMoney > Money())) return;
    QVariantList orders;
    for (const MobilePay& m : r.mobilePays) orders << m.id;
    db::lockRows(s.db, QStringLiteral("MobilePay_List"), QStringLiteral("ID"), orders);
    for (const MobilePay& m : r.mobilePays) {
        const int taken = s.db.exec(
            QStringLiteral("UPDATE MobilePay_List SET Recv_Type = ?, Recv_SourceID = ?, Recv_Remark = ?, Recv_User = ?, "
                           "Recv_Time = ? WHERE ID = ? AND Recv_SourceID IS NULL AND R_IsPaid = 1 "
                           "AND COALESCE(R_IsFail, 0) = 0"),
            {QStringLiteral("消费"), s.billId, QStringLiteral("结帐单号：") + s.billCode, r.cashier, s.payTime, m.id});
        if (taken != 1) throw SettleConflict(MobilePayTakenReason);
        AwaitBillCode(s, QStringLiteral("MobilePay_List"), QStringLiteral("Recv_Remark"), QStringLiteral("ID"), m.id,
                      QStringLiteral("结帐单号："));
    }
}

void TakeCoupons(Settlement& s)
{
    const SettleRequest& r = s.req;
    if (r.coupons.isEmpty()) return;
    QVariantList numbers;
    for (const CouponPay& c : r.coupons) numbers << c.couponNo;
    db::lockRows(s.db, QStringLiteral("Coupons"), QStringLiteral("CouponNo"), numbers);
    const int taken = s.db.exec(
        QStringLiteral("UPDATE Coupons SET RecvBillID = ?, RecvTime = ?, RecvUser = ? WHERE RecvTime IS NULL "
                       "AND CancelTime IS NULL AND SellTime IS NOT NULL AND CouponNo IN (%1)")
            .arg(db::placeholders(numbers.size())),
        QVariantList{s.billId, s.payTime, r.cashier} + numbers);
    if (taken != numbers.size()) throw SettleConflict(CouponTakenReason);
}

} // namespace settlement
