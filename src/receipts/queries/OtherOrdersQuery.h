#pragma once

// The bills that other sub-systems of the venue submit for checkout
// (Other_Orders) and their lines (Other_Orders_List), as the cashier looks
// them up: the conditions of a query, the list with its collection status,
// the total, and the lines of one submitted bill. Everything here only reads.
#include "platform/db/RecordSet.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace db { class Database; }

namespace receipts {

// The entry of the filter lists that stands for "no restriction".
inline const QString AllEntries = QStringLiteral("(全部)");

// Collection status of a submitted bill, never stored: computed from
// RecvOrderID (taken into a working bill) and RecvBillID (settled). The list
// carries it as the sort key BLSY.
inline const QString SubmittedPaid = QStringLiteral("已收款");     // BLSY 1: RecvBillID set
inline const QString SubmittedLocked = QStringLiteral("锁定");     // BLSY 2: taken, not settled
inline const QString SubmittedOpen = QStringLiteral("未收款");     // BLSY 3: neither
// The status text of a BLSY value ("" for any other value).
QString OtherOrderStatusText(int blsy);

// What the cashier asks for. Dates are "yyyy-mm-dd hh:mm:ss"; both ends of a
// range are inclusive. Texts that are empty or "(全部)" restrict nothing.
struct OtherOrdersFilter {
    bool bySendTime = true;
    QString sendFrom, sendTo;
    bool byRecvTime = false;
    QString recvFrom, recvTo;
    QString status;      // SubmittedPaid, SubmittedLocked or SubmittedOpen
    QString recvUser;    // the settling cashier's user code
    QString sendType;    // the sub-system
};

// The condition part of the list and the total: empty, or " Where " and the
// conditions joined by " And ", with every value bound to a "?".
struct OtherOrdersWhere {
    QString sql;
    QVariantList params;
};
OtherOrdersWhere OtherOrdersCondition(const OtherOrdersFilter& filter);

// The default range of the query from the server's time: from yesterday at
// 00:00:00 to today at 23:59:59, so that a whole today is in it.
QString OtherOrdersRangeStart(const QString& serverTime);
QString OtherOrdersRangeEnd(const QString& serverTime);

// Every column of the matching submitted bills and their status key BLSY,
// oldest submission first.
db::RecordSet QueryOtherOrders(db::Database& db, const OtherOrdersWhere& where);
// The total amount (RecvMoney) of the matching bills as plain text ("1234.5");
// "0" when nothing matches.
QString OtherOrdersTotal(db::Database& db, const OtherOrdersWhere& where);

// The sub-systems that submitted bills, without empty names, in name order.
QStringList OtherOrdersSendTypes(db::Database& db);
// UserCode and ChineseName of every user, by code: the cashiers to filter by.
db::RecordSet OtherOrdersUsers(db::Database& db);

// The lines a sub-system submitted for its bill `sendBillId` (read as
// BillIdOfText reads it), in the order they were written.
db::RecordSet OtherOrderLines(db::Database& db, const QString& sendType, const QString& sendBillId);

} // namespace receipts
