#pragma once

#include <QDateTime>
#include <QString>

namespace db { class Database; }

// The business day and the bill codes.
//
// The business day runs from "WorkTime"/"WorkStart" (default 08:00:00) to
// "WorkTime"/"WorkEnd" (default 07:59:59). When WorkEnd's time of day is not
// later than WorkStart's, the day crosses midnight and a moment belongs to
// the business day that began most recently: a moment before WorkStart's
// time of day belongs to the previous date. With the defaults 07:59:59 is
// still the previous date's business day and 08:00:00 starts the new one.
// When WorkEnd is later than WorkStart, every moment belongs to its own
// calendar date. GetWorkDate and GetWorkTimeRange follow this one rule, so
// the present moment always lies in the range whose date GetWorkDate gives.
// A setting that is not a time of day counts as its default.

// The first code after the two-character rule, as last read by GetNewBillCode.
extern QString TickStartCode;

// The business date "yyyy-mm-dd" of a moment. Never fails: when the settings
// cannot be read, the values last read (WorkDayStart/WorkDayEnd) decide.
QString GetWorkDate(const QDateTime& moment);
// The same for a moment "yyyy-mm-dd hh:mm:ss"; "" when the text is no moment.
QString GetWorkDate(const QString& moment);
// The same with the settings read on a given connection (another
// workstation's, or a thread's own); a database error reaches the caller.
QString GetWorkDate(db::Database& conn, const QString& moment);

// The start and end "yyyy-mm-dd hh:mm:ss" of the business day under way at
// the server's present time. A database error reaches the caller.
void GetWorkTimeRange(QString& start, QString& end);
// The same at a given moment.
void GetWorkTimeRangeAt(const QDateTime& moment, QString& start, QString& end);

// The code for the next bill, recorded at once in "BillCode"/"BillCode" and
// "BillCode"/"BillDate". Numbering is continuous, or restarts each business
// day when "Ticket"/"TickSele" is 1; the first code is "Ticket"/"TickCode"
// ("000001" when that has two characters or fewer). With "收银"/
// "结帐单流水号模式" at 1 a code is never handed out twice, reversed bills
// included.
//
// The numbering is allocated under a lock on the row of "Ticket"/"TickSele"
// (created at start-up by LoadSystemSet), so two workstations never read the
// same state. Call it inside the transaction that
// writes the bill: the lock then lasts until that transaction ends, and the
// next workstation sees the bill. (Called outside a transaction it still
// never hands out the same code twice while codes are never reused; with
// reuse allowed the last bill decides, so a bill not yet written cannot be
// seen.) A code allocated in a transaction that rolls back was never printed
// and is free again. A database error reaches the caller.
QString GetNewBillCode();
// The same on a given connection (another workstation's, in tests).
QString GetNewBillCode(db::Database& conn);
// The code for a bill already written, without its code, in the caller's
// transaction (its BillID `ownBillId`), so that the numbering's lock is held
// only from here to the commit. That bill is not the last one, and no code
// another bill holds is handed out: bills written before their codes are
// taken may get their codes in another order than their BillIDs.
QString GetNewBillCode(db::Database& conn, qint64 ownBillId);
