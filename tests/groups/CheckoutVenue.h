#pragma once

// The group checkout's venue: the settlement venue (priced, shared as the
// program's connection, cashier 101 on SY-01) with a booking arriving now
// and its tags, another booking, and the booking's prices. Header only.
//
//   CheckoutVenue g(engine);
//   g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "2", "10");
#include "../settlement/SettleFixture.h"
#include "core/ServerTime.h"
#include "venue/DemoVenue.h"

#include <QDateTime>

struct CheckoutVenue : SettleVenue {
    inline static const QString Booking = QStringLiteral("TD-001");      // 阳光旅行团 (李导, 25 guests)
    inline static const QString OtherBooking = QStringLiteral("TD-002"); // 海风旅行团
    // Tags stored as the stations write them: padded to three characters;
    // "12A" beside "012" shows that a tag with letters has no numeric form.
    inline static const QString Tag5 = QStringLiteral("005");
    inline static const QString Tag12 = QStringLiteral("012");
    inline static const QString Tag12A = QStringLiteral("12A");
    inline static const QString OtherTag = QStringLiteral("021");

    explicit CheckoutVenue(const QString& engine)
        : SettleVenue(engine, {QStringLiteral("OrderTemp"), QStringLiteral("Center_Orders")})
    {
        booking(Booking, QStringLiteral("阳光旅行团"), QStringLiteral("李导"), 25, 0);
        booking(OtherBooking, QStringLiteral("海风旅行团"), QString(), QVariant(), 0);
        for (const QString& tag : {Tag5, Tag12, Tag12A}) bookingTag(Booking, tag);
        bookingTag(OtherBooking, OtherTag);
        db().exec("UPDATE HandKeys SET CardNo = 'K' || HandCode WHERE HandCode IN (?, ?, ?, ?)",
                  {Tag5, Tag12, Tag12A, OtherTag});
        // Guest / guide unit prices.
        price(TestVenue::Goods, "9", "8");
        price(TestVenue::Massage, "90", "80");
    }

    // Every booking is placed from one reading of the server's clock: two
    // readings may fall in different seconds, and two bookings made "now"
    // would then swap places in a list ordered by their time.
    void booking(const QString& no, const QString& name, const QString& guide, const QVariant& guests, int minutesFromNow)
    {
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        if (!clock_.isValid()) {
            clock_ = QDateTime::fromString(GetServerTime(), format);
            clock_.setTimeSpec(Qt::UTC);
        }
        db().exec("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, Booking_GuestNum, GuideNum) "
                  "VALUES (?, ?, ?, ?, ?, 1)",
                  {no, name, guide.isNull() ? QVariant() : QVariant(guide),
                   clock_.addSecs(qint64(minutesFromNow) * 60).toString(format), guests});
    }
    void bookingTag(const QString& booking, const QString& tag, const QVariant& recvTime = {})
    {
        if (db().scalar("SELECT COUNT(*) FROM HandKeys WHERE HandCode = ?", {tag}).toInt() == 0)
            venue::addHandKey(db(), tag, TestVenue::HandType);
        db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode, Used, RecvTime) VALUES (?, ?, 0, ?)",
                  {booking, tag, recvTime});
    }
    void price(const QString& priceId, const char* guest, const char* guide, const QString& booking = Booking)
    {
        db().exec("INSERT INTO Group_Booking_Price (BookingNo, PriceID, Guest_Price, Guide_Price) VALUES (?, ?, ?, ?)",
                  {booking, priceId, m(guest).toDb(), m(guide).toDb()});
    }

    // A pending order line; `money` null: the station left the amount open.
    qint64 pending(const QString& tag, const QString& item, const char* num = "1", const QVariant& money = "10",
                   const QString& house = {}, const QString& emp = {}, int batch = 1)
    {
        PricedVenue::Pending p;
        p.source = batch, p.hand = tag, p.price = item, p.num = QString::fromLatin1(num), p.money = money;
        p.house = house.isNull() ? QStringLiteral("") : house;
        p.emp = emp.isNull() ? QStringLiteral("") : emp;
        return v.addPending(p);
    }

    // The cashier's working lines: tag|item|qty|PriceMoney|locked|BG|BookingNo.
    QStringList lines(const QString& user = TestVenue::CashierCode)
    {
        return rows("SELECT HandCode, PriceID, ItemNum, PriceMoney, Money_Locked, BG, BookingNo FROM OrderTemp "
                    "WHERE UserCode = ? ORDER BY OrderID",
                    {user});
    }
    // Order lines: ID|OrderID|Status|BillID, by ID.
    QStringList marks()
    {
        return rows("SELECT ID, OrderID, Status, BillID FROM Center_Orders ORDER BY ID");
    }

private:
    QDateTime clock_; // the server's clock when the first booking was made
};
