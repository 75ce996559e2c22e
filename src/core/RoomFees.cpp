/*
 * Works out how many units of a service still carry a room fee. The cap is read first, then the
 * units already in the working bill are summed, and the arithmetic is left to a function that
 * needs no database. `merged` steers both queries, and they must agree: merged and separate fees
 * have their own caps and are counted in different columns.
 */
#include "core/RoomFees.h"

#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

Money RoomFeeUnitsLeft(Money quantity, Money cap, Money counted)
{
    // Must come before the next test: with cap 0, any counted amount from 0 up would otherwise
    // give 0 units instead of the full quantity.
    if (cap <= Money()) return quantity;
    if (counted >= cap) return Money();
    const Money left = cap - counted;
    // Cap 5 with 4 counted leaves 1, so a quantity of 3 gives 1; with 1 counted, 4 are left and
    // all 3 are due.
    return left < quantity ? left : quantity;
}

Money GetHouseTypeFreeNum(const QString& handCode, const QString& houseCode, const QString& priceId, Money quantity,
                          int merged)
{
    return GetHouseTypeFreeNum(db::AdoConn(), handCode, houseCode, priceId, quantity, merged);
}

Money GetHouseTypeFreeNum(db::Database& conn, const QString& handCode, const QString& houseCode,
                          const QString& priceId, Money quantity, int merged)
{
    // Several capped rows of one kind: the first by identity counts.
    const QVariant cap = conn.scalar(
        QStringLiteral("SELECT HouseType_Prices.PayNum FROM HouseType_Prices"
                       " INNER JOIN HouseTypes ON HouseType_Prices.HouseType = HouseTypes.HouseType"
                       " INNER JOIN Houses ON HouseTypes.HouseType = Houses.HouseType"
                       " WHERE HouseType_Prices.ItemPriceID = ? AND Houses.HouseCode = ?"
                       " AND COALESCE(HouseType_Prices.PayNum, 0) > 0"
                       " AND COALESCE(HouseType_Prices.HeBingBL, 0) %1 0"
                       " ORDER BY HouseType_Prices.ID LIMIT 1")
            .arg(merged != 0 ? QStringLiteral("<>") : QStringLiteral("=")),
        {priceId, houseCode});
    if (cap.isNull()) return quantity;

    // Separate fee lines use up the cap with their free units too; a null FreeNum is taken as 0 so
    // that the line's ItemNum still counts.
    QVariant counted;
    if (merged != 0)
        counted = conn.scalar(QStringLiteral("SELECT SUM(HousePrice_Num) FROM OrderTemp"
                                             " WHERE HandCode = ? AND HouseCode = ? AND PriceID = ? AND UserCode = ?"),
                              {handCode, houseCode, priceId, CurUserCode});
    else
        counted = conn.scalar(
            QStringLiteral("SELECT SUM(%1) FROM OrderTemp WHERE HelpStr = ? AND HandCode = ? AND HouseCode = ? AND UserCode = ?")
                .arg(conn.dialect().moneyAdd("ItemNum", "CASE WHEN FreeNum IS NULL THEN 0 ELSE FreeNum END")),
            {QStringLiteral("房费(") + priceId + u')', handCode, houseCode, CurUserCode});
    return RoomFeeUnitsLeft(quantity, Money::fromDb(cap), Money::fromDb(counted));
}
