#pragma once

// The small venue of the working-bill and pricing tests: the shared test
// venue after the program's start-up upgrade (so the working-bill tables have
// every column the program writes), the cashier logged in on workstation
// "SY-01", a few more items, and builders for pending order lines and room
// fees. Header only: a test that includes it links the app library.
//
//   TestDb t(engine);
//   PricedVenue v(t.share());
//   v.addPending({.hand = "A01", .price = TestVenue::Goods});

#include "TestVenue.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "venue/DemoVenue.h"

#include <QVariant>
#include <stdexcept>

// The shared test venue after the program's start-up upgrade, nothing more.
class UpgradedVenue : public TestVenue {
public:
    explicit UpgradedVenue(db::Database& db) : TestVenue(db, {}, upgradedKind(db, "upgraded"), &runUpgrade) {}

    // The upgrade's traces go to the shared connection: whose it is tells
    // the venues apart (another database's: built in place).
    static QString upgradedKind(db::Database& db, const char* name)
    {
        if (!db::hasAdoConn()) return QString::fromLatin1(name) + QStringLiteral(", none shared");
        if (&db::AdoConn() == &db) return QString::fromLatin1(name) + QStringLiteral(", shared");
        return {};
    }
    static void runUpgrade(db::Database& db)
    {
        if (!upgrade::run(db)) throw std::runtime_error("the start-up upgrade failed");
    }
};

class PricedVenue : public TestVenue {
public:
    // Items beside the shared venue's: the room fee of a massage (30 a unit),
    // the bed fee (20 a unit) and an extra clock of massage (88, 60 minutes).
    inline static const QString RoomFee = QStringLiteral("901");
    inline static const QString BedFee = QStringLiteral("902");
    inline static const QString ExtraClock = QStringLiteral("102");
    inline static const QString Workstation = QStringLiteral("SY-01");

    explicit PricedVenue(db::Database& db) : TestVenue(db, {}, UpgradedVenue::upgradedKind(db, "priced"), &addPricing)
    {
        CurUserCode = CashierCode;
        PCName = Workstation;
    }

    static void addPricing(db::Database& db)
    {
        UpgradedVenue::runUpgrade(db);
        venue::PriceDef p;
        p.id = RoomFee, p.name = QStringLiteral("房费"), p.type = QStringLiteral("房费"), p.price = Money::fromInt(30);
        venue::addPrice(db, p);
        p.id = BedFee, p.name = QStringLiteral("床位费"), p.type = QStringLiteral("房费"), p.price = Money::fromInt(20);
        venue::addPrice(db, p);
        p.id = ExtraClock, p.name = QStringLiteral("加钟足疗"), p.type = QStringLiteral("足疗");
        p.price = Money::fromInt(88), p.hourNum = 60;
        venue::addPrice(db, p);
    }

    // A pending order line; fields left as they are take these defaults.
    // Null QVariants store NULL.
    struct Pending {
        QVariant source = 1;            // the order batch
        QVariant hand = QStringLiteral("A01");
        QVariant house = QStringLiteral("");
        QVariant emp = QStringLiteral("");
        QString price = QStringLiteral("301");
        QString num = QStringLiteral("1");
        QVariant money = QStringLiteral("10");
        QVariant workSele = QVariant(); // null: no start kind
        QVariant start = QVariant();    // "yyyy-mm-dd hh:mm:ss" or null
        QVariant end = QVariant();
        QString modiTime = QStringLiteral("2024-03-15 14:05:00");
    };
    qint64 addPending(const Pending& l)
    {
        auto money = [](const QVariant& v) { return v.isNull() ? QVariant() : Money::parse(v.toString()).toDb(); };
        db().exec(QStringLiteral("INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, "
                                 "ItemMoney, WorkSele, WorkStartTime, WorkEndTime, ModiTime, OrderID, BillID, Status) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0)"),
                  {l.source, l.hand, l.house, l.emp, l.price, Money::parse(l.num).toDb(), money(l.money), l.workSele,
                   l.start, l.end, l.modiTime});
        return db().lastInsertId();
    }

    // A pending line of tag `hand` for `item`, by technician `emp`, on order
    // sheet `sheet`, in room `house`; no technician or room: NULL.
    qint64 addLine(const QString& hand, const QString& item = Goods, const QString& emp = {}, int sheet = 1,
                   const QString& house = {})
    {
        Pending p;
        p.source = sheet;
        p.hand = hand;
        p.house = house;
        p.emp = emp;
        p.price = item;
        return addPending(p);
    }

    // A room-fee row of the room type for a service item. `payNum` null: no cap.
    void addRoomFee(const QString& itemPriceId, const QString& typePriceId, bool merged, const QVariant& payNum = {},
                    const QVariant& workSeleList = {}, const QString& houseType = RoomType)
    {
        db().exec(QStringLiteral("INSERT INTO HouseType_Prices (HouseType, ItemPriceID, TypePriceID, PayNum, HeBingBL, "
                                 "WorkSeleList) VALUES (?, ?, ?, ?, ?, ?)"),
                  {houseType, itemPriceId, typePriceId, payNum.isNull() ? QVariant() : Money::parse(payNum.toString()).toDb(),
                   merged ? 1 : 0, workSeleList});
    }
    void addBedFee(const QString& priceId = BedFee, const QString& houseType = RoomType)
    {
        db().exec(QStringLiteral("INSERT INTO HouseType_Bed_Prices (HouseType, PriceID) VALUES (?, ?)"), {houseType, priceId});
    }

    // The number a counting query gives.
    int count(const QString& sql, const QVariantList& params = {})
    {
        return int(db().scalar(sql, params).toLongLong());
    }

    // The cashier's working lines, oldest first.
    db::RecordSet workingBill(const QString& userCode = CashierCode)
    {
        return db().query(QStringLiteral("SELECT * FROM OrderTemp WHERE UserCode = ? ORDER BY OrderID"), {userCode});
    }
};
