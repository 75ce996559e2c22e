#pragma once

// What the bill detail window shows of one settled bill: its order lines with
// their totals and captions, and the text of its payments, tips, card use and
// deposits. Everything here only reads, and opens no window.
//
// The name look-ups (cashier, contract company, payment method, item) read
// the shared connection, so `db` is the shared connection in the program.
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QPair>
#include <QString>
#include <QVector>

namespace db { class Database; }

namespace receipts {

// The bill's order lines in line order, each with its item's name
// (PriceName). A line whose item was deleted from the price list is still
// listed, with an empty name: the bill must show everything it charged.
db::RecordSet BillDetailLines(db::Database& db, qint64 billId);

// Sums of the bill's lines (quantity, amount due, amount taken), over the
// same lines BillDetailLines lists; 0 when the bill has none.
struct BillDetailTotals {
    Money itemNum;
    Money shouldMoney;
    Money recvMoney;
};
BillDetailTotals BillDetailSums(db::Database& db, qint64 billId);

// The texts of the panel's title and of the grid's caption, from the bill
// code of the first line; both empty when there are no lines (the window
// then keeps what it shows).
struct BillDetailCaptions {
    QString label;
    QString grid;
};
BillDetailCaptions BillDetailCaptionsOf(const db::RecordSet& lines);

// The panel's whole text: the bill's price mode, cashier and time, contract
// company, then the payments, technicians' tips, company tips, card use,
// card items and deposits, lines separated by CRLF.
QString BillDetailText(db::Database& db, qint64 billId);

// The clock kinds as stored value (TimeType) and shown name (TimeName), in
// the order the table returns them.
QVector<QPair<QString, QString>> ClockKindValueList(db::Database& db);

} // namespace receipts
