#pragma once

#include <QDate>
#include <QString>

namespace db { class Database; }

// The hotel management system's stand-in: a few rooms and guest accounts, the
// room-charge item "QVRGZ" and the hotel's business date with its day end, so
// that every check the cashier station makes of the hotel can pass or refuse.
// The hotel's own tables come from the base schema (--with hotel).
namespace venue {

// The demo guest accounts (HM_Accounts.AcID), all of AcType 1 but the group's:
inline constexpr int DemoHotelGuest = 1001;       // room 8201, 刘建国, in normal stay
inline constexpr int DemoHotelNameless = 1002;    // room 8202, no name, in normal stay
inline constexpr int DemoHotelCheckedOut = 1003;  // room 8205, 赵强, checked out ("O")
inline constexpr int DemoHotelGroup = 1010;       // the tour group's own account (AcType 2, no room)
inline constexpr int DemoHotelGroupGuest = 1011;  // room 8203, 王芳, charged to the group's account

// Why the demo hotel cannot be added ("" when it can): it needs the hotel's
// tables and is added once only.
QString demoHotelRefusal(db::Database& db);

// Adds the rooms 8201, 8202, 8203, 8205 and 8206 (empty), the accounts above,
// the charge item "QVRGZ", the day-end setting (06:00:00 on the next day, 30
// minutes' grace) and today's server date as the business date. One
// transaction; throws db::DbError.
void addDemoHotel(db::Database& db);

// The hotel's day end, step by step as the hotel runs it: it locks the
// business date (charges are refused meanwhile), moves it on one day and
// unlocks.
enum class HotelDayEndStep { Lock, MoveOn, Unlock };

// Why the step cannot be taken now ("" when it can): no hotel, no business
// date, locking twice, moving on or unlocking without the lock.
QString hotelDayEndRefusal(db::Database& db, HotelDayEndStep step);
// Takes the step; returns the business date "yyyy-mm-dd" after it. Throws
// db::DbError.
QString hotelDayEnd(db::Database& db, HotelDayEndStep step);

// Why the business date cannot be set ("" when it can): no hotel, or its day
// end is running.
QString hotelDateRefusal(db::Database& db);
// Makes `date` the hotel's only business date (a date long past leaves the
// day end overdue). Throws db::DbError.
void setHotelBusinessDate(db::Database& db, const QDate& date);

} // namespace venue
