#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// Split payment only: each tip's split adds up to what the mobile money that
// pays tips leaves of it (MobileTipMoney, technicians first, in code order),
// the card-paid part of the technicians' tips matches the card-paid tip, and
// no payment method carries more tips than was taken in it. False when
// refused.
bool CheckTips(db::Database& db, const SettleRequest& request);

// Split payment: what each technician's tip on the till leaves after its
// card-paid splits, in code order; what the mobile money that pays tips and
// the other splits pay.
QList<OwedTip> SplitTipsOwed(db::Database& db, const SettleRequest& request);

} // namespace settlement
