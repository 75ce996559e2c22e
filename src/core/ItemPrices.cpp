/*
 * Prices a quantity of an item in one of two ways. Normally the Prices row goes straight to
 * StandardItemMoney; a timed request for an item with time periods goes through OrderTemp_MT,
 * where SplitMultiTimeMoney must run between the insert and the sum. Both ways use the same
 * rounding mode.
 */
#include "core/ItemPrices.h"

#include "core/LoginState.h"
#include "core/MultiTimePrices.h"
#include "core/Rounding.h"
#include "platform/db/Database.h"

Money GetItemMoney(const QString& priceId, const QString& startTime, const QString& endTime, Money quantity,
                   int periodFlag, const QString& unitItem)
{
    db::Database& conn = db::AdoConn();
    const db::RecordSet item = conn.query(QStringLiteral("SELECT * FROM Prices WHERE PriceID = ?"), {priceId});
    if (item.isEmpty()) return Money();
    const db::Row& row = item.first();
    // Tested before the way is chosen, so an item priced by periods needs a Price too.
    if (row.isNull(QStringLiteral("Price")))
        throw db::DbError(QStringLiteral("项目 %1 没有单价").arg(priceId));

    const int mode = OrderRoundMode();
    // A null MTPriceEnable counts as enabled.
    const bool wantSplit = periodFlag != 0 && !startTime.trimmed().isEmpty() && !endTime.trimmed().isEmpty()
        && (row.isNull(QStringLiteral("MTPriceEnable")) || row.toBool(QStringLiteral("MTPriceEnable")));
    if (wantSplit) {
        const QVariant hasPeriods = conn.scalar(
            QStringLiteral("SELECT Multi_Times.ID FROM Multi_Times INNER JOIN MultiTime_Prices"
                           " ON Multi_Times.ID = MultiTime_Prices.Multi_Time_ID"
                           " WHERE MultiTime_Prices.PriceID = ? LIMIT 1"),
            {priceId});
        // Without a period row the scalar is null and the standard price below applies.
        if (!hasPeriods.isNull()) {
            // The row holds the absolute quantity and the sign returns after rounding, so -2 costs
            // exactly the negative of 2: 30.00 becomes -30.00.
            const bool negative = quantity.isNegative();
            // Must come first: the sum below takes in every row of this user and station, so
            // leftovers would be charged again.
            conn.exec(QStringLiteral("DELETE FROM OrderTemp_MT WHERE UserCode = ? AND ComputerName = ?"),
                      {CurUserCode, PCName});
            conn.exec(QStringLiteral("INSERT INTO OrderTemp_MT (OrderID, PriceID, StartTime, EndTime, ItemNum,"
                                     " ItemNumMT, ItemMoney, UserCode, ComputerName)"
                                     " VALUES (0, ?, ?, ?, ?, 0, 0, ?, ?)"),
                      {unitItem.isEmpty() ? priceId : unitItem, startTime, endTime, quantity.abs().toDb(),
                       CurUserCode, PCName});
            SplitMultiTimeMoney(priceId, PCName);
            const Money sum = Money::fromDb(conn.scalar(
                QStringLiteral("SELECT SUM(ItemMoney) FROM OrderTemp_MT WHERE UserCode = ? AND ComputerName = ?"),
                {CurUserCode, PCName}));
            // The split prices fractional units itself: no half-item charge.
            const Money result = RoundMoney(sum, mode);
            return negative ? -result : result;
        }
    }
    return StandardItemMoney(row.money(QStringLiteral("Price")), row.money(QStringLiteral("HalfItem_Price")),
                             quantity, mode);
}
