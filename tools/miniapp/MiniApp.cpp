/*
 * Writes a guest's answer into the row of Temp_MicroCloudPay that holds a workstation's request,
 * taking the one with the highest ID. chooseCards only builds the two lists and leaves finding and
 * updating the row to writeAnswer. payByPhone finds its own row, since it accepts any kind but the
 * VIP-card one, and also records the payment. All three give 0, with nothing written, when no
 * request fits.
 */
#include "MiniApp.h"

#include "platform/db/Database.h"

namespace miniapp {

QString localEntry(const QString& cardNo)
{
    return QStringLiteral("L") + cardNo;
}

QString remoteEntry(const QString& cardNo)
{
    return QStringLiteral("R") + cardNo;
}

qint64 writeAnswer(db::Database& db, const QString& computerName, const QString& payMode, const QString& cardList,
                   const QString& idCardList, const QString& billType)
{
    // R_Time is not part of the condition, so a request answered before is found again and its
    // answer replaced.
    const QVariant id = db.scalar(QStringLiteral("SELECT ID FROM Temp_MicroCloudPay WHERE ComputerName = ? "
                                                 "AND BillType = ? ORDER BY ID DESC LIMIT 1"),
                                  {computerName, billType});
    if (id.isNull()) return 0;
    db.exec(QStringLiteral("UPDATE Temp_MicroCloudPay SET R_Time = GETDATE(), R_PayMode = ?, R_CardNo = ?, "
                           "R_IDCardNo = ? WHERE ID = ?"),
            {payMode, cardList, idCardList, id});
    return id.toLongLong();
}

qint64 chooseCards(db::Database& db, const QString& computerName, const QStringList& cardNos)
{
    QStringList entries, codes;
    for (const QString& cardNo : cardNos) {
        entries << localEntry(cardNo);
        // An unknown card adds an empty code instead of none, so that both lists keep the same
        // positions: 8001 and 8002 give "L8001", TAB, "L8002" and two codes in that order.
        codes << db.scalar(QStringLiteral("SELECT IDCardNo FROM Cards WHERE CardNo = ?"), {cardNo}).toString();
    }
    return writeAnswer(db, computerName, QStringLiteral("贵宾卡支付"), entries.join(QLatin1Char('\t')),
                       codes.join(QLatin1Char('\t')));
}

qint64 payByPhone(db::Database& db, const QString& computerName, const QString& orderId, bool paid)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT ID, BillType, PayMoney FROM Temp_MicroCloudPay "
                                                     "WHERE ComputerName = ? AND BillType <> ? ORDER BY ID DESC LIMIT 1"),
                                      {computerName, QStringLiteral("贵宾卡支付")});
    if (rs.isEmpty()) return 0;
    const db::Row& r = rs.first();
    // The payment's row and the answer naming it are committed together, so no reader finds an
    // order number that MobilePay_List lacks.
    db::Transaction t(db);
    // An unpaid order gets a null R_TimeEnd and R_IsPaid 0.
    db.exec(QStringLiteral("INSERT INTO MobilePay_List (Payway, PayCode, ProductName, ProductDescription, DeviceName, "
                           "PayMoney, SubmitTime, R_OrderID, R_TimeStart, R_TimeEnd, R_IsPaid, R_IsFail) "
                           "VALUES (3, '', ?, '', ?, ?, GETDATE(), ?, GETDATE(), ?, ?, 0)"),
            {r.text(QStringLiteral("BillType")), QStringLiteral("小程序"), r.money(QStringLiteral("PayMoney")).toDb(),
             orderId, paid ? db.scalar(QStringLiteral("SELECT GETDATE()")) : QVariant(), paid ? 1 : 0});
    // The card lists are emptied because this answer is carried by the order number alone.
    db.exec(QStringLiteral("UPDATE Temp_MicroCloudPay SET R_Time = GETDATE(), R_PayMode = ?, R_MobilePay_OrderID = ?, "
                           "R_CardNo = NULL, R_IDCardNo = NULL WHERE ID = ?"),
            {QStringLiteral("手机支付"), orderId, r.toInt(QStringLiteral("ID"))});
    t.commit();
    return r.toInt(QStringLiteral("ID"));
}

} // namespace miniapp
