/*
 * Reads the bills other subsystems submitted, first those that a set of working lines refers to,
 * then the lines of one of them.
 */
#include "checkout/OtherOrders.h"

#include "checkout/BillLines.h"
#include "platform/db/Database.h"

namespace checkout {

db::RecordSet OtherOrdersOfBill(db::Database& conn, const QList<qint64>& orderIds)
{
    QVariantList params;
    // OrderIdCondition also fills params, so it must run before the query.
    const QString lines = OrderIdCondition(orderIds, params);
    // IN yields a bill once even if three lines carry it. The CASE puts bills without a tag first,
    // wherever the engine sorts nulls.
    return conn.query(QStringLiteral("SELECT * FROM Other_Orders WHERE ID IN (SELECT Other_OrdersID FROM OrderTemp"
                                     " WHERE ") + lines
                          + QStringLiteral(" AND Other_OrdersID IS NOT NULL)"
                                         " ORDER BY CASE WHEN HandCode IS NULL THEN 0 ELSE 1 END, HandCode, ID"),
                      params);
}

db::RecordSet OtherOrderLines(db::Database& conn, const QString& sendType, qint64 sendBillId)
{
    return conn.query(QStringLiteral("SELECT * FROM Other_Orders_List WHERE SendType = ? AND SendBillID = ?"
                                     " ORDER BY PriceID, ID"),
                      {sendType, sendBillId});
}

} // namespace checkout
