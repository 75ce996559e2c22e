#pragma once

// The checks before a settled bill is reversed, run when the cashier confirms
// the reason: row, cashier, age, reason, the questions about shared-card
// vouchers and a hotel charge, the supervisor's confirmation, the final
// question, then the bill against the database (still there, tips of other
// cashiers, a collected receivable, the hotel account). The first check that
// refuses ends the press with its message; nothing is written (a missing
// setting is created with its default, as settings always are).
#include "receipts/reversal/BillReversal.h"

#include <QString>
#include <functional>
#include <optional>

namespace db { class Database; }

namespace receipts {

// What a press takes: the bill's row as it was when the reason panel opened,
// the reason as typed, and who is at the station.
struct ReversalRequest {
    QString id;          // "ID": the bill's identifier as text; "" = no bill
    QString recvUser;    // "收款人"
    QString recvTime;    // "收款时间", "yyyy-mm-dd hh:mm:ss"
    QString billCode;    // "流水号"
    QString hmsAcId;     // "HMS_AcID" as text
    QString reason;      // the reason box, not trimmed
    QString user;        // CurUserCode
    QString userName;    // CurUserName
    bool remoteCardEnabled = false;  // RemoteCardEnabled is -1
};

struct ReversalHooks {
    // frmAffirm shown modally; returns AffirmUserCode ("" when closed).
    // Unset: nobody can confirm, as if the dialog was closed.
    std::function<QString()> affirm;
};

// Every check in its order; the values the reversal takes when all passed,
// nullopt when one refused (its message shown), the cashier said No, the
// confirmation was cancelled or there was no bill. A database error during
// the checks is shown with its reason and refuses. AffirmUserCode is
// cleared at the confirmation and left with the confirming user.
std::optional<ReversalInput> CheckBeforeReversal(db::Database& db, const ReversalRequest& request,
                                                 const ReversalHooks& hooks = {});

// A bill reversed already (its reversed copy is in Cancel_Bills): refused
// before anything is asked, in these words.
bool BillAlreadyReversed(db::Database& db, qint64 billId);
inline const QString BillAlreadyReversedText = QStringLiteral("该单已经撤消，不可以重复撤消操作！");

// Calendar minutes from `from` to `to` (both "yyyy-mm-dd hh:mm:ss"), each cut
// to the minute; seconds do not count.
qint64 CalendarMinutes(const QString& from, const QString& to);

} // namespace receipts
