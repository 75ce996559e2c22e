#pragma once

// A group booking on the priced test venue, shared as the program's
// connection with the cashier logged in (PricedVenue): the booking arrives
// now with three tags whose key cards carry the chip "K" + tag ("K005"),
// another booking with a tag of its own, the booking's guest and guide prices,
// a price group with quantity prices, an item the booking leaves to the
// venue's group price, and room 101 with a capped room fee and a bed fee.
// Header only: a test that includes it links the app library.
//
//   GroupVenue g(engine);
//   g.v.addPending({.hand = GroupVenue::Tag1, .house = TestVenue::Room, .emp = TestVenue::Technician,
//                   .price = TestVenue::Massage, .workSele = 1});
//   g.addLine({.hand = GroupVenue::Tag1, .price = TestVenue::Goods, .num = "2"});
//   g.amounts();   // "005|301|2|16|16|0", ...

#include "PricedVenue.h"
#include "TestDb.h"

#include <QVariant>

struct GroupVenue {
    // Bookings, both arriving at the server's present moment.
    inline static const QString Booking = QStringLiteral("TD240315-01");      // 阳光旅行团
    inline static const QString GroupName = QStringLiteral("阳光旅行团");
    inline static const QString OtherBooking = QStringLiteral("TD240315-02"); // 海风旅行团
    inline static const QString OtherGroupName = QStringLiteral("海风旅行团");

    // Hand tags (stored padded to three characters as the stations write
    // them): three of the booking, one of the other booking.
    inline static const QString Tag1 = QStringLiteral("005");
    inline static const QString Tag2 = QStringLiteral("012");
    inline static const QString Tag3 = QStringLiteral("013");
    inline static const QString OtherTag = QStringLiteral("021");

    // Items and the booking's prices (guest / guide per unit):
    //   Massage 101 (list 98, a fraction 50, 60 minutes)   90 / 80  group "足疗"
    //   ExtraClock 102 "加钟足疗" (list 88, 60 minutes)    85 / 75  group "足疗"
    //     quantity prices of both (so the group's, priced with Massage's):
    //     2 clocks 160 / 140, 3 clocks 230 / 200
    //   Ticket 001 (list 68)                                50 /  0  (free to the guide)
    //   Goods 301 (list 10, venue group price 8)            no booking price
    //   Fruit 303 "果盘" (list 38, no group price, a fraction 20) no booking price
    //   RoomFee 901 (list 30)                               25 / 20
    //   BedFee 902 (list 20)                                15 / 10, 4 units 50 / 40
    inline static const QString PriceGroup = QStringLiteral("足疗");
    inline static const QString Fruit = QStringLiteral("303");

    // Room 101 (type 01, 2 beds): a massage brings a separate room fee 901
    // for at most RoomFeeCap units per tag; both rooms of type 01 bring the
    // bed fee 902.
    static constexpr int RoomFeeCap = 2;

    explicit GroupVenue(const QString& engine) : t(engine), v(t.share()) { build(); }
    db::Database& db() { return t.db(); }

    // A working line of the cashier as the group checkout writes it (the
    // pricing tests start from these instead of pending order lines).
    struct Line {
        QString hand = Tag1;
        QString price = TestVenue::Goods;
        QString num = QStringLiteral("1");
        QString house = QStringLiteral("");
        QString emp = QStringLiteral("");
        QString priceMoney = QStringLiteral("0");
        int locked = 0;
        QVariant start = QVariant();        // "yyyy-mm-dd hh:mm:ss" or null
        QVariant sourceId = QVariant();     // a generated line's service line; -1 a bed fee
        QVariant helpStr = QVariant();
        QVariant houseMoney = QVariant();   // HousePrice_Money
        QString user = TestVenue::CashierCode;
        QString booking = Booking;
    };
    qint64 addLine(const Line& l)
    {
        db().exec(QStringLiteral(
                      "INSERT INTO OrderTemp (UserCode, ComputerName, BookingNo, HandCode, HouseCode, EmpCode, PriceID, "
                      "ItemNum, PriceMoney, Money_Locked, WorkSele, WorkStartTime, OrderTime, SourceID, HelpStr, "
                      "HousePrice_Money) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, GETDATE(), ?, ?, ?)"),
                  {l.user, PricedVenue::Workstation, l.booking, l.hand, l.house, l.emp, l.price,
                   Money::parse(l.num).toDb(), Money::parse(l.priceMoney).toDb(), l.locked, l.start, l.sourceId,
                   l.helpStr, l.houseMoney.isNull() ? QVariant() : Money::parse(l.houseMoney.toString()).toDb()});
        return db().lastInsertId();
    }

    // The cashier's working lines in order of writing:
    // tag|item|quantity|PriceMoney|ShouldMoney|HousePrice_Money (null as 0).
    QStringList amounts(const QString& user = TestVenue::CashierCode)
    {
        return TestDb::rowsOf(db(), QStringLiteral(
            "SELECT HandCode, PriceID, ItemNum, PriceMoney, ShouldMoney, COALESCE(HousePrice_Money, 0) "
            "FROM OrderTemp WHERE UserCode = ? ORDER BY OrderID"), {user});
    }

    // A quantity price of the booking (both modes).
    void addQuantityPrice(const QString& priceId, const QString& itemNum, const QVariant& guest,
                          const QVariant& guide, const QString& booking = Booking)
    {
        db().exec(QStringLiteral("INSERT INTO Group_Booking_MultiPrice (BookingNo, PriceID, ItemNum, Guest_Price, "
                                 "Guide_Price) VALUES (?, ?, ?, ?, ?)"),
                  {booking, priceId, Money::parse(itemNum).toDb(), money(guest), money(guide)});
    }
    // A unit price of the booking; a null price: none agreed in that mode.
    void addUnitPrice(const QString& priceId, const QVariant& guest, const QVariant& guide,
                      const QString& priceGroup = QString(), const QString& booking = Booking)
    {
        db().exec(QStringLiteral("INSERT INTO Group_Booking_Price (BookingNo, PriceID, PriceGroup, Guest_Price, "
                                 "Guide_Price) VALUES (?, ?, ?, ?, ?)"),
                  {booking, priceId, priceGroup.isNull() ? QVariant() : QVariant(priceGroup), money(guest),
                   money(guide)});
    }

    TestDb t;
    PricedVenue v;

private:
    static QVariant money(const QVariant& v) { return v.isNull() ? QVariant() : Money::parse(v.toString()).toDb(); }

    void build()
    {
        db::Database& d = db();
        auto booking = [&](const QString& no, const QString& name, const QString& guide, int guests) {
            d.exec(QStringLiteral("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, "
                                  "Booking_GuestNum, GuideNum, TelNo, Remark) VALUES (?, ?, ?, GETDATE(), ?, 1, "
                                  "'13800000000', '')"),
                   {no, name, guide, guests});
        };
        booking(Booking, GroupName, QStringLiteral("李导"), 3);
        booking(OtherBooking, OtherGroupName, QStringLiteral("赵导"), 1);
        for (const QString& tag : {Tag1, Tag2, Tag3, OtherTag}) {
            venue::addHandKey(d, tag, TestVenue::HandType);
            d.exec(QStringLiteral("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode, Used) VALUES (?, ?, 0)"),
                   {tag == OtherTag ? OtherBooking : Booking, tag});
        }
        d.exec(QStringLiteral("UPDATE HandKeys SET CardNo = 'K' || HandCode WHERE HandCode IN (?, ?, ?, ?)"),
               {Tag1, Tag2, Tag3, OtherTag});

        venue::PriceDef fruit;
        fruit.id = Fruit, fruit.name = QStringLiteral("果盘"), fruit.type = QStringLiteral("果品");
        fruit.price = Money::fromInt(38), fruit.halfItemPrice = Money::fromInt(20);
        venue::addPrice(d, fruit);
        d.exec(QStringLiteral("UPDATE Prices SET GroupPrice = 0 WHERE PriceID = ?"), {Fruit});
        d.exec(QStringLiteral("UPDATE Prices SET GroupPrice = 8 WHERE PriceID = ?"), {TestVenue::Goods});

        addUnitPrice(TestVenue::Massage, 90, 80, PriceGroup);
        addUnitPrice(PricedVenue::ExtraClock, 85, 75, PriceGroup);
        addQuantityPrice(TestVenue::Massage, QStringLiteral("2"), 160, 140);
        addQuantityPrice(TestVenue::Massage, QStringLiteral("3"), 230, 200);
        addQuantityPrice(PricedVenue::ExtraClock, QStringLiteral("2"), 160, 140);
        addQuantityPrice(PricedVenue::ExtraClock, QStringLiteral("3"), 230, 200);
        addUnitPrice(TestVenue::Ticket, 50, 0);
        addUnitPrice(PricedVenue::RoomFee, 25, 20);
        addUnitPrice(PricedVenue::BedFee, 15, 10);
        addQuantityPrice(PricedVenue::BedFee, QStringLiteral("4"), 50, 40);

        v.addRoomFee(TestVenue::Massage, PricedVenue::RoomFee, false, RoomFeeCap);
        v.addBedFee();
    }
};
