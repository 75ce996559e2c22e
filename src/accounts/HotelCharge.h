#pragma once

#include <QString>

namespace db { class Database; }

// What the cashier station checks of the hotel system before it charges a
// bill to a hotel guest account (and before a reversal posts the charge
// back). The hotel system is another program sharing the database; these
// read its tables.

// The hotel's charge item "QVRGZ" when the hotel has it as a charge item
// (DCType 0); "" otherwise.
QString HMSChargeItemCode(db::Database& db);

// Whether the guest account may take a charge now. False after its message
// ("检查客单": no such account, or not normally checked in; "日结检查": the
// hotel's day end is overdue or running).
bool HMSCheckAccount(db::Database& db, qint64 acId);

// Whether the hotel's business day is open for charges; false after its
// message (title "日结检查").
bool HMSCheckDayEnd(db::Database& db);

// The day-end boundary of the hotel's business date, "yyyy-mm-dd hh:mm:ss",
// with the grace minutes added when `addGrace`. Creates the hotel's default
// day-end setting (06:00:00, next day, 30 minutes) when it has none.
QString HMSDayEndTime(db::Database& db, bool addGrace);

// The hotel's business date "yyyy-mm-dd": its earliest system date; when it
// has none, today's server date, which is then recorded as its first.
QString HMSSystemDate(db::Database& db);
