#pragma once

// The steps of one reversal, each in the file named for what it restores,
// run by ReverseBill inside its transaction. Internal to the reversal.

#include "platform/db/RecordSet.h"
#include "receipts/reversal/BillReversal.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

namespace db { class Database; }

namespace receipts {

// A reversal that must not go on: rolled back with this reason.
class ReversalRefused : public std::runtime_error {
public:
    explicit ReversalRefused(const QString& reason, bool gone = false)
        : std::runtime_error(reason.toStdString()), reason_(reason), gone_(gone) {}
    const QString& reason() const { return reason_; }
    bool billGone() const { return gone_; }

private:
    QString reason_;
    bool gone_;
};

// The state of one reversal.
struct Reversal {
    Reversal(db::Database& d, const ReversalInput& i) : db(d), in(i) {}
    db::Database& db;
    const ReversalInput& in;
    db::Row bill;        // the Bills row as it stood when the reversal took it
    QString billCode;
    QString settledAt;   // Bills.RecvTime, "yyyy-mm-dd hh:mm:ss"
    QString settledBy;   // Bills.RecvUser
    db::RecordSet lines; // the bill's Orders rows
    QStringList handCodes; // the distinct hand tags of those lines
};

// Takes the Bills row (the bill gone meanwhile refuses) and copies it.
void TakeBill(Reversal& r);
// Orders copied, deleted and handed back to the order stations as pending.
void ReturnOrderLines(Reversal& r);
// The bill's payment lines, time periods, tips and other income.
void DeleteBillRecords(Reversal& r);
// Card balances and card items restored, each with its negating ledger row.
void RestoreCards(Reversal& r);
void RestoreCardItems(Reversal& r);
// Vouchers, mobile payments, group tags, deposits, tags, messages,
// pre-authorisations.
void ReleaseTakenRecords(Reversal& r);
void ReopenGroupTags(Reversal& r);
void ReopenDeposits(Reversal& r);
void ReopenHandTags(Reversal& r);
// The contract receivable (only uncollected) and the hotel charge.
void UndoAccountCharges(Reversal& r);

// Text bound as itself: an empty or missing text is stored as '', never null.
inline QVariant text(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }
// A date-time column as "yyyy-mm-dd hh:mm:ss", null when empty.
QVariant timeOrNull(const db::Row& row, const QString& column);

} // namespace receipts
