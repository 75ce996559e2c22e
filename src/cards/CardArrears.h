#pragma once

// Collecting a VIP card's arrears: the open debts of a card (Card_AC_QianKuan
// rows without RecvTime) taken in one payment method or split over several
// (Recv_Temp_MultiPC), recorded in the card ledger and in the money received
// outside bills, all in one transaction. Opens no window.
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QString>
#include <QVector>
#include <stdexcept>

namespace db { class Database; }

namespace cards {

// The debts of a card still open when they were read, by identity.
struct OpenDebts {
    QVector<qint64> ids;
    Money sum;
    bool isEmpty() const { return ids.isEmpty(); }
};

// The card's open debts, oldest first; the card number is bound as typed.
OpenDebts ReadOpenDebts(db::Database& db, const QString& cardNo);

// A collection the cashier asked for: exactly `debts` (as read) is taken.
struct ArrearsCollection {
    QString cardNo;
    QString cardTypeName;  // the type's name, "" when the type is not on file
    OpenDebts debts;
    bool split = false;    // over the cashier's Recv_Temp_MultiPC rows
    QString payMentCode;   // the one method when not split
    QString userCode;
    QString computerName;  // the split's workstation
    QString time;          // "yyyy-mm-dd hh:mm:ss", stamped on every row
};

struct CollectedArrears {
    qint64 ledgerId = 0;
    QString remark;        // "收款说明：" and each method with its amount
};

// A collection refused before anything stays written; what() / reason() is
// the text shown after "操作不成功，原因：".
class ArrearsRefused : public std::runtime_error {
public:
    explicit ArrearsRefused(const QString& reason) : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// One split line as summed per payment method, in the order first entered.
struct SplitPart {
    QString payMentCode;
    Money recv;      // in the method's currency
    Money exchange;  // in home currency
};
// The cashier's split on this workstation, per method, lines of 0 left out.
QVector<SplitPart> ReadSplit(db::Database& db, const QString& userCode, const QString& computerName);

// Writes the collection in one transaction: the ledger row "收取欠款" with
// the whole arrears, one Other_RecvList row "贵宾卡收取欠款" per method used,
// and closes the summed debts (only those). Refuses (ArrearsRefused, nothing
// written) when there is nothing to collect, no method was chosen, the split
// does not cover the arrears exactly in home currency, or a summed debt was
// collected or changed meanwhile. Database failures throw db::DbError after
// the rollback. A commit whose answer was lost is looked up by the record's
// ID (commitoutcome/CommitOutcome.h): found, the collection is returned as done; not
// known, CommitOutcomeUnknown, which the window tells and keeps
// (ArrearsRequest); that card's next collection is refused while it is not
// known (KeptCommits::mayRun).
inline const QString ArrearsOperation = QStringLiteral("收取欠款");
inline const QString ArrearsKind = QStringLiteral("card.arrears"); // its kept commits' kind
// A collection as a kept commit names it: the card and the arrears taken.
inline CommitParticulars ArrearsRequest(const QString& cardNo, Money amount)
{
    return {ArrearsKind, ArrearsOperation, cardNo, QStringLiteral("卡号 ") + cardNo, amount, {}};
}
CollectedArrears CollectArrears(db::Database& db, const ArrearsCollection& c);

// The receipt of a collection: its ledger row (card, type, amount, cashier,
// time) with the remark naming the methods, for the template below.
inline const QString ArrearsReceiptFile = QStringLiteral("Card_ACList.html");
report::ReportData ArrearsReceipt(db::Database& db, const CollectedArrears& done);
// Prints it (titled `caption`); a failure is told with ReportPrintFailedText
// and the reason. False when nothing was printed.
bool PrintArrearsReceipt(db::Database& db, const CollectedArrears& done, const QString& caption);

} // namespace cards
