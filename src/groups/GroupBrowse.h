#pragma once

// The booking browser's reads: the bookings due around now, a booking's card,
// its agreed prices, its tags and one item's prices by clock count. Nothing
// here writes. Booking numbers and items are bound.
#include "platform/db/RecordSet.h"

#include <QPair>
#include <QString>
#include <QVector>
#include <optional>

namespace db { class Database; }

namespace groups {

// A line of the booking list: key "'" + number + "'" and the booking's text
// (GroupBookingText).
struct BookingListLine {
    QString key;
    QString text;
};
// The head line and then the bookings due from 12 hours before to 12 hours
// after `now` (the server's time), both ends included, latest first.
inline const QString BookingListHead = QStringLiteral("   ---------预约团体列表---------");
QVector<BookingListLine> BookingListLines(db::Database& db, const QString& now);
// The booking number a line's key stands for: the key without its first and
// last character ("" for the head line "root").
QString BookingNoOfKey(const QString& key);

// The booking's row; none when there is no such booking.
std::optional<db::Row> ReadBookingCard(db::Database& db, const QString& bookingNo);
// The booking's agreed prices by item, and its tags by tag.
db::RecordSet ReadBookingPrices(db::Database& db, const QString& bookingNo);
db::RecordSet ReadBookingTags(db::Database& db, const QString& bookingNo);
// One item's prices by clock count, by count.
db::RecordSet ReadBookingClockPrices(db::Database& db, const QString& bookingNo, const QString& priceId);
// The items shown by name in the price grid: those with a code and a name
// that earn commission, by code.
QVector<QPair<QString, QString>> BookingItemNames(db::Database& db);

} // namespace groups
