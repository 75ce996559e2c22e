#pragma once

// The reversal of a settled bill: what the checks hand on once they have all
// passed, and the one transaction that undoes what settlement wrote.
#include "platform/db/RecordSet.h"

#include <QString>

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
};

// The reasons of a refused reversal.
extern const QString BillGoneReason;            // another workstation reversed it first
extern const QString ReceivableCollectedReason; // its contract receivable was collected meanwhile
extern const QString HotelPostingReason;        // the hotel took no offsetting charge

// Reverses the bill in one transaction; on any failure everything is rolled
// back and the result says why. Opens no window.
ReversalResult ReverseBill(db::Database& db, const ReversalInput& input);

} // namespace receipts
