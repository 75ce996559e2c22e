#include "core/GroupCommission.h"

#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Database.h"

#include <QHash>
#include <QSet>
#include <optional>

namespace {

bool sameCode(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The list's texts are empty where a value is missing, never Null.
QString orEmpty(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// Hides the window's progress display however the recount ends.
class ProgressShown {
public:
    explicit ProgressShown(GroupTCProgress* p) : p_(p)
    {
        if (p_) {
            p_->setValue(0);
            p_->setVisible(true);
        }
    }
    ~ProgressShown() { if (p_) p_->setVisible(false); }
    void restart(int maximum)
    {
        value_ = 0;
        if (p_) {
            p_->setMaximum(maximum);
            p_->setValue(0);
        }
    }
    void advance() { if (p_) p_->setValue(++value_); }

private:
    GroupTCProgress* p_;
    int value_ = 0;
};

Money paidWith(db::Database& conn, const QString& bookingNo, const QString& payMentCode)
{
    if (payMentCode.isEmpty()) return Money();
    return Money::fromDb(conn.scalar(
        QStringLiteral("SELECT SUM(Bills_Currency.Cy_Money) FROM Bills INNER JOIN Bills_Currency "
                       "ON Bills.BillID = Bills_Currency.BillID WHERE Bills.BookingNo = ? AND Bills_Currency.PayMentCode = ?"),
        {bookingNo, payMentCode}));
}

} // namespace

Money GetGroupItemTC(const QString& priceId, Money quantity, const db::RecordSet& prices,
                     const db::RecordSet& multiPrices)
{
    Money tc;
    bool priced = false;
    for (const db::Row& r : prices) {
        if (sameCode(r.text(QStringLiteral("PriceID")), priceId)) {
            tc = (r.money(QStringLiteral("Guest_Price")) - r.money(QStringLiteral("Guide_Price"))) * quantity;
            priced = true;
            break;
        }
    }
    if (!priced) return Money();
    for (const db::Row& r : multiPrices) {
        if (sameCode(r.text(QStringLiteral("PriceID")), priceId) && r.money(QStringLiteral("ItemNum")) == quantity)
            return r.money(QStringLiteral("Guest_Price")) - r.money(QStringLiteral("Guide_Price"));
    }
    return tc;
}

Money CalcuGroupTC(const QString& bookingNo, const GroupTCCondition& condition, bool save, GroupTCProgress* progress)
{
    db::Database& conn = db::AdoConn();
    std::optional<db::Transaction> unit;
    if (save) {
        unit.emplace(conn);
        // A second workstation recounting the same booking waits here until
        // this recount is committed, so the two lists never mix.
        conn.exec(QStringLiteral("UPDATE Group_Booking SET GroupName = GroupName WHERE BookingNo = ?"), {bookingNo});
        conn.exec(QStringLiteral("DELETE FROM Group_TCList WHERE BookingNo = ?"), {bookingNo});
    }
    const QString now = GetServerTime();

    QString sql = QStringLiteral("SELECT * FROM Orders WHERE Group_PayMode = 2 AND HandCode <> '' AND ItemNum > 0 AND BookingNo = ?");
    QVariantList params{bookingNo};
    if (condition.billId > 0) {
        sql += QStringLiteral(" AND BillID = ?");
        params << condition.billId;
    }
    if (!condition.recvUser.isEmpty()) {
        sql += QStringLiteral(" AND RecvUser = ?");
        params << condition.recvUser;
    }
    if (!condition.recvFrom.isEmpty()) {
        sql += QStringLiteral(" AND RecvTime >= ?");
        params << condition.recvFrom;
    }
    if (!condition.recvTo.isEmpty()) {
        sql += QStringLiteral(" AND RecvTime <= ?");
        params << condition.recvTo;
    }
    sql += QStringLiteral(" ORDER BY BillID, HandCode, COALESCE(HouseCode, ''), PriceID, OrderID");
    const db::RecordSet lines = conn.query(sql, params);

    if (lines.isEmpty()) {
        if (save) {
            conn.exec(QStringLiteral("UPDATE Group_TC SET ShouldTC_Money = 0, TC_Money = 0, Sub_Money = 0, Free_Money = 0, "
                                     "UserCode = ?, ModiTime = ? WHERE BookingNo = ?"),
                      {CurUserCode, now, bookingNo});
            unit->commit();
        }
        return Money();
    }

    std::optional<ProgressShown> shown;
    if (save) shown.emplace(progress);

    const QString groupName = orEmpty(
        conn.scalar(QStringLiteral("SELECT GroupName FROM Group_Booking WHERE BookingNo = ?"), {bookingNo}).toString());
    QHash<QString, QString> itemNames;
    for (const db::Row& r : conn.query(QStringLiteral("SELECT PriceID, PriceName FROM Prices")))
        itemNames.insert(r.text(QStringLiteral("PriceID")).toLower(), r.text(QStringLiteral("PriceName")));
    // Empty and null price groups sort first, as single items.
    const db::RecordSet prices = conn.query(
        QStringLiteral("SELECT * FROM Group_Booking_Price WHERE BookingNo = ? ORDER BY COALESCE(PriceGroup, ''), PriceID"),
        {bookingNo});
    const db::RecordSet multiPrices =
        conn.query(QStringLiteral("SELECT * FROM Group_Booking_MultiPrice WHERE BookingNo = ?"), {bookingNo});
    const db::RecordSet inclusions = conn.query(QStringLiteral(
        "SELECT Houses.HouseCode AS HouseCode, HouseType_Prices.ItemPriceID AS ItemPriceID, "
        "HouseType_Prices.TypePriceID AS TypePriceID FROM Houses INNER JOIN HouseType_Prices "
        "ON Houses.HouseType = HouseType_Prices.HouseType "
        "WHERE HouseType_Prices.ItemPriceID <> '' AND COALESCE(HouseType_Prices.HeBingBL, 0) <> 0"));

    Money total;
    for (int i = 0; i < prices.size();) {
        const QString item = prices.at(i).text(QStringLiteral("PriceID"));
        const QString group = prices.at(i).text(QStringLiteral("PriceGroup"));
        QStringList items{item};
        int j = i + 1;
        if (!group.isEmpty()) {
            while (j < prices.size() && sameCode(prices.at(j).text(QStringLiteral("PriceGroup")), group))
                items << prices.at(j++).text(QStringLiteral("PriceID"));
        }
        i = j;
        const QString name = orEmpty(itemNames.contains(item.toLower()) ? itemNames.value(item.toLower()) : item);

        QVector<const db::Row*> restricted;
        for (const db::Row& line : lines) {
            const QString lineItem = line.text(QStringLiteral("PriceID"));
            for (const QString& it : items) {
                if (sameCode(lineItem, it)) {
                    restricted << &line;
                    break;
                }
            }
        }

        // One bill and hand tag at a time.
        for (int k = 0; k < restricted.size();) {
            const qint64 billId = restricted.at(k)->toInt(QStringLiteral("BillID"));
            const QString hand = restricted.at(k)->text(QStringLiteral("HandCode"));
            const QString billCode = orEmpty(restricted.at(k)->text(QStringLiteral("BillCode")));
            QVector<const db::Row*> run;
            while (k < restricted.size() && restricted.at(k)->toInt(QStringLiteral("BillID")) == billId
                   && sameCode(restricted.at(k)->text(QStringLiteral("HandCode")), hand))
                run << restricted.at(k++);

            if (shown) shown->restart(restricted.size());
            Money quantity;
            Money received;
            QVector<QPair<QString, Money>> roomLines;
            for (const db::Row* line : run) {
                quantity += line->money(QStringLiteral("ItemNum"));
                received += line->money(QStringLiteral("PriceRecvMoney"));
                const QString room = line->text(QStringLiteral("HouseCode"));
                if (!room.isEmpty()) roomLines.append({room, line->money(QStringLiteral("ItemNum"))});
                if (shown) shown->advance();
            }

            const Money itemTC = GetGroupItemTC(item, quantity, prices, multiPrices);
            Money tc = itemTC;
            if (!roomLines.isEmpty()) {
                // Room types whose price includes the item add the commission
                // of their own price item for the quantity used in them.
                QStringList placeholders;
                QVariantList rooms;
                QSet<QString> seen;
                for (const auto& rl : roomLines) {
                    if (seen.contains(rl.first.toLower())) continue;
                    seen.insert(rl.first.toLower());
                    placeholders << QStringLiteral("?");
                    rooms << rl.first;
                }
                const db::RecordSet houses = conn.query(
                    QStringLiteral("SELECT HouseCode, HouseType FROM Houses WHERE HouseCode IN (%1) ORDER BY HouseType, HouseCode")
                        .arg(placeholders.join(QStringLiteral(", "))),
                    rooms);
                for (int h = 0; h < houses.size();) {
                    const QString type = houses.at(h).text(QStringLiteral("HouseType"));
                    const QString firstRoom = houses.at(h).text(QStringLiteral("HouseCode"));
                    QStringList typeRooms;
                    while (h < houses.size() && sameCode(houses.at(h).text(QStringLiteral("HouseType")), type))
                        typeRooms << houses.at(h++).text(QStringLiteral("HouseCode"));
                    Money used;
                    for (const auto& rl : roomLines) {
                        for (const QString& r : typeRooms) {
                            if (sameCode(rl.first, r)) {
                                used += rl.second;
                                break;
                            }
                        }
                    }
                    if (used <= Money()) continue;
                    for (const db::Row& inc : inclusions) {
                        if (sameCode(inc.text(QStringLiteral("HouseCode")), firstRoom)
                            && sameCode(inc.text(QStringLiteral("ItemPriceID")), item)) {
                            tc += GetGroupItemTC(inc.text(QStringLiteral("TypePriceID")), used, prices, multiPrices);
                            break;
                        }
                    }
                }
            }

            if (save && tc > Money()) {
                conn.exec(QStringLiteral("INSERT INTO Group_TCList (BookingNo, GroupName, BillCode, HandCode, PriceID, PriceName, "
                                         "ItemNum, Pay_Money, TC_Money, UserCode, ModiTime, PMode) "
                                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                          {bookingNo, groupName, billCode, hand, item, name, quantity.toDb(), received.toDb(), tc.toDb(),
                           CurUserCode, now});
            }
            total += tc;

            if (save) {
                // The first lines carry up to the item's own commission each;
                // the last takes what is left, so the shares add up to tc.
                Money rest = tc;
                for (int l = 0; l < run.size(); ++l) {
                    Money share;
                    if (rest > Money() && l < run.size() - 1) {
                        share = qMin(rest, itemTC);
                        rest -= share;
                    } else {
                        share = rest;
                        rest = Money();
                    }
                    conn.exec(QStringLiteral("UPDATE Orders SET Group_TcMoney = ? WHERE OrderID = ?"),
                              {share.toDb(), run.at(l)->toInt(QStringLiteral("OrderID"))});
                }
            }
        }
    }

    if (!save) return total;

    const db::RecordSet summary = conn.query(
        QStringLiteral("SELECT COUNT(*) AS Wnum, PriceID, PriceName, ItemNum, TC_Money FROM Group_TCList "
                       "WHERE BookingNo = ? AND UserCode = ? AND PMode = 0 "
                       "GROUP BY PriceName, PriceID, ItemNum, TC_Money ORDER BY PriceID, ItemNum"),
        {bookingNo, CurUserCode});
    shown->restart(summary.size());
    for (const db::Row& r : summary) {
        conn.exec(QStringLiteral("INSERT INTO Group_TCList (BookingNo, GroupName, BillCode, HandCode, PriceID, PriceName, "
                                 "ItemNum, Pay_Money, TC_Money, UserCode, ModiTime, PMode) "
                                 "VALUES (?, ?, '', '', '', ?, ?, 0, ?, ?, ?, 1)"),
                  {bookingNo, groupName,
                   r.text(QStringLiteral("PriceName")) + QStringLiteral("(") + r.money(QStringLiteral("ItemNum")).toString()
                       + QStringLiteral(")"),
                   r.toInt(QStringLiteral("Wnum")), r.money(QStringLiteral("TC_Money")).toDb(), CurUserCode, now});
        shown->advance();
    }

    const Money deducted = paidWith(conn, bookingNo,
                                    GetSystemSetup(QStringLiteral("团体管理"), QStringLiteral("内扣付款方式的代码"), QString()));
    const Money free = paidWith(conn, bookingNo,
                                GetSystemSetup(QStringLiteral("团体管理"), QStringLiteral("免单付款方式的代码"), QString()));
    if (conn.query(QStringLiteral("SELECT BookingNo FROM Group_TC WHERE BookingNo = ?"), {bookingNo}).isEmpty()) {
        conn.exec(QStringLiteral("INSERT INTO Group_TC (BookingNo, ShouldTC_Money, TC_Money, Sub_Money, Free_Money, Pay_Money, "
                                 "UserCode, ModiTime) VALUES (?, ?, ?, ?, ?, 0, ?, ?)"),
                  {bookingNo, total.toDb(), (total - deducted).toDb(), deducted.toDb(), free.toDb(), CurUserCode, now});
    } else {
        conn.exec(QStringLiteral("UPDATE Group_TC SET ShouldTC_Money = ?, TC_Money = ?, Sub_Money = ?, Free_Money = ?, "
                                 "UserCode = ?, ModiTime = ? WHERE BookingNo = ?"),
                  {total.toDb(), (total - deducted).toDb(), deducted.toDb(), free.toDb(), CurUserCode, now, bookingNo});
    }
    unit->commit();
    return total;
}
