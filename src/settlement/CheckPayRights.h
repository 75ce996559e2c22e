#pragma once

#include "settlement/SettleChecks.h"

#include <functional>

namespace settlement {

// The payment methods of one payment that need a supervisor: with a split
// the methods of the cashier's split lines (on this workstation) that
// receive money, otherwise the one method chosen; each whose role list
// leaves the cashier out. One supervisor already asked covers every later
// method his role may take. Tells the cashier through `say` and asks the
// supervisor through `affirm` (frmAffirm: the confirming user's code, or ""
// when closed), leaving the answer in AffirmUserCode. Fills `authList` with
// (PayMentCode, AuthUser); false when refused or the dialog was closed.
struct PayRightsOf {
    bool split = false;
    QString cashier;
    QString computerName; // the split's workstation
    QString payMentCode;  // the one method, without a split
};
bool AuthorisePayMethods(db::Database& db, const PayRightsOf& payment, const std::function<void(const QString&)>& say,
                         const std::function<QString()>& affirm, QList<QPair<QString, QString>>& authList);

// Every payment method used whose role list leaves the cashier out needs a
// supervisor; one supervisor already asked in this settlement covers every
// later method his role may take. Fills authPayList; false when refused or
// the supervisor dialog was closed. The role check runs on the shared
// connection (CheckUserRole).
bool CheckPayRights(db::Database& db, const SettleRequest& request, const CheckContext& context, SettleChecked& out);

// The automatic room status to set after the commit: roomStatusTypeID and
// roomStatusEndTime. Never refuses.
void ReadRoomStatusType(db::Database& db, SettleChecked& out);

} // namespace settlement
