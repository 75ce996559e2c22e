#pragma once

// Refunding deposits of a hand tag: the checks of the refund window's
// confirmation, the spreading of the refund over the tag's open deposits and
// the one transaction that records it.
//
// The refund is spread over the open deposits newest first, each giving at
// most what it holds open, and each deposit drawn on gets its own negative
// payment lines for exactly its part. So every deposit's lines keep summing
// to its open amount, which the checkout's locked lines, settlement and
// reversal count on.
#include "handtags/Deposits.h"

#include <functional>
#include <optional>

namespace handtags {

struct RefundForm {
    QString typedTag;      // Text1
    QString amountText;    // Text2, negative
    bool split = false;    // Check1
    QString payMentCode;   // the chosen entry's code; "" when none is chosen
    QString methodText;    // the chosen entry's text
    QString cashier;       // CurUserCode
    QString computerName;  // owner of the split rows
};

struct RefundPlan {
    QString handCode;
    Money amount;              // negative
    bool split = false;
    QString payMentCode;       // one method
    QString cashier;
    QString computerName;
    QVector<OpenDeposit> seen; // the tag's open deposits, newest first
};

struct RefundCheck {
    std::optional<RefundPlan> plan;
    QString storedTag;
    bool focusAmount = false;  // the amount box takes the focus
    // The refund as a kept commit names it, once the form gave it an amount.
    CommitParticulars request;
};

// The confirmation's checks and questions (caption "押金退款"); `checkData`
// is the split control's CheckData (unset counts as disagreeing). A refund
// of the tag told as not known is settled first, before anything is read
// (KeptCommits::mayRun), as a taking's is.
RefundCheck CheckDepositRefund(db::Database& db, const RefundForm& form, const std::function<bool()>& checkData);

// One negative payment line of the refund under one deposit.
struct RefundPiece {
    qint64 depositId = 0;
    MethodAmount line;
};
// Spreads a refund over open deposits (newest first). Each deposit gives
// min(its open amount, what is left of the refund). Each method's home
// amount is laid over those parts in the order of the methods, newest
// deposit first; its own-currency amount follows in proportion, the last
// piece taking the rest. The pieces of a deposit sum (home currency) to
// exactly its part; a method's pieces sum to exactly its amounts. `methods`
// carry the refund's signs (negative). DepositFailure when the deposits
// hold less than the refund.
QVector<RefundPiece> SpreadRefund(const QVector<OpenDeposit>& newestFirst, const QVector<MethodAmount>& methods);

// The transaction at `time`. Shows nothing; a failure rolls back and gives
// its reason. depositId is the newest deposit drawn on, touched every one
// drawn on, newest first.
DepositWriteResult WriteDepositRefund(db::Database& db, const RefundPlan& plan, const QString& time);

} // namespace handtags
