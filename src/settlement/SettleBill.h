#pragma once

#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "mainwin/CheckoutHandOff.h"
#include "settlement/SettleRequest.h"

#include <QString>
#include <memory>

namespace db { class Database; }

namespace settlement {

// What one press of "结帐确认(F8)" came to.
struct SettleResult {
    bool settled = false; // committed
    qint64 billId = 0;    // PayBillID
    QString billCode;     // PayBillCode
    QString payTime;      // PayTime, the server's "yyyy-mm-dd hh:mm:ss"
    QString workDate;     // PayWorkDate
    PayResult lastPay;    // the summary for the main window (also left in LastPay)
    QString reason;       // why it failed, as shown after "原因："
    // The commit went unanswered and the bill could not be looked up: it may
    // be settled or not (reason holds the message the cashier was shown).
    bool outcomeUnknown = false;
    // With outcomeUnknown: what the window keeps (KeptCommits, as
    // SettlementRequest names it), with the result noted before the commit.
    std::shared_ptr<const CommitOutcomeUnknown> unknown;
};

// The settlement's writes, after the checks have passed: fixes the
// settlement time and business date, then writes in one transaction, in
// this order, the Bills row, its payment lines, the deposits and tips,
// each line's settled order line with what it closes
// (held order lines, time periods, other subsystems' orders, group tag,
// loans, pre-authorised cards, beauty-salon orders, the hand tag's return),
// deletes the working bill, books the VIP cards, completes the bill's
// summary lists, takes the vouchers, mobile payments and coupons, records
// the contract receivable, posts the hotel charge, asks the visual-card
// program to print the card and, last, takes the bill code and writes it
// into the rows that carry it.
//
// Any failure up to and including the commit rolls everything back, empties
// LastPay and tells the cashier "可能由于网络或系统出错，结帐未成功。原因："
// with the reason; the working bill stays as it was, so the same request can
// be settled again. Order lines, other subsystems' orders, deposits and
// entered tips that another workstation released, settled or changed
// meanwhile are such a failure, and so are vouchers, mobile payments and
// coupons taken meanwhile, cards that no longer hold what they pay and a
// hotel posting that gives no charge line. On success LastPay holds the bill's summary.
//
// A commit whose answer was lost with the connection is looked up by the
// bill's ID once the connection is back (commitoutcome/CommitOutcome.h): a bill found
// is a settlement like any other; one not found fails as above. When the
// look-up cannot be made, LastPay is emptied and the working bill left as it
// is; the result carries what the window keeps until it is known, and the
// caller keeps it (KeptCommits::keep) before it tells the cashier.
//
// In the default numbering the code is taken last, so that the numbering's
// lock, held to the commit, serialises the workstations as briefly as it
// can, and a rolled-back bill's code is handed out again; with "收银"/
// "结帐单流水号模式" at 1 the code is taken before the transaction, stays used
// and the next try gets the next code. A request without lines does nothing.
SettleResult SettleBill(db::Database& db, const SettleRequest& request);

// What identifies a working bill for a settlement told as not known: its
// lines (OrderTemp.OrderID), in any order.
QString WorkingBillSubject(QList<qint64> orderIds);

// A settlement as a kept commit names it: the working bill's lines (the
// subject), the amount received, and the hand tags the cashier reads. A
// settlement found in leaves none of its lines to settle again.
CommitParticulars SettlementRequest(const QList<qint64>& orderIds, Money recvMoney, const QStringList& handCodes);
inline const QString SettleKind = QStringLiteral("settlement.bill");

// LastPay set as a settlement sets it: a settlement found in later.
void SetLastPay(const PayResult& last);

// The settlement as named in the message of an unknown outcome.
extern const QString SettleOperation;

// The message of a failed settlement.
QString SettleFailureText(const QString& reason);

} // namespace settlement
