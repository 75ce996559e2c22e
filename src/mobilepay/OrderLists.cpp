/*
 * Reads the two order lists from MobilePay_List with one query each, turns ticked rows into the
 * items that pay a bill, and formats pay kinds and times for the grids. The loaders copy each
 * record by column name into plain structs, so the window works on a snapshot until it loads
 * again.
 */
#include "mobilepay/OrderLists.h"

#include "platform/db/Database.h"

namespace mobilepay {

QString PaywayName(int payway)
{
    switch (payway) {
    case 1: return QStringLiteral("微信扫码");
    case 2: return QStringLiteral("微信刷卡");
    case 3: return QStringLiteral("微信公众号");
    case 11: return QStringLiteral("支付宝扫码");
    case 12: return QStringLiteral("支付宝刷卡");
    default: return QString::number(payway);
    }
}

QVector<PaidOrderRow> LoadPaidOrders(db::Database& db)
{
    QVector<PaidOrderRow> out;
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT ID, Payway, PayMoney, R_TimeEnd, R_OrderID, LocalOrderCode FROM MobilePay_List "
                       "WHERE R_IsPaid = 1 AND COALESCE(R_IsFail, 0) = 0 AND Recv_SourceID IS NULL "
                       "ORDER BY R_TimeEnd DESC, ID DESC"));
    for (const db::Row& r : rs) {
        // The values follow the member order of PaidOrderRow; the closing false leaves each order
        // unticked after a load.
        out.push_back({r.toInt(QStringLiteral("ID")), int(r.toInt(QStringLiteral("Payway"))),
                       r.money(QStringLiteral("PayMoney")), r.text(QStringLiteral("R_TimeEnd")),
                       r.text(QStringLiteral("R_OrderID")), r.text(QStringLiteral("LocalOrderCode")), false});
    }
    return out;
}

QVector<UnpaidOrderRow> LoadUnpaidOrders(db::Database& db, const QDateTime& serverNow)
{
    QVector<UnpaidOrderRow> out;
    // The bound goes into the query as year-first text: with a server time of 2024-03-20 10:00:00
    // it is "2024-03-05 10:00:00".
    const QString since = serverNow.addDays(-15).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT ID, Payway, PayMoney, SubmitTime, R_OrderID, LocalOrderCode, R_QRCode "
                       "FROM MobilePay_List WHERE COALESCE(R_IsPaid, 0) = 0 AND COALESCE(R_IsFail, 0) = 0 "
                       "AND SubmitTime >= ? AND (R_OrderID <> '' OR LocalOrderCode IS NOT NULL) "
                       "ORDER BY SubmitTime DESC, ID DESC LIMIT 500"),
        {since});
    for (const db::Row& r : rs) {
        out.push_back({r.toInt(QStringLiteral("ID")), int(r.toInt(QStringLiteral("Payway"))),
                       r.money(QStringLiteral("PayMoney")), r.text(QStringLiteral("SubmitTime")),
                       r.text(QStringLiteral("R_OrderID")), r.text(QStringLiteral("LocalOrderCode")),
                       r.text(QStringLiteral("R_QRCode"))});
    }
    return out;
}

QVector<MobilePayItem> ChosenOrders(const QVector<PaidOrderRow>& rows)
{
    QVector<MobilePayItem> out;
    for (const PaidOrderRow& r : rows)
        if (r.sel) {
            MobilePayItem item;
            item.ID = qint32(r.id);
            item.Payway = r.payway;
            item.PayMoney = r.payMoney;
            out.push_back(item);
        }
    return out;
}

QString ShortTime(const QString& stored)
{
    // Only the first 19 characters count, so fractions of a second are dropped. The second try
    // accepts a "T" between date and time: "2024-03-05T18:07:09.123" shows as "03-05 18:07:09".
    QDateTime t = QDateTime::fromString(stored.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid()) t = QDateTime::fromString(stored.left(19), Qt::ISODate);
    return t.isValid() ? t.toString(QStringLiteral("MM-dd hh:mm:ss")) : QString();
}

} // namespace mobilepay
