#pragma once

// The hotel tests' venue: the shared test venue with the hotel system's
// stand-in (its demo rooms and guest accounts, the charge item "QVRGZ", the
// day-end setting and today's business date) on the shared connection, and
// the link tables created as the start-up does. The server's clock is
// pinned (TestDb::pinClock), so that the day-end checks read the moment a
// test laid its boundary out from.

#include "TestDb.h"
#include "TestVenue.h"
#include "accounts/HotelTables.h"
#include "venue/DemoHotel.h"

class HotelVenue : public TestVenue {
public:
    explicit HotelVenue(TestDb& t)
        : TestVenue(t.share(), {QStringLiteral("hotel")}, QStringLiteral("hotel demo"), &venue::addDemoHotel)
    {
        HMSCreateTables();
        // The venue is a copy of one built earlier in the run, perhaps
        // before midnight: its business date is set again.
        venue::setHotelBusinessDate(db(), t.pinClock().date());
    }
    QStringList rows(const QString& sql, const QVariantList& params = {})
    {
        return TestDb::rowsOf(db(), sql, params);
    }
};
