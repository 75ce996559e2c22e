#pragma once

#include "checkout/PayBill.h"
#include "checkout/ReceiptRows.h"
#include "checkout/Tips.h"
#include "platform/money/Money.h"
#include "platform/printing/Printing.h"

#include <QList>
#include <QString>

namespace db { class Database; }

// The pre-bill: the working bill and the tips entered, printed on the receipt
// template before settlement. It settles nothing: it writes the cashier's
// receipt rows (RecvTemp) and, with that receipt option on, the hand tags'
// print counts.
namespace checkout {

// What the checkout window holds when "打印单据(F5)" is pressed.
struct PreBillInput {
    BillFilter bill;        // the working bill's lines (OrderTempWhere)
    Till till;              // CurUserCode and the window's computer name
    QString userName;       // CurUserName
    QString remark;         // text1(10)
    int guestNum = 0;       // GuestNum
    Money empTips;          // LabEmpXF: the technicians' tip total
    Money companyTip;       // LabComXF: the company tip total
};

// Writes the pre-bill's receipt rows under the cashier's code, replacing the
// previous ones, and raises the hand tags' print counts when that option is
// on (their visits locked at once, in the station's lock order, before the
// receipt rows); all in one transaction. Returns the rows in print order. A database
// error reaches the caller and leaves the previous rows.
QList<RecvTempRow> BuildPreBillRows(db::Database& db, const PreBillInput& in);

// The toolbar command: refuses a remark with a quote ("备注不能包含有引号";
// false, nothing written, the window puts the focus in the remark box),
// writes the rows and prints them to the target. Any other failure is told
// as "打印时出错，原因：" with its reason; the rows and counts written before
// a failed print stay. True when the pre-bill was printed.
bool PrintPreBill(db::Database& db, const PreBillInput& in, const report::PrintTarget& target,
                  const QString& caption);

} // namespace checkout
