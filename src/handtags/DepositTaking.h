#pragma once

// Taking a deposit on a hand tag: the checks of the taking window's
// confirmation, in their order, and the one transaction that records it.
// A tag with an open deposit gets the amount added to its newest open
// deposit; a second deposit is never opened beside an open one. Two
// takings on one tag at once both stand: the second adds to the deposit as
// the first left it.
#include "handtags/Deposits.h"

#include <QList>
#include <QPair>
#include <functional>
#include <optional>

namespace handtags {

// What the window holds when the cashier confirms.
struct TakingForm {
    QString typedTag;      // Text1
    QString amountText;    // Text2
    bool split = false;    // Check1
    QString payMentCode;   // the chosen entry's code; "" when none is chosen
    QString methodText;    // the chosen entry's text
    QString cashier;       // CurUserCode
    QString computerName;  // owner of the split rows
};

// The dialogs a check may open. Unset: as if the cashier closed them.
struct TakingDialogs {
    std::function<bool()> checkData;  // the split control's CheckData
    std::function<QString()> affirm;  // frmAffirm: the supervisor, "" when closed
};

// A confirmed taking, ready to be written.
struct TakingPlan {
    QString handCode;          // as HandKeys stores it
    Money amount;
    bool split = false;
    QString payMentCode;       // one method
    QString cashier;
    QString computerName;
    QVector<OpenDeposit> seen; // the tag's open deposits as the checks read them, newest first
    QList<QPair<QString, QString>> approvals; // (PayMentCode, approving user)
};

struct TakingCheck {
    std::optional<TakingPlan> plan; // empty: refused, its message shown
    QString storedTag;              // the tag as stored, once found
    // The taking as a kept commit names it, once the form gave it an amount.
    CommitParticulars request;
    enum Focus { NoFocus, TagBox, AmountBox } focus = NoFocus;
};

// The confirmation's checks and questions, from the empty tag to the
// approval of restricted methods; every message goes through the message
// boxes with the caption "登记押金". A taking of the tag told as not known is
// settled first, before anything is read (KeptCommits::mayRun): while it is
// still not known nothing runs, and one just like it found in is asked about.
TakingCheck CheckDepositTaking(db::Database& db, const TakingForm& form, const TakingDialogs& dialogs);

// The transaction: the deposit created or joined, one payment line and one
// Other_RecvList row per method (AuthUser on this taking's rows of an
// approved method), at `time`. Shows nothing; a failure rolls everything
// back and gives its reason.
DepositWriteResult WriteDepositTaking(db::Database& db, const TakingPlan& plan, const QString& time);

} // namespace handtags
