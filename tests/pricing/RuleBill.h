#pragma once

// Working lines written straight into OrderTemp for the tests of the rule
// passes that add lines (minimum consumption, rest fee, service charge), and
// the views of the bill those tests compare. Header only.

#include "TestVenue.h"
#include "platform/db/Database.h"

#include <QStringList>
#include <QVariant>

namespace rulebill {

inline Money m(const QString& text) { return Money::parse(text); }

// A working line of the cashier. Null QVariants store NULL.
struct Line {
    QString hand = QStringLiteral("A01");
    QString house = QStringLiteral("");
    QString item = TestVenue::Goods;
    QString num = QStringLiteral("1");
    QVariant price = QStringLiteral("10"); // PriceMoney
    QVariant housePrice = QVariant();     // HousePrice_Money
    QVariant help = QVariant();           // HelpStr
    QString emp = QStringLiteral("");
    QVariant start = QVariant();          // WorkStartTime
    QVariant end = QVariant();            // WorkEndTime
    QVariant freeNum = QVariant();
    QVariant recv = QVariant();           // ShouldMoney and RecvMoney; null: the line's amount
    QVariant otherOrders = QVariant();    // Other_OrdersID
    int locked = 0;
    QString user = TestVenue::CashierCode;
};

inline qint64 addLine(db::Database& d, const Line& l)
{
    auto money = [](const QVariant& v) { return v.isNull() ? QVariant() : Money::parse(v.toString()).toDb(); };
    const QVariant amount = l.price.isNull() ? QVariant() : QVariant((m(l.price.toString())
                                                                      + m(l.housePrice.toString())).toDb());
    const QVariant recv = l.recv.isNull() ? amount : money(l.recv);
    d.exec(QStringLiteral(
               "INSERT INTO OrderTemp (UserCode, HandCode, HouseCode, EmpCode, PriceId, ItemNum, FreeNum, PriceMoney, "
               "HousePrice_Money, ShouldMoney, RecvMoney, PriceRecvMoney, Money_Locked, HelpStr, WorkSele, "
               "WorkStartTime, WorkEndTime, OrderTime, Other_OrdersID) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, '2024-03-15 14:00:00', ?)"),
           {l.user, l.hand, l.house, l.emp, l.item, m(l.num).toDb(), money(l.freeNum), money(l.price),
            money(l.housePrice), amount, recv, money(l.price), l.locked, l.help, l.start, l.end, l.otherOrders});
    return d.lastInsertId();
}

inline QString amountText(const db::Row& r, const QString& column)
{
    return r.isNull(column) ? QStringLiteral("null") : r.money(column).toString();
}

// The cashier's lines that carry a label, oldest first, as
// "label hand room item quantity amount" (amount: PriceMoney, or the column
// named), a fixed amount marked with "*".
inline QStringList labelled(db::Database& d, const QString& column = QStringLiteral("PriceMoney"))
{
    QStringList out;
    const db::RecordSet rs = d.query(QStringLiteral("SELECT * FROM OrderTemp WHERE UserCode = ? AND COALESCE(HelpStr, '') <> '' "
                                                    "ORDER BY OrderID"),
                                     {TestVenue::CashierCode});
    for (const db::Row& r : rs)
        out << QStringList{r.text(QStringLiteral("HelpStr")),
                           r.text(QStringLiteral("HandCode")).isEmpty() ? QStringLiteral("-") : r.text(QStringLiteral("HandCode")),
                           r.text(QStringLiteral("HouseCode")).isEmpty() ? QStringLiteral("-") : r.text(QStringLiteral("HouseCode")),
                           r.text(QStringLiteral("PriceId")), r.money(QStringLiteral("ItemNum")).toString(),
                           amountText(r, column) + (r.toInt(QStringLiteral("Money_Locked")) == 1 ? QStringLiteral("*") : QString())}
                   .join(u' ');
    return out;
}

// Everything of the working bill as comparable text.
inline QStringList snapshot(db::Database& d)
{
    QStringList out;
    for (const QString& sql : {QStringLiteral("SELECT * FROM OrderTemp ORDER BY OrderID"),
                               QStringLiteral("SELECT * FROM OrderTemp_Calculate ORDER BY OrderID, Source_OrderID")}) {
        const db::RecordSet rs = d.query(sql);
        for (const db::Row& r : rs) {
            QStringList f;
            for (int i = 0; i < rs.columns().size(); ++i)
                f << rs.columns().at(i) + u'=' + (r.value(i).isNull() ? QStringLiteral("null") : r.value(i).toString());
            out << f.join(u' ');
        }
    }
    return out;
}

} // namespace rulebill
