#pragma once

#include "checkout/ReceiptRows.h"
#include "platform/money/Money.h"
#include "platform/printing/Printing.h"

#include <QList>
#include <QPair>
#include <QString>

namespace db { class Database; }

// The receipt of a settled bill: its rows in RecvTemp under the receipt key,
// the summary of its payments, tips, cards, group, contract company and
// remark, the print on the receipt template, and the print counts of the
// bill, the receipt rows and the hand tags. Settlement prints it after its
// commit; the settled-bill window for a reprint. Nothing is locked while the
// receipt prints: the rows and counts are written after it, when it went out.
namespace receipts {

// What the rows stage keeps for the print.
struct ReceiptLines {
    bool found = false;      // the bill has a Bills row
    QString key;             // the receipt key (RecvTemp.UserCode)
    QString userName;        // the bill cashier's name
    QString remark;          // Bills.Remark
    int contractId = 0;
    QString bookingNo;       // the bill's own group booking ("" for an ordinary bill)
    QString priceModeName;   // 标准价, 会员价, 团体价, 套票价 or ""
    QString billCode;        // BillCode of the first line in hand-tag order
    QString billTime;        // RecvTime of that line
    int printNumber = 0;     // the bill's print count after this print
    bool countTags = false;  // the print raises the hand tags' counts too (that option on)
    QList<checkout::RecvTempRow> rows; // in print order
};

// The receipt key: the printing cashier's code for his own bill, else the
// bill cashier's code, "-" and the printing cashier's code.
QString ReceiptKey(const QString& billUser, const QString& printingUser);

// The rows stage, read only: the bill's header, its lines, the lines of other
// subsystems' bills with their discounts, the technicians' tips and the
// company tip, as the receipt will print them, with the print number and the
// hand tags' counts this print will give. `found` false when the bill has no
// row. The printing cashier is CurUserCode / CurUserName.
ReceiptLines ReadReceiptLines(db::Database& db, qint64 billId, int guestCount);

// Counts a print that went out, in one short transaction: raises the bill's
// print count and (with that option on) the counts of the hand tags it
// returned, and replaces the key's receipt rows with the lines, stamped with
// the print number. Run again after a deadlock (the print is not).
void CountReceiptPrint(db::Database& db, qint64 billId, const ReceiptLines& lines);

// The totals of the summary: names with their summed amounts, at most 100
// names; `repeats` counts amounts added to a name already there.
struct SumList {
    QList<QPair<QString, Money>> entries;
    int repeats = 0;
};
void AddSumList(SumList& list, const QString& name, Money amount);

// "抵扣" for a payment method whose PayMentType is not 0, else "收入".
QString GetPayMentType(db::Database& db, const QString& payMentCode);

// A group bill's header: "团体名:<group>  联系人:<guide>  提成:<commission>  收入:<bill less commission>";
// "" when the booking has no row.
QString GetGroupBillText(db::Database& db, const QString& bookingNo, qint64 billId);

// The summary text printed under the lines; sections separated by an empty
// line, entries one a line. `remoteCard` adds the shared-card vouchers.
QString ReceiptSummary(db::Database& db, qint64 billId, const ReceiptLines& lines, bool remoteCard);

// Prints the settled bill's receipt: when report/BillPrint.exe is beside the
// program, asks whether to use it and hands it the bill (no: nothing happens).
// Otherwise prints the receipt template to `target` with `copies` copies,
// with no transaction open, and then counts the print (CountReceiptPrint).
// Only a print that went out is counted (a preview once the cashier closed
// it); a print that fails leaves the rows and counts as they were. Failures
// are told to the cashier, never returned. The group header is the bill's
// own booking, so a reprint shows the group it was settled for.
void PrintBill(db::Database& db, qint64 billId, const report::PrintTarget& target, int guestCount, int copies);

// Makes PrintBill the receipt that settlement prints (checkout::PrintBill).
void RegisterReceipts();

} // namespace receipts
