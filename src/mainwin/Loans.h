#pragma once

#include "commitoutcome/KeptCommits.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

// Guests' cash loans in Loan_Info, booked against the hand tag: a positive
// amount is lent, a negative one handed back. A row is open while its
// Return_ModiTime is null; the tag's open total is the sum of its open rows
// and a return never takes it below zero.
namespace mainwin {

struct LoanFilter {
    bool byTime = false; // "时间" ticked: Loan_ModiTime between from and to
    QString from, to;    // "yyyy-mm-dd hh:mm:ss"
    QString handCode;    // as typed; "" no condition
    enum State { All, Returned, Open } state = All;
    QString lender;      // a user code; "" no condition
};

// The list of the loan window: without the time filter, the rows of the last
// 24 hours of the server's clock and every open row; sorted by
// Return_ModiTime (open rows first).
db::RecordSet QueryLoans(db::Database& conn, const LoanFilter& filter);
// The open rows of one hand tag.
db::RecordSet OpenLoans(db::Database& conn, const QString& handCode);
// Sum of ItemMoney over the rows; the status-bar text "合计金额：100.00元"
// ("合计金额：0" for an empty list).
Money LoanTotal(const db::RecordSet& rows);
QString LoanTotalText(const db::RecordSet& rows);

// The users who may lend: role name containing "收银", by user code.
db::RecordSet Lenders(db::Database& conn);

// Written: the row is in. Declined: the cashier said 否, or an earlier entry
// on the tag still not known stood in its way (told). OutcomeUnknown: the
// commit went unanswered and whether the row is in is not known yet; the
// cashier was told.
enum class LoanOutcome { Written, EmptyHandCode, ZeroAmount, NegativeTotal, Declined, OutcomeUnknown };

// The operation's name in the cashier's message when a commit's outcome is
// not known ("本次借款登记").
inline const QString LoanOperation = QStringLiteral("借款登记");
// An entry as a kept commit names it: the tag, the amount (a return
// negative) and the waiter; another amount on the tag is an entry of its own.
inline const QString LoanKind = QStringLiteral("loan.entry");
CommitParticulars LoanRequest(const QString& handCode, const Money& amount, const QString& waiterCode);

// Enters one row from the window's boxes: the trimmed hand tag, the typed
// amount (its leading number) and the waiter code as typed. Refusals and the
// confirmation go through the message boxes, titled `caption`. A return is
// checked against the tag's open total inside the transaction that writes it,
// with the table locked against other writers, so two workstations' returns
// cannot both pass the check; a return that balances this cashier's open rows
// with the same waiter closes them. The row written is the commit's mark:
// when the commit goes unanswered it is looked up, and when that cannot tell,
// the cashier is told the outcome is not known and the entry is kept
// (KeptCommits): the tag's next entry settles it first, before anything is
// read or asked. A database error reaches the caller with nothing written.
LoanOutcome EnterLoan(db::Database& conn, const QString& handCode, const QString& typedAmount,
                      const QString& waiterCode, const QString& caption);

} // namespace mainwin
