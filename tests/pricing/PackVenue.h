#pragma once

// The small venue of the package tests: the priced venue, a room of another
// type, package items and working lines written directly.
//
//   TestDb t(engine);
//   PackVenue v(t.share());
//   const qint64 beer = v.line({.house = TestVenue::Room, .num = "6"});

#include "PricedVenue.h"

#include <QStringList>

class PackVenue : public PricedVenue {
public:
    // A room of type "02" (豪华包房).
    inline static const QString BigRoom = QStringLiteral("201");
    inline static const QString BigRoomType = QStringLiteral("02");
    // A package priced 100, a package without a price, a fruit plate (30)
    // and tea (15, a fraction of a unit costs 8).
    inline static const QString Package = QStringLiteral("801");
    inline static const QString FreePackage = QStringLiteral("802");
    inline static const QString Fruit = QStringLiteral("302");
    inline static const QString Tea = QStringLiteral("303");

    explicit PackVenue(db::Database& db) : PricedVenue(db)
    {
        db.exec(QStringLiteral("INSERT INTO HouseTypes (HouseType, TypeName) VALUES (?, '豪华包房')"), {BigRoomType});
        db.exec(QStringLiteral("INSERT INTO Houses (HouseCode, HouseType, BedNum) VALUES (?, ?, 2)"), {BigRoom, BigRoomType});
        venue::PriceDef p;
        p.id = Package, p.name = QStringLiteral("包房套餐"), p.type = QStringLiteral("套餐"), p.price = Money::fromInt(100);
        venue::addPrice(db, p);
        p.id = FreePackage, p.name = QStringLiteral("赠送套餐"), p.price = Money();
        venue::addPrice(db, p);
        p.id = Fruit, p.name = QStringLiteral("果盘"), p.type = QStringLiteral("小吃"), p.price = Money::fromInt(30);
        venue::addPrice(db, p);
        p.id = Tea, p.name = QStringLiteral("绿茶"), p.type = QStringLiteral("饮品"), p.price = Money::fromInt(15);
        p.halfItemPrice = Money::fromInt(8);
        venue::addPrice(db, p);
    }

    static Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }
    static QVariant money(const QVariant& v) { return v.isNull() ? QVariant() : Money::parse(v.toString()).toDb(); }

    // A working line of the cashier; null QVariants store NULL (FreeNum is
    // null unless given, as on merged lines).
    struct Line {
        QString hand = QStringLiteral("A01");
        QString house = QStringLiteral("");
        QString item = TestVenue::Goods;
        QString num = QStringLiteral("1");
        QVariant price = QVariant(); // PriceMoney
        int locked = 0;
        QString start = QStringLiteral("2024-03-15 14:00:00"); // "": no work times
        QVariant freeNum = QVariant();
        QVariant houseNum = QVariant();   // HousePrice_Num
        QVariant housePrice = QVariant(); // HousePrice_Money
        QString help = QStringLiteral("");
    };
    qint64 line(const Line& l)
    {
        const QVariant start = l.start.isEmpty() ? QVariant() : QVariant(l.start);
        db().exec(QStringLiteral("INSERT INTO OrderTemp (UserCode, HandCode, HouseCode, EmpCode, PriceId, ItemNum, FreeNum, "
                                 "PriceMoney, Money_Locked, HousePriceID, HousePrice_Num, HousePrice_Money, WorkSele, "
                                 "WorkStartTime, WorkEndTime, OrderTime, HelpStr, ComputerName) "
                                 "VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)"),
                  {CashierCode, l.hand, l.house, l.item, Money::parse(l.num).toDb(), money(l.freeNum), money(l.price),
                   l.locked, l.houseNum.isNull() ? QVariant() : QVariant(RoomFee), money(l.houseNum), money(l.housePrice),
                   start, start, start, l.help, Workstation});
        return db().lastInsertId();
    }

    // "ItemNum/FreeNum/PriceMoney" of a line, the amounts as the shortest
    // text and a null as "null".
    QString state(qint64 orderId)
    {
        const db::Row r = db().query(QStringLiteral("SELECT * FROM OrderTemp WHERE OrderID = ?"), {orderId}).first();
        auto s = [&](const char* c) { return r.isNull(c) ? QStringLiteral("null") : r.money(c).toString(); };
        return s("ItemNum") + u'/' + s("FreeNum") + u'/' + s("PriceMoney");
    }
    // The same with the room price part: "ItemNum/FreeNum/PriceMoney/HousePrice_Money".
    QString stateWithHouse(qint64 orderId)
    {
        const QVariant h = db().scalar(QStringLiteral("SELECT HousePrice_Money FROM OrderTemp WHERE OrderID = ?"), {orderId});
        return state(orderId) + u'/' + (h.isNull() ? QStringLiteral("null") : Money::fromDb(h).toString());
    }

    // The cashier's grants as "line:units" in the order of the lines, with
    // the source and kind when asked.
    QStringList grants(bool withSource = false)
    {
        QStringList out;
        for (const db::Row& r : db().query(QStringLiteral("SELECT * FROM OrderTemp_Calculate WHERE UserCode = ? "
                                                          "ORDER BY OrderID, Source_OrderID, FreeType, FreeNum"),
                                           {CashierCode})) {
            QString g = r.text("OrderID") + u':' + r.money("FreeNum").toString();
            if (withSource) g += u' ' + r.text("PriceList") + u' ' + r.text("Source_OrderID") + u' ' + r.text("FreeType");
            out << g;
        }
        return out;
    }

    // The lines labelled `label` (HelpStr) as "OrderID HandCode HouseCode PriceId ItemNum PriceMoney".
    QStringList labelled(const QString& label)
    {
        QStringList out;
        for (const db::Row& r : db().query(QStringLiteral("SELECT * FROM OrderTemp WHERE UserCode = ? AND HelpStr = ? "
                                                          "ORDER BY OrderID"),
                                           {CashierCode, label}))
            out << QStringList{r.text("OrderID"), r.text("HandCode"), r.text("HouseCode"), r.text("PriceId"),
                               r.money("ItemNum").toString(), r.money("PriceMoney").toString()}
                       .join(u' ');
        return out;
    }

    // Every row a repricing may write, as comparable text.
    QStringList snapshot()
    {
        QStringList out;
        for (const char* sql : {"SELECT * FROM OrderTemp ORDER BY OrderID",
                                "SELECT * FROM OrderTemp_Calculate ORDER BY OrderID, Source_OrderID, FreeType, PriceList"}) {
            const db::RecordSet rs = db().query(QString::fromLatin1(sql));
            for (const db::Row& r : rs) {
                QStringList f;
                for (int i = 0; i < rs.columns().size(); ++i)
                    f << rs.columns().at(i) + u'=' + (r.value(i).isNull() ? QStringLiteral("null") : r.value(i).toString());
                out << f.join(u' ');
            }
        }
        return out;
    }
};
