/*
 * Reads group bookings and their details for a browser, each function running its own query and
 * keeping no state. A list line carries its booking number quoted in its key; BookingNoOfKey takes
 * it out again for the other reads.
 */
#include "groups/GroupBrowse.h"

#include "groups/GroupQuery.h"
#include "platform/db/Database.h"

namespace groups {

QVector<BookingListLine> BookingListLines(db::Database& db, const QString& now)
{
    QVector<BookingListLine> lines{{QStringLiteral("root"), BookingListHead}};
    // Quoting keeps a booking number apart from the head line's bare key: a booking numbered root
    // gets the key 'root' with quotes.
    for (const GroupBookingEntry& e : RecentGroupBookings(db, now))
        lines.append({u'\'' + e.bookingNo + u'\'', e.text});
    return lines;
}

QString BookingNoOfKey(const QString& key)
{
    // Example: 'A12' has 5 characters, so mid(1, 3) gives A12. A key shorter than 2 has no quotes
    // to strip and gives an empty number.
    if (key == u"root" || key.size() < 2) return {};
    return key.mid(1, key.size() - 2);
}

std::optional<db::Row> ReadBookingCard(db::Database& db, const QString& bookingNo)
{
    const db::RecordSet rows = db.query(QStringLiteral("SELECT * FROM Group_Booking WHERE BookingNo = ?"), {bookingNo});
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

db::RecordSet ReadBookingPrices(db::Database& db, const QString& bookingNo)
{
    return db.query(QStringLiteral("SELECT * FROM Group_Booking_Price WHERE BookingNo = ? ORDER BY PriceID"), {bookingNo});
}

db::RecordSet ReadBookingTags(db::Database& db, const QString& bookingNo)
{
    return db.query(QStringLiteral("SELECT * FROM Group_Booking_HandCode WHERE BookingNo = ? ORDER BY HandCode"), {bookingNo});
}

db::RecordSet ReadBookingClockPrices(db::Database& db, const QString& bookingNo, const QString& priceId)
{
    return db.query(QStringLiteral("SELECT * FROM Group_Booking_MultiPrice WHERE BookingNo = ? AND PriceID = ? ORDER BY ItemNum"),
                    {bookingNo, priceId});
}

QVector<QPair<QString, QString>> BookingItemNames(db::Database& db)
{
    QVector<QPair<QString, QString>> names;
    // COALESCE makes a NULL code, name or TcEnable count as empty or 0, so such items drop out.
    for (const db::Row& r : db.query(QStringLiteral("SELECT PriceID, PriceName FROM Prices WHERE COALESCE(PriceID, '') <> '' "
                                                    "AND COALESCE(PriceName, '') <> '' AND COALESCE(TcEnable, 0) <> 0 "
                                                    "ORDER BY PriceID")))
        names.append({r.text(QStringLiteral("PriceID")), r.text(QStringLiteral("PriceName"))});
    return names;
}

} // namespace groups
