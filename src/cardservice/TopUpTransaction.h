#pragma once

#include "cardservice/TopUpValidation.h"
#include "commitoutcome/KeptCommits.h"

#include <QString>
#include <stdexcept>

namespace db { class Database; }

// The top-up's writes, all in one transaction on the given connection: the
// paying card's debit, the credit of the card, the template's items, the
// arrears, the operation record (Card_ACList, its ID read back from its own
// insert, then written into the ledger rows' SourceID), the payment lines with their supervisors, the mobile payment
// lines and the claim of the mobile orders, the payment list and the
// card-face request.
//
// What another workstation may change meanwhile is taken by conditional
// updates whose row count is checked: the paying card only while it can pay
// (RemainNum − LockMoney ≥ R), the credited card only while it is issued,
// not lost and owes no open arrears, each mobile order only while it is
// free. Ledger balances are read back inside the transaction (after the
// update; before = after − gain), item logs carry running counts. Any
// failure rolls everything back and shows "充值不成功，原因：" with the
// reason (critical icon, the caption as title). After a success the caller
// clears the window, shows "充值成功" and prints the receipt.
namespace cardservice {

struct TopUpResult {
    bool done = false;
    qint64 recordId = 0;    // the new Card_ACList ID
    QString payMentList;    // "现金(300)、微信(100)"
    QString receiptText;    // the receipt's BG text
    QString reason;         // why it failed ("" on success)
    // The commit went unanswered and the record could not be looked up: the
    // top-up may be written or not (reason holds the message shown).
    bool outcomeUnknown = false;
};

inline const QString TopUpOperation = QStringLiteral("充值");
inline const QString TopUpKind = QStringLiteral("card.topup"); // its kept commits' kind
// A top-up as a kept commit names it: the card credited, the money credited
// (the template's price, or the amount typed) and the template or the gift.
CommitParticulars TopUpRequest(const QString& creditedCardNo, Money amount, const QString& detail);
// The top-up the window's press asks for.
CommitParticulars TopUpRequest(const TopUpWindowState& w);

// A condition of the top-up that no longer holds inside the transaction
// (another workstation came first); its reason is the cashier's message.
class TopUpConflict : public std::runtime_error {
public:
    explicit TopUpConflict(const QString& reason) : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// The reasons of the conflicts.
extern const QString PayingCardShortReason;   // the paying card can no longer pay R
extern const QString CreditedCardGoneReason;  // lost, not issued or owing arrears by now
extern const QString MobileOrderTakenReason;  // a mobile order claimed by another cashier
extern const QString CardItemGoneReason;      // a card item to merge into has gone

// "充值不成功，原因：" + reason.
QString TopUpFailureText(const QString& reason);

// Writes the top-up of `v` (as ValidateTopUp gave it). Shows the failure
// message itself (title `caption`); shows nothing on success. A commit whose
// answer was lost is looked up by the record's ID (commitoutcome/CommitOutcome.h):
// found, the top-up is done; not known, CommitUnknownText is shown and the
// commit kept as v.request (KeptCommits) with its receipt's record, which
// the window asks about before it tops that card up again.
TopUpResult RunTopUp(db::Database& db, const TopUpValues& v, const QString& caption = QStringLiteral("贵宾卡充值"));

} // namespace cardservice
