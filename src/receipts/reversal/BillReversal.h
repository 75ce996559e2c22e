#pragma once

// The reversal of a settled bill: what the checks hand on once they have all
// passed, and the one transaction that undoes what settlement wrote.
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/db/RecordSet.h"

#include <QString>
#include <memory>
#include <optional>

namespace db { class Database; }

namespace receipts {

struct ReversalInput {
    qint64 billId = 0;
    db::Row bill;              // the bill's Bills row, read after the checks
                               // (the copy is taken from the row as the
                               // transaction finds it, before deleting it)
    QString reason;            // as typed
    QString repTime;           // the server time, "yyyy-mm-dd hh:mm:ss"
    QString affirmUser;        // who confirmed; "" when no confirmation is set
    QString user;              // the cashier who reverses (CurUserCode)
    bool remoteCardEnabled = false;  // this workstation is in the shared-card network
                                     // (vouchers are released at every workstation)
    bool vouchers = false;     // the bill took shared-card vouchers and the cashier went on
    bool beauty = false;       // the beauty subsystem's tables are present
};

struct ReversalResult {
    bool ok = false;
    QString reason;            // why it failed: the database's reason, or ours
    bool alreadyReversed = false;  // another workstation reversed the bill first
    bool vouchers = false;     // with ok: the bill had taken shared-card vouchers
    // The commit went unanswered and the look-up could not tell whether it
    // went in: neither reversed nor not (reason is the cashier's message).
    bool outcomeUnknown = false;
    // With outcomeUnknown: what the window keeps (KeptCommits, as
    // BillReversalRequest names it) until it is known.
    std::shared_ptr<const CommitOutcomeUnknown> unknown;
};

// The reversal as the cashier knows it, for the message of an unknown outcome.
inline const QString ReversalOperation = QStringLiteral("撤消");
// The reversal of bill `billId` (流水号 `billCode`), as a kept commit names it.
// A bill is reversed once: no other reversal of it is to be told apart.
inline const QString BillReversalKind = QStringLiteral("bill.reversal");
inline CommitParticulars BillReversalRequest(qint64 billId, const QString& billCode)
{
    return {BillReversalKind, ReversalOperation, QString::number(billId),
            QStringLiteral("流水号 ") + billCode, std::nullopt, {}};
}

// The reasons of a refused reversal.
extern const QString BillGoneReason;            // another workstation reversed it first
extern const QString ReceivableCollectedReason; // its contract receivable was collected meanwhile
extern const QString HotelPostingReason;        // the hotel took no offsetting charge

// Reverses the bill in one transaction; on any failure everything is rolled
// back and the result says why. Opens no window. A commit whose answer was
// lost is looked up by the bill's reversed copy (Cancel_Bills with this
// reversal's moment and cashier): found, the bill is reversed as any; when
// the look-up cannot tell, the result says the outcome is not known.
ReversalResult ReverseBill(db::Database& db, const ReversalInput& input);

} // namespace receipts
