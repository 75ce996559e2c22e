/*
 * Writes and reads the cashier's working lines in OrderTemp and the grant rows in
 * OrderTemp_Calculate for the pricing passes. A grant shows in two places, its own row and the
 * line whose units it moved, and both have to change together. Granting and giving back share one
 * helper for the line, called with opposite signs, so one undoes the other. No transaction is
 * opened here, so the caller's must cover a whole call.
 */
#include "pricing/PricingLines.h"

#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QStringList>
#include <stdexcept>

namespace pricing {

namespace {

// Qt tells a null string from an empty one; text compared with = must not arrive as SQL NULL,
// which equals nothing.
QString nonNull(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

} // namespace

qint64 InsertOrderTemp(db::Database& conn, const QString& handCode, const QString& houseCode, const QString& priceId,
                       Money itemNum, const QString& helpStr, const QString& startTime, const QString& endTime)
{
    const Money amount = GetItemMoney(priceId, {}, {}, itemNum, 0);
    // Read once, so that a line without given times has the same start, end and order time.
    const QString now = GetServerTime();
    const QString start = startTime.isEmpty() ? now : startTime;
    const QString end = endTime.isEmpty() ? now : endTime;
    conn.exec(QStringLiteral("INSERT INTO OrderTemp (HandCode, HouseCode, PriceId, ItemNum, EmpCode, PriceMoney, "
                             "PriceRecvMoney, ShouldMoney, RecvMoney, WorkSele, WorkStartTime, WorkEndTime, OrderTime, "
                             "UserCode, HelpStr, BG, ComputerName) "
                             "VALUES (?, ?, ?, ?, '', ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, '', ?)"),
              {nonNull(handCode), nonNull(houseCode), priceId, itemNum.toDb(), amount.toDb(), amount.toDb(),
               amount.toDb(), amount.toDb(), start, end, now, CurUserCode, nonNull(helpStr), nonNull(PCName)});
    // Has to follow the INSERT directly on the same connection, or it could name another row.
    return conn.lastInsertId();
}

qint64 FindLabelledLine(db::Database& conn, const QString& label, const std::optional<QString>& handCode,
                        const std::optional<QString>& houseCode)
{
    QString sql = QStringLiteral("SELECT OrderID FROM OrderTemp WHERE UserCode = ? AND HelpStr = ?");
    QVariantList params{CurUserCode, label};
    // Each condition and its value are added together, which keeps the values in the order of the
    // placeholders.
    if (handCode) sql += QStringLiteral(" AND HandCode = ?"), params << nonNull(*handCode);
    if (houseCode) sql += QStringLiteral(" AND HouseCode = ?"), params << nonNull(*houseCode);
    const QVariant id = conn.scalar(sql + QStringLiteral(" ORDER BY OrderID LIMIT 1"), params);
    return id.isNull() ? 0 : id.toLongLong();
}

// HousePrice_Money stays as it is, so LineAmount still adds it to the amount fixed here.
void FixLineAmount(db::Database& conn, qint64 orderId, Money amount)
{
    conn.exec(QStringLiteral("UPDATE OrderTemp SET Money_Locked = 1, PriceMoney = ? WHERE OrderID = ?"),
              {amount.toDb(), orderId});
}

Money GetCalcuFreeNum(db::Database& conn, const QString& priceList, qint64 sourceOrderId, const QString& freeType)
{
    // SUM over no rows is NULL, which becomes 0; this is also the result once GiveBackGrants has
    // deleted the source's rows.
    return Money::fromDb(conn.scalar(
        QStringLiteral("SELECT SUM(FreeNum) FROM OrderTemp_Calculate WHERE COALESCE(PriceList, '') = ? "
                       "AND Source_OrderID = ? AND FreeType = ? AND UserCode = ?"),
        {nonNull(priceList), sourceOrderId, nonNull(freeType), CurUserCode}));
}

QString GetHouseType(db::Database& conn, const QString& houseCode)
{
    if (houseCode.isEmpty()) return QString();
    return conn.scalar(QStringLiteral("SELECT HouseType FROM Houses WHERE HouseCode = ?"), {houseCode}).toString();
}

Money LineAmount(const QVariant& priceMoney, const QVariant& housePriceMoney)
{
    return Money::fromDb(priceMoney) + Money::fromDb(housePriceMoney);
}

// With 3 wanted and 2, 0 and 5 paid, the first line gives 2, the second is passed over and the
// third gives the last 1, so the result is 2, 0, 1. If the lines hold less than is wanted, the
// shortfall is not reported; the caller sees it from the sum.
QVector<Money> AllotFreeUnits(Money wanted, const QVector<Money>& paid)
{
    QVector<Money> taken(paid.size());
    for (int i = 0; i < paid.size() && wanted > Money(); ++i) {
        if (paid.at(i) <= Money()) continue;
        taken[i] = paid.at(i) < wanted ? paid.at(i) : wanted;
        wanted -= taken.at(i);
    }
    return taken;
}

namespace {

// "ItemNum = ItemNum - ?, FreeNum = ... + ?" and the amounts that move with
// the units; `sign` -1 grants, +1 gives back. An amount that does not move is
// not written (a null stays null).
void moveUnits(db::Database& conn, qint64 orderId, Money units, const GrantMoney& money, int sign)
{
    const db::Dialect& m = conn.dialect();
    // For a grant of 2 on a line with ItemNum 5 and FreeNum null, move gives 3 and back gives 2;
    // with sign +1 the same units return it to 5 and 0.
    const auto move = [&](const QString& a) { return sign < 0 ? m.moneySub(a, "?") : m.moneyAdd(a, "?"); };
    const auto back = [&](const QString& a) { return sign < 0 ? m.moneyAdd(a, "?") : m.moneySub(a, "?"); };
    QString sql = QStringLiteral("UPDATE OrderTemp SET ItemNum = %1, FreeNum = %2")
                      .arg(move(QStringLiteral("ItemNum")), back(QStringLiteral("COALESCE(FreeNum, 0)")));
    // The values follow the placeholders: units for ItemNum, units for FreeNum, then any amounts,
    // and the OrderID last.
    QVariantList params{units.toDb(), units.toDb()};
    if (!money.price.isZero())
        sql += QStringLiteral(", PriceMoney = ") + move(QStringLiteral("COALESCE(PriceMoney, 0)")),
            params << money.price.toDb();
    if (!money.house.isZero())
        sql += QStringLiteral(", HousePrice_Money = ") + move(QStringLiteral("COALESCE(HousePrice_Money, 0)")),
            params << money.house.toDb();
    conn.exec(sql + QStringLiteral(" WHERE OrderID = ?"), params << orderId);
}

} // namespace

void WriteGrant(db::Database& conn, qint64 orderId, const QString& priceList, Money units, qint64 sourceOrderId,
                const QString& freeType, const GrantMoney& taken)
{
    conn.exec(QStringLiteral("INSERT INTO OrderTemp_Calculate (OrderID, PriceList, FreeNum, Source_OrderID, FreeType, "
                             "UserCode, ModiTime, FreeMoney, FreeHouseMoney) VALUES (?, ?, ?, ?, ?, ?, GETDATE(), ?, ?)"),
              {orderId, nonNull(priceList), units.toDb(), sourceOrderId, nonNull(freeType), CurUserCode,
               taken.price.toDb(), taken.house.toDb()});
    // The units are not checked against ItemNum here; the caller must cap them at the line's paid
    // quantity, as AllotFreeUnits does.
    moveUnits(conn, orderId, units, taken, -1);
}

QList<GivenBack> GiveBackGrants(db::Database& conn, const GrantKey& key)
{
    // The SELECT and the DELETE below share this condition and its values, so the rows removed are
    // the ones given back.
    QString where = QStringLiteral("UserCode = ?");
    QVariantList params{CurUserCode};
    if (key.sourceOrderId) where += QStringLiteral(" AND Source_OrderID = ?"), params << *key.sourceOrderId;
    if (key.freeType) where += QStringLiteral(" AND FreeType = ?"), params << nonNull(*key.freeType);
    if (key.priceList) where += QStringLiteral(" AND COALESCE(PriceList, '') = ?"), params << nonNull(*key.priceList);
    // The cashier's code is the first value, so a size of 1 means no field was set; going on would
    // give back every grant of the cashier.
    if (params.size() == 1) throw std::invalid_argument("a grant key names the source, the kind or the list");

    QList<GivenBack> back;
    const db::RecordSet rows = conn.query(
        QStringLiteral("SELECT OrderID, FreeNum, FreeMoney, FreeHouseMoney FROM OrderTemp_Calculate WHERE ") + where,
        params);
    for (const db::Row& r : rows) {
        GivenBack g{r.toInt(QStringLiteral("OrderID")), r.money(QStringLiteral("FreeNum")),
                    {r.money(QStringLiteral("FreeMoney")), r.money(QStringLiteral("FreeHouseMoney"))}};
        // Works row by row, so a line with two grants is updated twice and appears twice in the
        // result.
        moveUnits(conn, g.orderId, g.units, g.money, +1);
        back << g;
    }
    // A row left behind would be given back again by the next call, raising the line's paid
    // quantity a second time.
    if (!rows.isEmpty()) conn.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE ") + where, params);
    return back;
}

} // namespace pricing
