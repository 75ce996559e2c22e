#include "cards/CardMiniApp.h"

#include "checkout/PayRecords.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"

namespace cards {

namespace {

// The entries of a TAB-separated list; an empty text has none.
QStringList entries(const QString& list)
{
    return list.isEmpty() ? QStringList() : list.split(QLatin1Char('\t'));
}

// A text compared with a COALESCE(…, ''): never bound as Null.
QString bound(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

} // namespace

qint64 StartAppCardRequest(db::Database& db, Money billMoney, const QString& userCode, const QString& computerName)
{
    MobilePaidFlag = 0;
    MobileRPayMode.clear();
    // The card lists of a mobile-payment answer live in that window's
    // subsystem; nothing here keeps them.
    db::Transaction t(db);
    db.exec(QStringLiteral("DELETE FROM Temp_MicroCloudPay WHERE ComputerName = ?"), {computerName});
    db.exec(QStringLiteral("INSERT INTO Temp_MicroCloudPay (BillType, BillMoney, PayMoney, Explian, UserCode, ModiTime, "
                           "ComputerName) VALUES (?, ?, ?, '', ?, ?, ?)"),
            {AppCardBillType, billMoney.toDb(), billMoney.toDb(), userCode, GetServerTime(), computerName});
    const qint64 id = db.lastInsertId();
    t.commit();
    return id;
}

bool TakeAppAnswer(db::Database& db, qint64 requestId, AppAnswer* answer)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT R_Time, R_PayMode, R_CardNo, R_IDCardNo, R_MobilePay_OrderID "
                                                     "FROM Temp_MicroCloudPay WHERE ID = ?"),
                                      {requestId});
    if (rs.isEmpty() || rs.first().isNull(QStringLiteral("R_Time"))) return false;
    const db::Row& r = rs.first();
    AppAnswer a{r.text(QStringLiteral("R_Time")), r.text(QStringLiteral("R_PayMode")), r.text(QStringLiteral("R_CardNo")),
                r.text(QStringLiteral("R_IDCardNo")), r.text(QStringLiteral("R_MobilePay_OrderID"))};
    // Taken before anything else, so that it is taken once whatever follows;
    // and only as read: an answer written since stays for the next poll.
    const int cleared = db.exec(
        QStringLiteral("UPDATE Temp_MicroCloudPay SET R_Time = NULL WHERE ID = ? AND R_Time = ? "
                       "AND COALESCE(R_PayMode, '') = ? AND COALESCE(R_CardNo, '') = ? AND COALESCE(R_IDCardNo, '') = ? "
                       "AND COALESCE(R_MobilePay_OrderID, '') = ?"),
        {requestId, a.rTime, bound(a.payMode), bound(a.cardNo), bound(a.idCardNo), bound(a.mobileOrderId)});
    if (cleared != 1) return false;
    *answer = a;
    return true;
}

AppAnswerCards ReadAppAnswer(const AppAnswer& answer)
{
    AppAnswerCards out;
    if (answer.payMode != AppCardBillType) {
        out.message = QStringLiteral("未能识别微云支付类别：") + answer.payMode;
        return out;
    }
    if (answer.cardNo.isEmpty() && answer.idCardNo.isEmpty()) {
        out.message = QStringLiteral("贵宾卡支付时，卡号与标识码均不能为空");
        return out;
    }
    const QStringList cards = entries(answer.cardNo);
    if (cards.size() != entries(answer.idCardNo).size()) {
        out.message = QStringLiteral("返回的卡号与标识码数量不相同");
        return out;
    }
    for (const QString& entry : cards) {
        if (entry.isEmpty()) continue;
        const QChar source = entry.at(0).toUpper();
        if (source != u'L' && source != u'R') {
            out.message = QStringLiteral("卡号：") + entry + QStringLiteral(" 未指定来源");
            return out;
        }
        const QString number = entry.mid(1).trimmed();
        if (source == u'R') {
            out.message = QStringLiteral("卡号：") + number + QStringLiteral(" 为远程卡，不可以在此使用");
            return out;
        }
        // A letter without a number carries nothing (an empty number would
        // be looked up as an empty chip identifier).
        if (!number.isEmpty()) out.cardNos << number;
    }
    return out;
}

void ClearAppRequests(db::Database& db, const QString& computerName)
{
    db.exec(QStringLiteral("DELETE FROM Temp_MicroCloudPay WHERE ComputerName = ?"), {computerName});
}

} // namespace cards
