#pragma once

#include "commitoutcome/KeptCommits.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QString>
#include <optional>

namespace db { class Database; }

// Tips recorded against a hand tag and a technician before checkout
// (XiaoFei_Temp). A tip is open while its BillID is Null or 0 and it has no
// CancelTime; a checkout counts only open tips. Rows are never deleted.
namespace checkout {

// The widths of the boxes, as the table stores them.
inline constexpr int TipCodeWidth = 20;
inline constexpr int TipRemarkWidth = 30;

struct EnteredTipFilter {
    bool byTime = false; // "时间" ticked: recorded from `from` to `to`, both included
    QString from, to;    // "yyyy-mm-dd hh:mm:ss"
    QString handCode;    // "" no condition
    QString empCode;     // "" no condition
    enum State { All, Settled, Unsettled } state = All;
};

// The window's list, in recording order. Without the time box: the tips of
// the last 24 hours of the server's clock and every open tip. "未收" keeps
// cancelled tips. Typed filters are bound values.
db::RecordSet QueryEnteredTips(db::Database& conn, const EnteredTipFilter& filter);
// The footer of "金额": the listed tips that are not cancelled.
Money EnteredTipsTotal(const db::RecordSet& rows);
// "结帐" (settled), "撤消" (cancelled) or "" (open).
QString EnteredTipStatus(const db::Row& row);

// The box a refusal puts the focus on.
enum class TipBox { None, HandCode, EmpCode, Amount, Remark };

struct TipEntryOutcome {
    bool written = false;
    TipBox focus = TipBox::None;
    QString handCode, empCode; // as stored (codes trimmed)
};

// The operations as the cashier knows them, for the message of an unknown outcome.
inline const QString TipEntryOperation = QStringLiteral("录入小费");
inline const QString TipCancelOperation = QStringLiteral("撤消小费");
// An entry and a cancel as a kept commit names them: an entry by its tag and
// technician and its amount (another amount for them is an entry of its
// own), a cancel by the tip's ID.
inline const QString TipEntryKind = QStringLiteral("tip.entry");
inline const QString TipCancelKind = QStringLiteral("tip.cancel");
CommitParticulars TipEntryRequest(const QString& handCode, const QString& empCode, const Money& amount);
CommitParticulars TipCancelRequest(qint64 id);

// "保 存": the checks in their order, each refusing with its message (titled
// `caption`) and writing nothing, then the cashier's confirmation, then one
// row recorded by `userCode` at the server's time, and "录入小费成功！".
// A database error reaches the caller. A commit whose answer was lost is
// looked up by the tip's row; when the look-up cannot tell, the cashier is
// told the outcome is not known and the tip is kept (KeptCommits): the next
// entry for the tag and technician settles it first, before anything is read.
TipEntryOutcome EnterTip(db::Database& conn, const QString& handCode, const QString& empCode,
                         const QString& amountText, const QString& remark, const QString& userCode,
                         const QString& caption);

// The tip a technician's job kind proposes; nullopt when the code is blank,
// holds a quote, or the job kind proposes nothing above 0.
std::optional<Money> ProposedTip(db::Database& conn, const QString& empCode);

enum class TipCancel {
    NoRow, Declined, Cancelled, Gone, Settled, AlreadyCancelled,
    Unknown, // the commit went unanswered and could not be looked up (told)
};

// The "撤消" button of a row: after the cashier's confirmation, one
// conditional update cancels the tip only while it is still neither settled
// nor cancelled, so a tip settled by another workstation meanwhile stays
// settled; when the update touched no row the cashier is told why. The
// caller reads the list again unless the result is NoRow, Declined or
// Unknown. A commit whose answer was lost is looked up by the cancel's
// moment and cashier; one the look-up cannot tell is kept (KeptCommits) and
// settled before the same tip is cancelled again. Declined also when a kept
// cancel of the tip stood in the way (told).
TipCancel CancelEnteredTip(db::Database& conn, const QString& idText, const QString& userCode,
                           const QString& caption);

} // namespace checkout
