#pragma once

#include "mainwin/WorkingBill.h"

#include <QString>

namespace mainwin {

// What one selection did, for the window that ran it.
struct SelectOutcome {
    bool refused = false;   // another cashier holds the tag: nothing selected
    bool priced = true;     // false: a pricing step failed (its message shown)
};

// Takes one hand tag into the cashier's (CurUserCode) working bill on the
// shared connection: the hold check against other cashiers (a hold older
// than 10 minute marks may be released after a question whose default is
// No; the tag is then entered again to be taken), the guest's open message,
// the tag's pending lines (an empty query: all of them) merged and held,
// beauty-salon and other-subsystem orders, entrance tickets, overtime, the
// repricing with the tag, the loan warning, the time-charge warning and,
// with `followBoss`, the tags a BOSS tag pays for (or the BOSS tag this tag
// belongs to). `caption` titles the questions that use the window's caption.
//
// Lines are marked held only while still free (a line another cashier took
// meanwhile stays with them). The merge stores its lines before the pricing
// runs: when a pricing step fails its reason is shown and the working bill
// counts as unpriced (WorkingBillPriced false) until a later repricing
// succeeds, so checkout can refuse it. A database error of the other steps
// reaches the caller with the bill unpriced likewise.
SelectOutcome SelectOrders(const QString& handCode, const PendingQuery& query, bool followBoss,
                           const QString& caption);

// The working bill repriced with `handCode` ("" for none): false, with the
// reason shown, when the repricing failed. Sets WorkingBillPriced.
bool RepriceWorkingBill(const QString& handCode);

} // namespace mainwin
