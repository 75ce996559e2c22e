#pragma once

#include "settlement/SettleChecks.h"

namespace settlement {

// The charge to a contract company and to a hotel guest account: the
// settings' payment methods exist, the contract period has begun and not
// ended (by the workstation's date), the amounts fit the choice in the
// window, and the hotel account can be charged now. Fills the contract and
// hotel amounts and codes of `out`; false when refused.
bool CheckCharges(db::Database& db, const SettleRequest& request, SettleChecked& out);

// What the bill pays with `payMentCode`: its split lines' home total in
// split mode, else the window's own method's amount when that is the method
// (letter case ignored).
Money ChargeAmount(db::Database& db, const SettleRequest& request, Money methodPayMoney, const QString& payMentCode);

} // namespace settlement
