/*
 * Prices the working bill in OrderTemp with a booking's agreed prices and adds the room and bed
 * fees its service lines bring along. ApplyGroupPrices reads the bill and the booking's price
 * runs, works out the new amounts in memory through priceWorkingBill, and only then writes them
 * and the totals derived from them. CalcuGroupHouseMoney takes one service line, charges its room
 * fee and then, if a technician is on it, the bed fee of the room. Both paths get their amounts
 * from GetGroupPrice and commit their own transaction last. The fee path leaves ShouldMoney and
 * RecvMoney untouched; here it is ApplyGroupPrices that sums a merged room fee into them.
 */
#include "groups/GroupPricing.h"

#include "core/RoomFees.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QHash>
#include <QSet>
#include <QVector>
#include <algorithm>
#include <functional>

namespace groups {

QString columnName(PriceColumn column)
{
    // The result is pasted into SQL text and also used to read the column back from the row, so it
    // has to stay one of these fixed names.
    return column == PriceColumn::Guide ? QStringLiteral("Guide_Price") : QStringLiteral("Guest_Price");
}

namespace {

// Codes compare as the database compares them: letter case and surrounding
// blanks ignored.
bool sameCode(const QString& a, const QString& b)
{
    // Both sides are trimmed, so " a1" equals "A1 ", and a null code equals an empty one.
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The largest whole number not above `m` (a half-item rule cuts 2.5 to 2).
Money floorWhole(Money m)
{
    // The correction is for a negative amount cut toward zero: -2.5 cut to -2 lies above it and
    // becomes -3.
    const Money whole = Money::fromInt(m.wholePart());
    return whole > m ? whole - Money::fromInt(1) : whole;
}

// `m` to a whole number, a half to the even neighbour (2.5 gives 2, 3.5
// gives 4): how a quantity price is cut into whole units per clock.
qint64 wholeHalfEven(Money m)
{
    // Integer division cuts toward zero and the remainder takes the sign of the amount, so the
    // half is tested on its absolute value. The step away from zero takes its sign from the
    // amount, not from q, because q is already 0 for an amount such as -0.7, which gives -1.
    const qint64 q = m.units() / Money::Scale;
    const qint64 r = m.units() % Money::Scale;
    const qint64 twice = (r < 0 ? -r : r) * 2;
    const qint64 away = m.units() < 0 ? -1 : 1;
    if (twice > Money::Scale || (twice == Money::Scale && q % 2 != 0)) return q + away;
    return q;
}

bool fractional(Money m) { return m.units() % Money::Scale != 0; }

// ---- ApplyGroupPrices -------------------------------------------------------

struct WorkingLine {
    qint64 orderId = 0;
    QString hand;
    QString priceId;
    Money num;
    QString start; // "" when none: sorts below every time
    bool locked = false;
};

QVector<WorkingLine> loadWorkingBill(db::Database& db, const QString& userCode)
{
    // OrderID order matters beyond the reading: among a tag's lines of equal quantity and start,
    // shareAmount keeps the first it meets, so the lowest OrderID gets the rest.
    QVector<WorkingLine> lines;
    for (const db::Row& r : db.query(QStringLiteral("SELECT OrderID, HandCode, PriceID, ItemNum, WorkStartTime, "
                                                    "Money_Locked FROM OrderTemp WHERE UserCode = ? ORDER BY OrderID"),
                                     {userCode}))
        lines.append({r.toInt("OrderID"), r.text("HandCode"), r.text("PriceID"), r.money("ItemNum"),
                      r.text("WorkStartTime"), r.toInt("Money_Locked") != 0});
    return lines;
}

// Items priced together by their quantity: one item alone, or the items of
// one price group, priced with the first one's prices.
struct PriceRun {
    // The first item of the run; the whole run's quantity is priced under this ID, so the other
    // items' own prices play no part.
    QString priceId;
    // An item with several quantity prices stands here once for each; only membership is tested,
    // so the repeats change nothing.
    QStringList items;
};

QVector<PriceRun> loadPriceRuns(db::Database& db, const QString& bookingNo)
{
    // One row per quantity price of an item; null and empty groups together,
    // then by entry so that both engines pick the same first item.
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT P.PriceID, P.PriceGroup FROM Group_Booking_Price P"
                       " INNER JOIN Group_Booking_MultiPrice M ON M.BookingNo = P.BookingNo AND M.PriceID = P.PriceID"
                       " WHERE P.BookingNo = ? ORDER BY COALESCE(P.PriceGroup, ''), P.ID"),
        {bookingNo});
    QVector<PriceRun> runs;
    // The index moves inside the body: by one for an item without a group, past the whole group
    // otherwise. An ungrouped item with three quantity prices gives three equal runs; pricing them
    // again writes the same amounts over the same lines.
    for (int i = 0; i < rows.size();) {
        const QString group = rows.at(i).text("PriceGroup").trimmed();
        PriceRun run{rows.at(i).text("PriceID"), {}};
        if (group.isEmpty()) {
            run.items << run.priceId;
            ++i;
        } else {
            // The first pass always matches, since the group was taken from this very row, so the
            // outer loop cannot stall.
            for (; i < rows.size() && sameCode(rows.at(i).text("PriceGroup"), group); ++i)
                run.items << rows.at(i).text("PriceID");
        }
        runs << run;
    }
    return runs;
}

// Shares `amount` over one tag's lines of a run (their quantities add up
// to `sum`): whole units per quantity, the rest to the first line (largest
// quantity, then latest start). Below one unit in all the first line takes
// everything.
void shareAmount(const QVector<const WorkingLine*>& lines, Money sum, Money amount, QHash<qint64, Money>& priced)
{
    // Needs at least one line, as the result is dereferenced at once; priceWorkingBill passes only
    // tags that have one.
    const WorkingLine* first = *std::max_element(lines.begin(), lines.end(), [](auto a, auto b) {
        return a->num != b->num ? a->num < b->num : a->start < b->start;
    });
    if (sum < Money::fromInt(1)) {
        for (const WorkingLine* l : lines) priced[l->orderId] = l == first ? amount : Money();
        return;
    }
    // The sum is at least 1 here, so its rounded value is never 0 as a divisor. For an amount of
    // 100 over quantities 2 and 1 the unit is 33, the rest 1, and the lines get 67 and 33.
    const Money unit = Money::fromInt(wholeHalfEven(amount) / wholeHalfEven(sum));
    // The rest is taken against the exact sum, so the shares always add up to the amount, and it
    // may be negative: 101 over 1.5 and 1 divides by 2 (2.5 to even), giving a unit of 50 and a
    // rest of -24, so the lines get 51 and 50.
    const Money rest = amount - unit * sum;
    for (const WorkingLine* l : lines) priced[l->orderId] = unit * l->num + (l == first ? rest : Money());
}

// The new PriceMoney of every line to reprice, by OrderID.
QHash<qint64, Money> priceWorkingBill(const QVector<WorkingLine>& bill, const QVector<PriceRun>& runs,
                                      const QString& handCode,
                                      const std::function<Money(const QString&, Money, bool)>& price)
{
    QHash<qint64, Money> priced;
    // Lines handled by a run, whether or not they got an amount; the loop over single lines at the
    // end leaves them out.
    QSet<qint64> done;
    const auto ofTag = [&](const WorkingLine& l) { return handCode.isEmpty() || sameCode(l.hand, handCode); };

    for (const PriceRun& run : runs) {
        // The run's lines by tag, in tag order.
        QVector<const WorkingLine*> lines;
        // The pointers lead into the caller's bill, which must not change while they are in use.
        for (const WorkingLine& l : bill)
            if (std::any_of(run.items.begin(), run.items.end(), [&](const QString& i) { return sameCode(i, l.priceId); }))
                lines << &l;
        // Brings each tag's lines next to each other, which the grouping below relies on. Being
        // stable, it keeps them in OrderID order within a tag.
        std::stable_sort(lines.begin(), lines.end(), [](auto a, auto b) {
            return a->hand.trimmed().compare(b->hand.trimmed(), Qt::CaseInsensitive) < 0;
        });
        for (int i = 0; i < lines.size();) {
            QVector<const WorkingLine*> tagLines;
            for (const QString tag = lines.at(i)->hand; i < lines.size() && sameCode(lines.at(i)->hand, tag); ++i)
                tagLines << lines.at(i);
            // The index is already past this tag, so skipping it here cannot loop forever.
            if (!ofTag(*tagLines.first())) continue;
            Money sum;
            for (const WorkingLine* l : tagLines) {
                sum += l->num;
                // Marked before the sum is tested, so that lines of a run whose quantities add up
                // to nothing keep their amounts instead of being priced one by one below.
                done.insert(l->orderId);
            }
            if (sum <= Money()) continue;
            shareAmount(tagLines, sum, price(run.priceId, sum, true), priced);
        }
    }

    for (const WorkingLine& l : bill)
        if (!done.contains(l.orderId) && ofTag(l) && !l.locked && l.num > Money())
            priced[l.orderId] = price(l.priceId, l.num, false);
    return priced;
}

// ---- CalcuGroupHouseMoney ---------------------------------------------------

QVariant textOrNull(const db::Row& r, const QString& column)
{
    // An empty time is written as NULL rather than as an empty string.
    const QString v = r.text(column);
    return v.isEmpty() ? QVariant() : QVariant(v);
}

// Charges the room fee that the item brings in this kind of room. The units come from
// GetHouseTypeFreeNum, and the amount is either put on the service line itself or written as a new
// line.
void chargeRoomFee(db::Database& db, const db::Row& line, qint64 orderId, const QString& houseCode,
                   const QString& priceId, PriceColumn column, const QString& bookingNo, const QString& userCode)
{
    const db::RecordSet fee = db.query(
        QStringLiteral("SELECT HouseType_Prices.TypePriceID, HouseType_Prices.HeBingBL FROM HouseType_Prices"
                       " INNER JOIN HouseTypes ON HouseType_Prices.HouseType = HouseTypes.HouseType"
                       " INNER JOIN Houses ON HouseTypes.HouseType = Houses.HouseType"
                       " WHERE HouseType_Prices.ItemPriceID = ? AND Houses.HouseCode = ?"
                       " ORDER BY HouseType_Prices.ID LIMIT 1"),
        {priceId, houseCode});
    // No fee is set up for this item and room type, so the service line stands alone.
    if (fee.isEmpty()) return;
    const QString feeItem = fee.first().text("TypePriceID");
    const bool merged = fee.first().toBool("HeBingBL");
    // Counted under the tag as this bill stores it: the fees charged before
    // sit under that form, whatever form the caller padded the tag to.
    const Money units = GetHouseTypeFreeNum(db, line.text("HandCode"), houseCode, priceId, line.money("ItemNum"),
                                            merged ? 1 : 0);
    // With no units left to charge, neither the service line nor the bill is touched.
    if (units <= Money()) return;
    const Money amount = GetGroupPrice(db, feeItem, column, units, bookingNo, true);
    // The merged fee goes into the HousePrice columns and leaves PriceMoney alone, so repricing
    // the service line later does not lose it.
    if (merged) {
        db.exec(QStringLiteral("UPDATE OrderTemp SET HousePriceID = ?, HousePrice_Num = ?, HousePrice_Money = ?"
                               " WHERE OrderID = ? AND UserCode = ?"),
                {feeItem, units.toDb(), amount.toDb(), orderId, userCode});
        return;
    }
    // The new line carries the service line's OrderID as its SourceID and starts unlocked, so a
    // later ApplyGroupPrices can reprice it like any other.
    db.exec(QStringLiteral("INSERT INTO OrderTemp (HandCode, HouseCode, PriceID, ItemNum, EmpCode, PriceMoney, WorkSele,"
                           " Money_Locked, WorkStartTime, WorkEndTime, OrderTime, UserCode, BG, SourceID, HelpStr)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)"),
            {line.value("HandCode"), line.value("HouseCode"), feeItem, units.toDb(), line.value("EmpCode"),
             amount.toDb(), line.value("WorkSele"), textOrNull(line, "WorkStartTime"),
             textOrNull(line, "WorkEndTime"), textOrNull(line, "OrderTime"), userCode, line.value("BG"), orderId,
             QStringLiteral("房费(") + priceId + u')'});
}

// Clocks worked in the room, for its beds: every add-clock item's largest
// quantity by one technician added to the first clock; without any, the
// largest quantity of timed work by one technician.
Money roomClocks(db::Database& db, const QString& houseCode, const QString& bedItem, const QString& userCode)
{
    // One row per item and technician. The bed item itself is left out, or the fee would count its
    // own units as clocks worked.
    const db::RecordSet work = db.query(
        QStringLiteral("SELECT T.PriceID, T.EmpCode, P.PriceName, SUM(T.ItemNum) AS Num FROM OrderTemp T"
                       " INNER JOIN Prices P ON P.PriceID = T.PriceID"
                       " WHERE T.UserCode = ? AND T.HouseCode = ? AND COALESCE(T.EmpCode, '') <> ''"
                       " AND COALESCE(P.HourNum, 0) > 0 AND T.PriceID <> ?"
                       " GROUP BY T.PriceID, T.EmpCode, P.PriceName"),
        {userCode, houseCode, bedItem});
    QHash<QString, Money> addClock; // the largest by one technician, per add-clock item
    QHash<QString, Money> byTechnician;
    for (const db::Row& r : work) {
        const Money num = r.money("Num");
        // Keys are trimmed and lower-cased, so that one technician written in two ways adds up as
        // one.
        const QString emp = r.text("EmpCode").trimmed().toLower();
        byTechnician[emp] += num;
        if (r.text("PriceName").contains(QStringLiteral("加钟"))) {
            const QString item = r.text("PriceID").trimmed().toLower();
            if (!addClock.contains(item) || addClock[item] < num) addClock[item] = num;
        }
    }
    Money count = Money::fromInt(1);
    // With technician A at 2 and B at 1 of the same add-clock item, the larger counts and the room
    // has 1 + 2 = 3 clocks; a second add-clock item with 1 makes it 4.
    for (const Money& num : std::as_const(addClock))
        if (num > Money()) count += num;
    // Still 1 means no add-clock quantity was found. Technicians with 3 and 2 clocks then give 3,
    // a lone half clock gives 0.5, and a room without timed work stays at 1.
    if (count == Money::fromInt(1)) {
        Money most;
        for (const Money& num : std::as_const(byTechnician)) most = std::max(most, num);
        if (most > Money()) count = most;
    }
    return count;
}

void chargeBedFee(db::Database& db, const db::Row& line, const QString& houseCode, PriceColumn column,
                  const QString& bookingNo, const QString& userCode)
{
    const db::RecordSet bed = db.query(
        QStringLiteral("SELECT Houses.BedNum, HouseType_Bed_Prices.PriceID FROM Houses"
                       " INNER JOIN HouseType_Bed_Prices ON Houses.HouseType = HouseType_Bed_Prices.HouseType"
                       " WHERE Houses.HouseCode = ? AND COALESCE(Houses.BedNum, 0) > 0"
                       " ORDER BY HouseType_Bed_Prices.PriceID LIMIT 1"),
        {houseCode});
    // A room without beds, or a room type without a bed item, has no bed fee.
    if (bed.isEmpty()) return;
    const QString bedItem = bed.first().text("PriceID");
    // Recounted over the whole room each time, not added to: 3 clocks in a room of 2 beds are 6
    // units, priced as one quantity.
    const Money units = roomClocks(db, houseCode, bedItem, userCode) * bed.first().toInt("BedNum");
    const Money amount = GetGroupPrice(db, bedItem, column, units, bookingNo, true);

    // One bed-fee line per room, whichever tag opened it; it only grows, so
    // a smaller count from a later line never gives units back.
    const QVariant bedLine = db.scalar(
        QStringLiteral("SELECT OrderID FROM OrderTemp WHERE UserCode = ? AND HouseCode = ? AND PriceID = ?"
                       " AND SourceID = -1 ORDER BY OrderID LIMIT 1"),
        {userCode, houseCode, bedItem});
    if (!bedLine.isNull()) {
        // The condition is stored minus new below 0, so a stored 4 becomes 6 while a stored 6
        // stays when 4 is counted. The units are bound twice, first as the new value and last for
        // the comparison.
        db.exec(QStringLiteral("UPDATE OrderTemp SET ItemNum = ?, PriceMoney = ? WHERE OrderID = ? AND %1 < 0")
                    .arg(db.dialect().moneySub("COALESCE(ItemNum, 0)", "?")),
                {units.toDb(), amount.toDb(), bedLine, units.toDb()});
        return;
    }
    // Written without a technician, since the fee belongs to the room and not to whoever's line
    // opened it.
    db.exec(QStringLiteral("INSERT INTO OrderTemp (HandCode, HouseCode, PriceID, ItemNum, EmpCode, PriceMoney, WorkSele,"
                           " Money_Locked, WorkStartTime, WorkEndTime, OrderTime, UserCode, BG, SourceID)"
                           " VALUES (?, ?, ?, ?, '', ?, 1, 0, GETDATE(), GETDATE(), GETDATE(), ?, ?, -1)"),
            {line.value("HandCode"), houseCode, bedItem, units.toDb(), amount.toDb(), userCode, line.value("BG")});
}

} // namespace

Money GetGroupPrice(db::Database& db, const QString& priceId, PriceColumn column, Money quantity,
                    const QString& bookingNo, bool quantityPrices)
{
    // Settled before any reading: a quantity of 0 costs nothing whatever was agreed.
    if (quantity.isZero()) return Money();
    const QString col = columnName(column);

    if (quantityPrices) {
        // Compared as a difference: SQLite keeps the quantity as a number
        // and the bound one is text.
        const Money total = Money::fromDb(db.scalar(
            QStringLiteral("SELECT %1 FROM Group_Booking_MultiPrice WHERE BookingNo = ? AND PriceID = ?"
                           " AND %2 = 0 AND COALESCE(%1, 0) <> 0 LIMIT 1").arg(col, db.dialect().moneySub("ItemNum", "?")),
            {bookingNo, priceId, quantity.toDb()}));
        if (!total.isZero()) return total;
    }

    // A null price means nothing was agreed and falls through to the item's own price, while a
    // stored 0 is found here and makes the item free.
    const db::RecordSet unit = db.query(
        QStringLiteral("SELECT %1 FROM Group_Booking_Price WHERE BookingNo = ? AND PriceID = ? AND %1 IS NOT NULL"
                       " ORDER BY ID LIMIT 1").arg(col),
        {bookingNo, priceId});
    // Rounded after multiplying, not before: 41.15 for 3 is 123.45 and costs 123.5.
    if (!unit.isEmpty()) return (unit.first().money(col) * quantity).rounded(1);

    const db::RecordSet item = db.query(
        QStringLiteral("SELECT Price, GroupPrice, HalfItem_Price FROM Prices WHERE PriceID = ?"), {priceId});
    if (item.isEmpty()) return Money();
    const db::Row& p = item.first();
    const Money groupPrice = p.money("GroupPrice");
    const Money unitPrice = groupPrice > Money() ? groupPrice : p.money("Price");
    const Money half = p.money("HalfItem_Price");
    // With a unit price of 100 and a half-item price of 60, a quantity of 2.5 costs 200 + 60 =
    // 260, and 0.5 costs just the 60.
    if (half > Money() && fractional(quantity)) return (unitPrice * floorWhole(quantity)).rounded(1) + half;
    return (unitPrice * quantity).rounded(1);
}

void ApplyGroupPrices(db::Database& db, const QString& bookingNo, PriceColumn column, const QString& handCode,
                      const QString& userCode)
{
    db::Transaction tx(db);
    const QVector<WorkingLine> bill = loadWorkingBill(db, userCode);
    // Nothing has been written yet, so leaving without a commit loses nothing.
    if (bill.isEmpty()) return;
    const QVector<PriceRun> runs = loadPriceRuns(db, bookingNo);

    // Many lines share an item and quantity: each price is read once.
    QHash<QString, Money> known;
    const auto price = [&](const QString& priceId, Money quantity, bool quantityPrices) {
        // The flag is part of the key because the same item and quantity can cost one amount with
        // quantity prices and another without.
        const QString key = priceId.trimmed().toLower() + u'|' + QString::number(quantity.units()) + u'|'
                            + QString::number(quantityPrices);
        auto it = known.find(key);
        if (it == known.end())
            it = known.insert(key, GetGroupPrice(db, priceId, column, quantity, bookingNo, quantityPrices));
        return *it;
    };
    // All amounts are worked out before the first write, so no price depends on a half-updated
    // bill.
    const QHash<qint64, Money> priced = priceWorkingBill(bill, runs, handCode, price);

    for (auto it = priced.begin(); it != priced.end(); ++it)
        db.exec(QStringLiteral("UPDATE OrderTemp SET PriceMoney = ? WHERE OrderID = ? AND UserCode = ?"),
                {it.value().toDb(), it.key(), userCode});
    // Has to run after the updates above, as it reads the PriceMoney they wrote. A line of 100
    // with a merged room fee of 30 gets 130 as ShouldMoney and RecvMoney, but 100 as
    // PriceRecvMoney.
    const QString should = db.dialect().moneyAdd("COALESCE(PriceMoney, 0)", "COALESCE(HousePrice_Money, 0)");
    db.exec(QStringLiteral("UPDATE OrderTemp SET ShouldMoney = %1, RecvMoney = %1, PriceRecvMoney = COALESCE(PriceMoney, 0)"
                           " WHERE UserCode = ?").arg(should),
            {userCode});
    tx.commit();
}

void CalcuGroupHouseMoney(db::Database& db, qint64 orderId, const QString& handCode, const QString& houseCode,
                          const QString& priceId, PriceColumn column, const QString& bookingNo,
                          const QString& userCode)
{
    Q_UNUSED(handCode); // the service line's own tag is the one that counts
    db::Transaction tx(db);
    const db::RecordSet found = db.query(
        QStringLiteral("SELECT HandCode, HouseCode, ItemNum, EmpCode, WorkSele, WorkStartTime, WorkEndTime, OrderTime,"
                       " BG FROM OrderTemp WHERE OrderID = ? AND UserCode = ?"),
        {orderId, userCode});
    // A line that is gone or sits in another user's bill brings no fees.
    if (found.isEmpty()) return;
    const db::Row& line = found.first();
    chargeRoomFee(db, line, orderId, houseCode, priceId, column, bookingNo, userCode);
    // The bed fee counts the bill as it stands after the room fee: a room fee line just written
    // carries the same technician and room, and counts as timed work if its item has an HourNum
    // above 0.
    if (!line.text("EmpCode").trimmed().isEmpty()) chargeBedFee(db, line, houseCode, column, bookingNo, userCode);
    tx.commit();
}

} // namespace groups
