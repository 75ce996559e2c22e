// The bill's row in Bills: the first write of the settlement.
#include "platform/db/Database.h"
#include "settlement/SettleSteps.h"

namespace settlement {

void WriteBillRow(Settlement& s)
{
    const SettleRequest& r = s.req;
    // Shared-card vouchers add "远程卡" to the card text.
    QString cardText = r.cardNo;
    if (!r.remoteOptIds.isEmpty()) {
        if (!cardText.isEmpty()) cardText += u'/';
        cardText += QStringLiteral("远程卡");
    }
    const QString cardType = r.cardNo.isEmpty() ? QString() : r.cardTypeName;
    const QString remark = (r.cardTypeName.isEmpty() ? QString() : r.cardTypeName + u' ') + r.remark;
    const Money tips = r.empTips + r.companyTip;

    s.db.exec(QStringLiteral("INSERT INTO Bills (BillCode, BillDate, Cliens, Items, CardNo, CardType, PaymentCode, "
                             "CurrencyId, ShouldMoney, RecvMoney, ShouldLeft, CardMoney, CardJiFen, BookingNo, BrokeRate, "
                             "ContractID, PriceMode, RecvTime, RecvUser, ServiceMoney, xfmoney, xiaofei, Depart_Name, Remark) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, 0, 0, 0, ?, ?)"),
              {text(s.billCode), s.workDate, r.guestNum, r.itemCount.toDb(), text(cardText), text(cardType), text(r.payMentCode),
               (r.shouldMoney - tips).toDb(), (r.recvMoney - tips).toDb(), r.change.toDb(), r.cardMoney.toDb(),
               r.cardGiftMoney.toDb(), text(r.groupBookingNo), r.contractId > 0 ? QVariant(r.contractId) : QVariant(),
               r.priceKind, s.payTime, r.cashier, text(r.acDepart), text(remark)});
    // The identity the insert gave, never a search by code and time: two
    // workstations may settle with the same code in the same second.
    s.billId = s.db.lastInsertId();
    if (s.billId <= 0) throw db::DbError(QString());
    AwaitBillCode(s, QStringLiteral("Bills"), QStringLiteral("BillCode"), QStringLiteral("BillID"), s.billId);
}

} // namespace settlement
