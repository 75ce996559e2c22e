#pragma once

#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

// Posts one charge line into the hotel system's HM_AC_Bills for the guest
// account `acId` and returns the new line's ID; 0, writing nothing, when the
// hotel has no such account. The line goes on the account's parent account
// when it has one (ParentID above 0), with the account itself as Child_AcID;
// otherwise on the account itself with no Child_AcID (null). It is dated
// with the hotel's business date (HMSSystemDate). Neither the amount's sign
// nor the item code is checked: a reversal posts the negated amount as a
// line of its own. A database error reaches the caller (the settlement
// posts inside its transaction).
qint64 HMSPostCharge(db::Database& db, qint64 acId, const QString& itemCode, Money amount, const QString& time,
                     const QString& remark);
