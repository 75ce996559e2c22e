#pragma once

// The checkout tests' venue: the priced test venue on the shared connection,
// with builders for working lines and the bill filter the main window hands
// over.

#include "PricedVenue.h"
#include "TestDb.h"
#include "checkout/PayBill.h"
#include "mainwin/CheckoutHandOff.h"

#include <QStringList>
#include <QVariant>

struct PayVenue {
    explicit PayVenue(const QString& engine) : t(engine), v(t.share()) { OrderTempWhere.clear(); }
    db::Database& db() { return t.db(); }

    struct Line {
        QString hand = QStringLiteral("A01");
        QString emp;
        QString price = TestVenue::Goods;
        QString num = QStringLiteral("1");
        QString should = QStringLiteral("10");
        QVariant recv;       // null: as should
        QVariant priceMoney; // null: as should
        int locked = 0;
        QVariant housePriceId;
        QString houseNum = QStringLiteral("0");
        QString houseMoney = QStringLiteral("0");
        QVariant otherOrdersId;
    };
    // A working line of the cashier; returns its OrderID and adds it to the bill.
    qint64 line(const Line& l)
    {
        auto m = [](const QString& s) { return Money::parse(s).toDb(); };
        db().exec(QStringLiteral("INSERT INTO OrderTemp (UserCode, HandCode, EmpCode, PriceId, ItemNum, ShouldMoney, RecvMoney,"
                                 " PriceMoney, Money_Locked, HousePriceID, HousePrice_Num, HousePrice_Money, Other_OrdersID)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {TestVenue::CashierCode, l.hand, l.emp, l.price, m(l.num), m(l.should),
                   m(l.recv.isNull() ? l.should : l.recv.toString()),
                   m(l.priceMoney.isNull() ? l.should : l.priceMoney.toString()), l.locked, l.housePriceId, m(l.houseNum),
                   m(l.houseMoney), l.otherOrdersId});
        const qint64 id = db().lastInsertId();
        OrderTempWhere << id;
        return id;
    }
    checkout::BillFilter bill() const { return checkout::BillFilter{OrderTempWhere}; }
    Money recvOf(qint64 orderId)
    {
        return Money::fromDb(db().scalar(QStringLiteral("SELECT RecvMoney FROM OrderTemp WHERE OrderID=?"), {orderId}));
    }
    void setPrice(const QString& priceId, const QString& column, const QVariant& value)
    {
        db().exec(QStringLiteral("UPDATE Prices SET %1=? WHERE PriceID=?").arg(column),
                  {value.isNull() ? QVariant() : Money::parse(value.toString()).toDb(), priceId});
    }

    TestDb t;
    PricedVenue v;
};
