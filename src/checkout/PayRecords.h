#pragma once

#include "platform/money/Money.h"

#include <QString>
#include <QVector>

// What the other payment kinds' dialogs leave for the checkout window:
// module-level records set by a dialog and read after it closes. The dialogs
// come with their own subsystems, which build on the checkout and fill these.

// The coupons taken for the bill (at most 30).
struct CouponSel {
    static constexpr int Slots = 31;
    int Count = 0;
    Money TotalMoney;
    QString CouponNo[Slots];
    qint32 CouponType[Slots] = {};
    QString TypeName[Slots];
    Money ValueMoney[Slots];
};
extern CouponSel PayCoupons;

// The shared-card vouchers chosen for the bill.
struct RemoteCardPay {
    int RemoteBroke = 0; // -1 while the shared card's discount is applied
    Money UseMoney;
    Money UseGiftMoney;
    Money GainJiFen;
    Money GainMoney;
    QString OptIDList; // " ID=n" terms joined by " Or "; "" none
    QString OptCount = QStringLiteral("0");
};
extern RemoteCardPay RemotePay;

// The paid mobile orders chosen for the bill.
struct MobilePayItem {
    qint32 ID = 0;      // MobilePay_List.ID
    qint32 Payway = 0;  // below 10 WeChat, 10 and above Alipay
    Money PayMoney;
};
extern QVector<MobilePayItem> MobilePays;
extern int MobilePaidFlag;      // -1: a payment was answered in this checkout
extern QString MobileRPayMode;  // "手机支付", "贵宾卡支付", "远程贵宾卡支付"
extern Money MobileBillMoney;
extern Money MobilePayMoney;
extern QString MobileBillType;
// MobileBillType of the checkout window's own orders.
inline const QString CheckoutBillType = QStringLiteral("消费");
extern QString MobileExplain;

// The pre-authorised card handed to the card dialog ("" none).
extern QString ReadAgoCardNo;

namespace checkout {

// The sum of the chosen mobile orders' amounts (orders with an ID and an
// amount above 0).
Money GetMobilePayMoney();

// The resets the window makes before a kind's dialog or at activation.
void ResetRemotePayRecord();
void ResetMobilePayRecord();
void ResetCouponsRecord();

// The coupon box: the first number, and "等3张优惠券" for several.
QString CouponNumbersText(const CouponSel& coupons);

} // namespace checkout
