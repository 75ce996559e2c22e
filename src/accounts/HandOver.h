#pragma once

// What the on-account pickers hand back to the window that opened them: set
// before the picker closes, read by the caller afterwards.
#include <QString>

namespace accounts {

// The contract company chosen in the contract picker; 0 and "" when none.
extern qint64 SelContractID;
extern QString SelContractName;

// The hotel guest account chosen in the in-house guest picker (0: none), and
// the room-charge authorisation being edited (0: a new one).
extern qint64 HMSAcID;
extern qint64 HMSBindID;

} // namespace accounts
