/*
 * Charges the room fee and the bed fee that a new service line brings with it. Each fee row set up
 * for the room's type and the item either puts its units on the service line or adds a line of its
 * own. After that, a line with a technician brings the room's single bed-fee line up to date from
 * the clocks on the cashier's lines. Both parts depend on what OrderTemp already holds, so the
 * order of the writes matters.
 */
#include "pricing/RoomFee.h"

#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/RoomFees.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "pricing/RuleTables.h"

namespace pricing {

namespace {

QString nonNull(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Timed items of technicians in the room, the bed item left out; the item
// restriction, when given, follows.
const QString kTimedInRoom = QStringLiteral(
    " FROM OrderTemp INNER JOIN Prices ON OrderTemp.PriceId = Prices.PriceID"
    " WHERE OrderTemp.HouseCode = ? AND OrderTemp.UserCode = ? AND COALESCE(OrderTemp.EmpCode, '') <> ''"
    " AND COALESCE(Prices.HourNum, 0) > 0 AND OrderTemp.PriceID <> ?");

// The largest total of one technician; 0 when there is none.
Money largestTechnicianTotal(db::Database& conn, const QString& room, const QString& bedItem, const QString& item)
{
    QString sql = QStringLiteral("SELECT SUM(OrderTemp.ItemNum) AS WNum") + kTimedInRoom;
    QVariantList params{room, CurUserCode, bedItem};
    // Null, not merely empty, means no restriction. The item's placeholder comes last in the
    // statement, so its value must be added last.
    if (!item.isNull()) {
        sql += QStringLiteral(" AND OrderTemp.PriceID = ?");
        params << item;
    }
    // With one technician at 2 units and another at 3 the result is 3, not 5: totals of different
    // technicians are not added together.
    sql += QStringLiteral(" GROUP BY OrderTemp.EmpCode ORDER BY WNum DESC");
    const db::RecordSet totals = conn.query(sql, params);
    return totals.isEmpty() ? Money() : totals.first().money(QStringLiteral("WNum"));
}

void chargeBedFee(db::Database& conn, const db::Row& line, const QString& room)
{
    const db::RecordSet bed = conn.query(
        QStringLiteral("SELECT HouseType_Bed_Prices.PriceID, Houses.BedNum FROM Houses INNER JOIN HouseType_Bed_Prices"
                       " ON Houses.HouseType = HouseType_Bed_Prices.HouseType"
                       " WHERE Houses.HouseCode = ? AND COALESCE(Houses.BedNum, 0) > 0"
                       " ORDER BY HouseType_Bed_Prices.PriceID"),
        {room});
    if (bed.isEmpty()) return;
    // A type with several bed items uses the one with the lowest PriceID, so that repeated calls
    // for the room pick the same one.
    const QString bedItem = bed.first().text(QStringLiteral("PriceID"));
    const Money beds = bed.first().money(QStringLiteral("BedNum"));

    // Starts at one clock, to which each extra-clock item adds its largest total: 2 for one item
    // and 1 for another make 1 + 2 + 1 = 4.
    Money clocks = Money::fromInt(1);
    const db::RecordSet extra = conn.query(
        QStringLiteral("SELECT DISTINCT Prices.PriceID") + kTimedInRoom + QStringLiteral(" AND Prices.PriceName LIKE ?"),
        {room, CurUserCode, bedItem, QStringLiteral("%加钟%")});
    for (const db::Row& e : extra) {
        const Money total = largestTechnicianTotal(conn, room, bedItem, e.text(QStringLiteral("PriceID")));
        if (total > Money()) clocks += total;
    }
    // Still 1 means that no extra-clock item added anything. The largest total over the timed
    // items then replaces the 1 instead of adding to it; with no timed item either, one clock is
    // charged.
    if (clocks == Money::fromInt(1)) {
        const Money total = largestTechnicianTotal(conn, room, bedItem, QString());
        if (total > Money()) clocks = total;
    }
    const Money units = beds * clocks;

    // The search goes by room and not by hand tag, so services of several tags in one room share
    // the line; SourceID -1 tells it from other lines with the same item.
    const db::RecordSet found = conn.query(
        QStringLiteral("SELECT OrderID, ItemNum FROM OrderTemp WHERE HouseCode = ? AND PriceID = ? AND SourceID = -1"
                       " AND UserCode = ? ORDER BY OrderID"),
        {room, bedItem, CurUserCode});
    if (found.isEmpty()) {
        const QString now = GetServerTime();
        const Money amount = GetItemMoney(bedItem, {}, {}, units, 0);
        // Hand tag and BG come from the service that first brought the line, while the empty
        // EmpCode keeps it out of the technicians' totals.
        conn.exec(QStringLiteral("INSERT INTO OrderTemp (HandCode, HouseCode, PriceId, ItemNum, EmpCode, PriceMoney, "
                                 "PriceRecvMoney, ShouldMoney, RecvMoney, WorkSele, Money_Locked, WorkStartTime, "
                                 "WorkEndTime, OrderTime, UserCode, ComputerName, BG, SourceID) "
                                 "VALUES (?, ?, ?, ?, '', ?, ?, ?, ?, 1, 0, ?, ?, ?, ?, ?, ?, -1)"),
                  {nonNull(line.text(QStringLiteral("HandCode"))), room, bedItem, units.toDb(), amount.toDb(),
                   amount.toDb(), amount.toDb(), amount.toDb(), now, now, now, CurUserCode, nonNull(PCName),
                   nonNull(line.text(QStringLiteral("BG")))});
    } else if (found.first().money(QStringLiteral("ItemNum")) < units) {
        // Reached only when the units have grown: 2 beds at 3 clocks need 6, so a line of 4 is
        // raised and one of 6 stays. The repricing derives the line's other amounts from
        // PriceMoney.
        conn.exec(QStringLiteral("UPDATE OrderTemp SET ItemNum = ?, PriceMoney = ? WHERE OrderID = ?"),
                  {units.toDb(), GetItemMoney(bedItem, {}, {}, units, 0).toDb(),
                   found.first().toInt(QStringLiteral("OrderID"))});
    }
}

} // namespace

void CalcuHouseMoney(db::Database& conn, qint64 orderId, const QString& handCode, const QString& houseCode,
                     const QString& itemPriceId)
{
    const db::RecordSet lines = conn.query(QStringLiteral("SELECT * FROM OrderTemp WHERE OrderID = ?"), {orderId});
    if (lines.isEmpty()) return;
    const db::Row& line = lines.first();
    const Money quantity = line.money(QStringLiteral("ItemNum"));
    const QString workSele =
        QString::number(line.isNull(QStringLiteral("WorkSele")) ? 1 : line.toInt(QStringLiteral("WorkSele")));

    // Several rows of one room type and item are taken in the order they were entered.
    const db::RecordSet fees = conn.query(
        QStringLiteral("SELECT HouseType_Prices.TypePriceID, HouseType_Prices.HeBingBL, HouseType_Prices.WorkSeleList"
                       " FROM HouseType_Prices INNER JOIN HouseTypes ON HouseType_Prices.HouseType = HouseTypes.HouseType"
                       " INNER JOIN Houses ON HouseTypes.HouseType = Houses.HouseType"
                       " WHERE HouseType_Prices.ItemPriceID = ? AND Houses.HouseCode = ? ORDER BY HouseType_Prices.ID"),
        {itemPriceId, houseCode});
    for (const db::Row& fee : fees) {
        const bool merged = fee.toBool(QStringLiteral("HeBingBL"));
        // Asked anew for each row, after the writes of the rows before it, because the units still
        // due depend on what the bill already charges.
        const Money units = GetHouseTypeFreeNum(conn, handCode, houseCode, itemPriceId, quantity, merged ? 1 : 0);
        if (units <= Money()) continue;
        const QString kinds = fee.text(QStringLiteral("WorkSeleList"));
        if (!kinds.isEmpty() && !InItemList(kinds, workSele)) continue;
        const QString feeItem = fee.text(QStringLiteral("TypePriceID"));
        const Money amount = GetItemMoney(feeItem, {}, {}, units, 0);
        if (merged) {
            conn.exec(QStringLiteral("UPDATE OrderTemp SET HousePriceID = ?, HousePrice_Num = ?, HousePrice_Money = ?"
                                     " WHERE OrderID = ?"),
                      {feeItem, units.toDb(), amount.toDb(), orderId});
            continue;
        }
        // The fee line copies the technician, start kind and work times of the service. With the
        // technician on it, it also enters the clock totals of the bed fee if its item has an
        // HourNum above 0.
        conn.exec(QStringLiteral("INSERT INTO OrderTemp (HandCode, HouseCode, EmpCode, PriceId, ItemNum, PriceMoney, "
                                 "PriceRecvMoney, ShouldMoney, RecvMoney, WorkSele, Money_Locked, WorkStartTime, "
                                 "WorkEndTime, OrderTime, UserCode, ComputerName, BG, SourceID, HelpStr) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {nonNull(line.text(QStringLiteral("HandCode"))), nonNull(line.text(QStringLiteral("HouseCode"))),
                   nonNull(line.text(QStringLiteral("EmpCode"))), feeItem, units.toDb(), amount.toDb(), amount.toDb(),
                   amount.toDb(), amount.toDb(), line.value(QStringLiteral("WorkSele")),
                   textOrNull(line.text(QStringLiteral("WorkStartTime"))),
                   textOrNull(line.text(QStringLiteral("WorkEndTime"))), line.value(QStringLiteral("OrderTime")),
                   CurUserCode, nonNull(PCName), line.value(QStringLiteral("BG")), orderId,
                   QStringLiteral("房费(") + itemPriceId + u')'});
    }

    // Does not depend on the fee rows: the bed fee is brought up to date even when none of them
    // charged anything.
    if (!line.text(QStringLiteral("EmpCode")).isEmpty()) chargeBedFee(conn, line, houseCode);
}

} // namespace pricing
