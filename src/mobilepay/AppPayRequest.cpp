/*
 * Keeps one mini-app payment request per computer in Temp_MicroCloudPay, lets its amount be
 * changed, and turns the answer that comes back into one action for the window. The row ID
 * returned on posting is the key for a later change of amount. An answer starts out as a refusal,
 * the default kind, and gets another kind once its checks have passed, so an early return needs no
 * more than a message. Reading an answer changes no table; marking an order as used is left to the
 * caller.
 */
#include "mobilepay/AppPayRequest.h"

#include "checkout/PayRecords.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"

namespace mobilepay {

qint64 PostAppPayRequest(db::Database& db, const AppPayRequest& r)
{
    // Emptied before the new row exists, so that a result left from an earlier request is not
    // taken for this one's.
    MobilePaidFlag = 0;
    MobileRPayMode.clear();
    // Removing the old rows and adding the new one belong together, hence one transaction around
    // both.
    db::Transaction t(db);
    cards::ClearAppRequests(db, r.computerName);
    // A null explain is bound as an empty, non-null string.
    db.exec(QStringLiteral("INSERT INTO Temp_MicroCloudPay (BillType, BillMoney, PayMoney, Explian, UserCode, ModiTime, "
                           "ComputerName) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {r.billType, r.billMoney.toDb(), r.payMoney.toDb(), r.explain.isNull() ? QStringLiteral("") : r.explain,
             r.userCode, GetServerTime(), r.computerName});
    // Refers to the insert just above, so no other insert may come between the two.
    const qint64 id = db.lastInsertId();
    t.commit();
    return id;
}

void SetAppRequestPayMoney(db::Database& db, qint64 requestId, Money payMoney)
{
    // When the row is already gone the UPDATE matches nothing and passes without an error.
    db.exec(QStringLiteral("UPDATE Temp_MicroCloudPay SET PayMoney = ? WHERE ID = ?"), {payMoney.toDb(), requestId});
}

AppAnswerAction ReadMobileAppAnswer(db::Database& db, const cards::AppAnswer& answer)
{
    AppAnswerAction out;
    out.payMode = answer.payMode;
    if (answer.payMode == QStringLiteral("手机支付")) {
        if (answer.mobileOrderId.isEmpty()) {
            out.message = QStringLiteral("为手机支付时，支付订单号不能为空");
            return out;
        }
        // If several rows carry the same R_OrderID, the one with the lowest ID decides.
        const db::RecordSet rs = db.query(
            QStringLiteral("SELECT ID, Payway, R_OrderID, LocalOrderCode, R_IsPaid, R_IsFail, Recv_SourceID "
                           "FROM MobilePay_List WHERE R_OrderID = ? ORDER BY ID LIMIT 1"),
            {answer.mobileOrderId});
        if (rs.isEmpty()) {
            out.message = QStringLiteral("没有找到支付订单");
            return out;
        }
        const db::Row& r = rs.first();
        // Tested before R_IsPaid, so a row marked both failed and paid is refused.
        if (r.toInt(QStringLiteral("R_IsFail")) == 1) {
            out.message = QStringLiteral("已失败支付订单不可以使用");
            return out;
        }
        if (r.toInt(QStringLiteral("Recv_SourceID")) > 0) {
            out.message = QStringLiteral("该支付订单已使用");
            return out;
        }
        out.order = {r.toInt(QStringLiteral("ID")), r.text(QStringLiteral("R_OrderID")),
                     r.text(QStringLiteral("LocalOrderCode")), int(r.toInt(QStringLiteral("Payway")))};
        // Any value other than 1 counts as not paid yet.
        out.kind = r.toInt(QStringLiteral("R_IsPaid")) == 1 ? AppAnswerAction::TakePaid : AppAnswerAction::WaitPaid;
        return out;
    }
    if (answer.payMode == QStringLiteral("贵宾卡支付") || answer.payMode == QStringLiteral("远程贵宾卡支付")) {
        if (answer.cardNo.isEmpty() && answer.idCardNo.isEmpty()) {
            out.message = QStringLiteral("贵宾卡支付时，卡号与标识码均不能为空");
            return out;
        }
        // The order keeps its defaults here, id 0 included, since no row of MobilePay_List was
        // looked up.
        out.kind = AppAnswerAction::CardPaid;
        return out;
    }
    out.message = QStringLiteral("未能识别微云支付类别：") + answer.payMode;
    return out;
}

} // namespace mobilepay
