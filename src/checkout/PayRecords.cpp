/*
 * Defines the global records in which payment dialogs leave their results for checkout, with their
 * resets and two read helpers. Values persist until a reset or the next write.
 */
#include "checkout/PayRecords.h"

CouponSel PayCoupons;
RemoteCardPay RemotePay;
// Starts with one default item, whose ID of 0 keeps it out of GetMobilePayMoney's sum.
QVector<MobilePayItem> MobilePays(1);
int MobilePaidFlag = 0;
QString MobileRPayMode;
Money MobileBillMoney;
Money MobilePayMoney;
QString MobileBillType;
QString MobileExplain;
QString ReadAgoCardNo;

namespace checkout {

Money GetMobilePayMoney()
{
    Money sum;
    for (const MobilePayItem& m : MobilePays)
        if (m.ID > 0 && m.PayMoney > Money()) sum += m.PayMoney;
    return sum;
}

void ResetRemotePayRecord()
{
    RemotePay = RemoteCardPay();
}

// The mode, bill amount, bill type and explanation keep their values.
void ResetMobilePayRecord()
{
    MobilePays = QVector<MobilePayItem>(1);
    MobilePaidFlag = 0;
}

void ResetCouponsRecord()
{
    PayCoupons = CouponSel();
}

QString CouponNumbersText(const CouponSel& coupons)
{
    if (coupons.Count <= 0) return {};
    QString text = coupons.CouponNo[0];
    if (coupons.Count > 1) text += QStringLiteral("等") + QString::number(coupons.Count) + QStringLiteral("张优惠券");
    return text;
}

} // namespace checkout
