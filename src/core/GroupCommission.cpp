/*
 * Counts a group booking's commission from the gap between guest price and guide price, and can
 * store the result. CalcuGroupTC turns its condition into a filter, loads lines, prices and rooms
 * into one input and hands it to ComputeGroupTC, which does no database work itself. Without
 * saving, only the total comes back. With saving, one transaction locks the booking's row and its
 * lines, reads them, counts, and rewrites the list, the lines' shares and the account. The
 * counting walks neighbouring rows, so it depends on the sort orders of the loading queries.
 */
#include "core/GroupCommission.h"

#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"

#include <QSet>

#include <algorithm>

namespace {

// A null text equals an empty one here, so a caller for whom an empty code means "none" has to
// test for that first, as ComputeGroupTC does with the price group.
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
    // `p` may be null where there is no display to drive. The object does not own it, so the
    // display must outlive the recount.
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
        // The count starts over with each stage; otherwise the summary rows would go on from the
        // number of shares already written.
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

// Sums over all the booking's bills, whatever bill, cashier or time the recount's condition
// picked.
Money paidWith(db::Database& conn, const QString& bookingNo, const QString& payMentCode)
{
    // With no code set up the sum is zero; payments stored with an empty code are not to be
    // counted.
    if (payMentCode.isEmpty()) return Money();
    return Money::fromDb(conn.scalar(
        QStringLiteral("SELECT SUM(Bills_Currency.Cy_Money) FROM Bills INNER JOIN Bills_Currency "
                       "ON Bills.BillID = Bills_Currency.BillID WHERE Bills.BookingNo = ? AND Bills_Currency.PayMentCode = ?"),
        {bookingNo, payMentCode}));
}

} // namespace

// The commission for the whole `quantity`, not for one piece. With a guest price of 100 and a
// guide price of 80, 3 pieces give 60; if a multi-price row for exactly 3 has 250 and 200, the
// result is 50.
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
    // An item without a price row of its own earns nothing, even if a multi-price row names it.
    if (!priced) return Money();
    // A multi-price row holds prices for the quantity as a whole, so its difference is not
    // multiplied. Only an equal quantity matches: a row for 3 does nothing for 4.
    for (const db::Row& r : multiPrices) {
        if (sameCode(r.text(QStringLiteral("PriceID")), priceId) && r.money(QStringLiteral("ItemNum")) == quantity)
            return r.money(QStringLiteral("Guest_Price")) - r.money(QStringLiteral("Guide_Price"));
    }
    return tc;
}

// Deals the commission out to the lines in order, at most `itemCommission` to each but the last.
// 100 with 30 over three lines gives 30, 30, 40; 50 with 30 gives 30, 20, 0.
QList<Money> SplitGroupTC(Money commission, Money itemCommission, int lines)
{
    QList<Money> shares;
    Money rest = commission;
    for (int l = 0; l < lines; ++l) {
        Money share;
        if (rest > Money() && l < lines - 1) {
            share = qMin(rest, itemCommission);
            rest -= share;
        } else {
            // The last line takes all that is left, so the shares add up to the commission
            // exactly. A commission of zero or less goes whole to the first line, and the others
            // get zero.
            share = rest;
            rest = Money();
        }
        shares << share;
    }
    return shares;
}

namespace {

// The commission of one bill and hand tag's lines of `item`: the item's own,
// plus, for the lines in rooms whose type's price includes the item, the
// commission of the type's own price item for the quantity used in them.
Money runCommission(const GroupTCInput& in, const QString& item, Money itemTC, const QVector<const GroupTCLine*>& run)
{
    Money tc = itemTC;
    QVector<const GroupTCLine*> inRooms;
    for (const GroupTCLine* line : run)
        if (!line->houseCode.isEmpty()) inRooms << line;
    // Without a room no room type can add anything, which is why loadGroupTC may leave the rooms
    // and inclusions unread in that case.
    if (inRooms.isEmpty()) return tc;
    auto usedIn = [&](const QString& room) {
        for (const GroupTCLine* line : inRooms)
            if (sameCode(line->houseCode, room)) return true;
        return false;
    };
    // Keeps the order of `in.rooms`, which must come sorted by type: the loop below joins only
    // neighbours, and a type met twice would be priced as two smaller quantities.
    QVector<const GroupTCRoom*> rooms;
    for (const GroupTCRoom& r : in.rooms)
        if (usedIn(r.houseCode)) rooms << &r;
    // One room type at a time; its first room stands for the type.
    for (int h = 0; h < rooms.size();) {
        const QString type = rooms.at(h)->houseType;
        const QString firstRoom = rooms.at(h)->houseCode;
        QStringList typeRooms;
        while (h < rooms.size() && sameCode(rooms.at(h)->houseType, type)) typeRooms << rooms.at(h++)->houseCode;
        // The quantities of all the type's rooms are added before pricing. 2 in one room and 1 in
        // another are priced as 3, so a multi-price row for 3 can apply.
        Money used;
        for (const GroupTCLine* line : inRooms) {
            for (const QString& r : typeRooms) {
                if (sameCode(line->houseCode, r)) {
                    used += line->quantity;
                    // A line counts once, even if its room code is listed twice in different case.
                    break;
                }
            }
        }
        if (used <= Money()) continue;
        // Looking at the first room is enough because the inclusions are joined by room type,
        // which gives rooms of one type the same entries. Only the first matching entry counts.
        for (const GroupTCInclusion& inc : in.inclusions) {
            if (sameCode(inc.houseCode, firstRoom) && sameCode(inc.itemPriceId, item)) {
                tc += GetGroupItemTC(inc.typePriceId, used, in.prices, in.multiPrices);
                break;
            }
        }
    }
    return tc;
}

// Detail rows alike in item, name, quantity and commission make one summary
// row, ordered by item code (without regard to case) and quantity.
QVector<GroupTCSummary> summarise(const QVector<GroupTCDetail>& detail)
{
    // Points into `detail`, which must stay unchanged until the summary is built.
    struct Group {
        const GroupTCDetail* first;
        int count;
    };
    QVector<Group> groups;
    for (const GroupTCDetail& d : detail) {
        auto same = [&](const Group& g) {
            return g.first->priceName == d.priceName && sameCode(g.first->priceId, d.priceId)
                   && g.first->quantity == d.quantity && g.first->commission == d.commission;
        };
        const auto it = std::find_if(groups.begin(), groups.end(), same);
        if (it != groups.end()) ++it->count;
        else groups.append({&d, 1});
    }
    // Groups equal in code and quantity but different in name or commission keep the order in
    // which the detail first had them.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        const int c = a.first->priceId.compare(b.first->priceId, Qt::CaseInsensitive);
        if (c != 0) return c < 0;
        return a.first->quantity < b.first->quantity;
    });
    QVector<GroupTCSummary> out;
    // The commission shown is that of one detail row, not of the group: three rows of quantity 2
    // at 40 each give "name(2)", count 3, commission 40.
    for (const Group& g : groups)
        out.append({g.first->priceName + QStringLiteral("(") + g.first->quantity.toString() + QStringLiteral(")"), g.count,
                    g.first->commission});
    return out;
}

} // namespace

// Each price row or price group is taken once, its lines are cut into runs by bill and hand tag,
// and each run is priced as one quantity. The group's first row lends its code, name and price to
// all items of the group.
GroupTCFigures ComputeGroupTC(const GroupTCInput& in)
{
    GroupTCFigures f;
    const db::RecordSet& prices = in.prices;
    for (int i = 0; i < prices.size();) {
        // A price row, with the rows of its price group after it.
        const QString item = prices.at(i).text(QStringLiteral("PriceID"));
        const QString group = prices.at(i).text(QStringLiteral("PriceGroup"));
        QStringList items{item};
        int j = i + 1;
        // An empty group means the item stands alone. Without this test all ungrouped items would
        // merge into one group, since their empty texts compare equal.
        if (!group.isEmpty()) {
            while (j < prices.size() && sameCode(prices.at(j).text(QStringLiteral("PriceGroup")), group))
                items << prices.at(j++).text(QStringLiteral("PriceID"));
        }
        i = j;
        // The code stands in only where the item is not in the name list; a name that is there but
        // missing becomes an empty text. Keys are in lower case, as loadGroupTC stores them.
        const QString name = orEmpty(in.itemNames.contains(item.toLower()) ? in.itemNames.value(item.toLower()) : item);

        // Lines keep their loaded order, by bill and then hand tag, so a run stays together even
        // when its lines have different items of the group.
        QVector<const GroupTCLine*> restricted;
        for (const GroupTCLine& line : in.lines) {
            for (const QString& it : items) {
                if (sameCode(line.priceId, it)) {
                    restricted << &line;
                    break;
                }
            }
        }

        // One bill and hand tag at a time.
        for (int k = 0; k < restricted.size();) {
            const qint64 billId = restricted.at(k)->billId;
            const QString hand = restricted.at(k)->handCode;
            const QString billCode = orEmpty(restricted.at(k)->billCode);
            QVector<const GroupTCLine*> run;
            while (k < restricted.size() && restricted.at(k)->billId == billId && sameCode(restricted.at(k)->handCode, hand))
                run << restricted.at(k++);

            Money quantity;
            Money received;
            for (const GroupTCLine* line : run) {
                quantity += line->quantity;
                received += line->received;
            }
            // Priced on the run's summed quantity: lines of 1 and 2 are looked up as 3.
            const Money itemTC = GetGroupItemTC(item, quantity, in.prices, in.multiPrices);
            const Money tc = runCommission(in, item, itemTC, run);
            if (tc > Money()) f.detail.append({billCode, hand, item, name, quantity, received, tc});
            f.total += tc;
            // Shares are recorded for a zero commission too, though the list leaves such a run
            // out, so that saving overwrites what an earlier count left on the lines.
            const QList<Money> shares = SplitGroupTC(tc, itemTC, int(run.size()));
            for (int l = 0; l < run.size(); ++l) f.shares.append({run.at(l)->orderId, shares.at(l)});
        }
    }
    // Only the deducted payments lower the amount payable; the free ones are just stored beside
    // it.
    f.payable = f.total - in.deducted;
    f.summary = summarise(f.detail);
    return f;
}

namespace {

// The booking's lines that `condition` picks: the WHERE clause of Orders
// and its values.
struct LineFilter {
    QString where;
    QVariantList params;
};

// Each condition left empty, or a bill ID of 0, restricts nothing. Values are appended in step
// with their question marks, so a new clause must add both together. Both time bounds are
// inclusive.
LineFilter lineFilter(const QString& bookingNo, const GroupTCCondition& condition)
{
    LineFilter f{QStringLiteral(" WHERE Group_PayMode = 2 AND HandCode <> '' AND ItemNum > 0 AND BookingNo = ?"),
                 {bookingNo}};
    if (condition.billId > 0) {
        f.where += QStringLiteral(" AND BillID = ?");
        f.params << condition.billId;
    }
    if (!condition.recvUser.isEmpty()) {
        f.where += QStringLiteral(" AND RecvUser = ?");
        f.params << condition.recvUser;
    }
    if (!condition.recvFrom.isEmpty()) {
        f.where += QStringLiteral(" AND RecvTime >= ?");
        f.params << condition.recvFrom;
    }
    if (!condition.recvTo.isEmpty()) {
        f.where += QStringLiteral(" AND RecvTime <= ?");
        f.params << condition.recvTo;
    }
    return f;
}

// Locks the lines a recount writes, ascending by OrderID as a reversal
// deletes a bill's lines, before they are read; returns their IDs.
QSet<qint64> lockLines(db::Database& conn, const LineFilter& filter)
{
    QVariantList ids;
    for (const db::Row& r : conn.query(QStringLiteral("SELECT OrderID FROM Orders") + filter.where
                                           + QStringLiteral(" ORDER BY OrderID"),
                                       filter.params))
        ids << r.toInt(QStringLiteral("OrderID"));
    // The set returned lets the later read drop lines that came to match the filter only after
    // this point and so are not locked.
    db::lockRows(conn, QStringLiteral("Orders"), QStringLiteral("OrderID"), ids);
    QSet<qint64> locked;
    for (const QVariant& id : ids) locked.insert(id.toLongLong());
    return locked;
}

// Reads the lines and what their commission is counted from; nothing more
// when there are no lines. `only`, when given, keeps the lines it holds (a
// line settled since they were locked is left for the next count).
GroupTCInput loadGroupTC(db::Database& conn, const LineFilter& filter, const QString& bookingNo,
                         const QSet<qint64>* only = nullptr)
{
    GroupTCInput in;
    // ComputeGroupTC finds its runs by this order. COALESCE puts lines with a null room among
    // those with an empty one.
    const QString sql = QStringLiteral("SELECT * FROM Orders") + filter.where
                        + QStringLiteral(" ORDER BY BillID, HandCode, COALESCE(HouseCode, ''), PriceID, OrderID");
    bool anyRoom = false;
    for (const db::Row& r : conn.query(sql, filter.params)) {
        GroupTCLine line;
        line.orderId = r.toInt(QStringLiteral("OrderID"));
        // Skipped before `anyRoom` is set, so a line left out does not cause the rooms to be read.
        if (only && !only->contains(line.orderId)) continue;
        line.billId = r.toInt(QStringLiteral("BillID"));
        line.billCode = r.text(QStringLiteral("BillCode"));
        line.handCode = r.text(QStringLiteral("HandCode"));
        line.houseCode = r.text(QStringLiteral("HouseCode"));
        line.priceId = r.text(QStringLiteral("PriceID"));
        line.quantity = r.money(QStringLiteral("ItemNum"));
        line.received = r.money(QStringLiteral("PriceRecvMoney"));
        anyRoom = anyRoom || !line.houseCode.isEmpty();
        in.lines.append(line);
    }
    if (in.lines.isEmpty()) return in;

    for (const db::Row& r : conn.query(QStringLiteral("SELECT PriceID, PriceName FROM Prices")))
        in.itemNames.insert(r.text(QStringLiteral("PriceID")).toLower(), r.text(QStringLiteral("PriceName")));
    // Empty and null price groups sort first, as single items.
    in.prices = conn.query(
        QStringLiteral("SELECT * FROM Group_Booking_Price WHERE BookingNo = ? ORDER BY COALESCE(PriceGroup, ''), PriceID"),
        {bookingNo});
    in.multiPrices = conn.query(QStringLiteral("SELECT * FROM Group_Booking_MultiPrice WHERE BookingNo = ?"), {bookingNo});
    if (!anyRoom) return in;
    for (const db::Row& r :
         conn.query(QStringLiteral("SELECT HouseCode, HouseType FROM Houses ORDER BY HouseType, HouseCode")))
        in.rooms.append({r.text(QStringLiteral("HouseCode")), r.text(QStringLiteral("HouseType"))});
    for (const db::Row& r : conn.query(QStringLiteral(
             "SELECT Houses.HouseCode AS HouseCode, HouseType_Prices.ItemPriceID AS ItemPriceID, "
             "HouseType_Prices.TypePriceID AS TypePriceID FROM Houses INNER JOIN HouseType_Prices "
             "ON Houses.HouseType = HouseType_Prices.HouseType "
             "WHERE HouseType_Prices.ItemPriceID <> '' AND COALESCE(HouseType_Prices.HeBingBL, 0) <> 0")))
        in.inclusions.append({r.text(QStringLiteral("HouseCode")), r.text(QStringLiteral("ItemPriceID")),
                              r.text(QStringLiteral("TypePriceID"))});
    return in;
}

// Rebuilds the booking's list, its lines' shares and its account from
// `f`, inside the caller's transaction.
void saveGroupTC(db::Database& conn, const QString& bookingNo, const GroupTCInput& in, const GroupTCFigures& f,
                 GroupTCProgress* progress)
{
    const QString now = GetServerTime();
    // The booking's whole list goes first, so a repeated recount leaves no double rows.
    conn.exec(QStringLiteral("DELETE FROM Group_TCList WHERE BookingNo = ?"), {bookingNo});
    // With nothing to count, an existing account is set to zero, but none is created, and no
    // progress is shown.
    if (in.lines.isEmpty()) {
        conn.exec(QStringLiteral("UPDATE Group_TC SET ShouldTC_Money = 0, TC_Money = 0, Sub_Money = 0, Free_Money = 0, "
                                 "UserCode = ?, ModiTime = ? WHERE BookingNo = ?"),
                  {CurUserCode, now, bookingNo});
        return;
    }
    ProgressShown shown(progress);
    const QString groupName = orEmpty(
        conn.scalar(QStringLiteral("SELECT GroupName FROM Group_Booking WHERE BookingNo = ?"), {bookingNo}).toString());

    // PMode 0 marks the detail rows, PMode 1 the summary rows below, whose ItemNum holds the
    // number of like rows instead of a quantity.
    for (const GroupTCDetail& d : f.detail)
        conn.exec(QStringLiteral("INSERT INTO Group_TCList (BookingNo, GroupName, BillCode, HandCode, PriceID, PriceName, "
                                 "ItemNum, Pay_Money, TC_Money, UserCode, ModiTime, PMode) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                  {bookingNo, groupName, d.billCode, d.handCode, d.priceId, d.priceName, d.quantity.toDb(),
                   d.received.toDb(), d.commission.toDb(), CurUserCode, now});
    shown.restart(int(f.shares.size()));
    for (const GroupTCShare& s : f.shares) {
        conn.exec(QStringLiteral("UPDATE Orders SET Group_TcMoney = ? WHERE OrderID = ?"), {s.share.toDb(), s.orderId});
        shown.advance();
    }
    shown.restart(int(f.summary.size()));
    for (const GroupTCSummary& s : f.summary) {
        conn.exec(QStringLiteral("INSERT INTO Group_TCList (BookingNo, GroupName, BillCode, HandCode, PriceID, PriceName, "
                                 "ItemNum, Pay_Money, TC_Money, UserCode, ModiTime, PMode) "
                                 "VALUES (?, ?, '', '', '', ?, ?, 0, ?, ?, ?, 1)"),
                  {bookingNo, groupName, s.priceName, s.count, s.commission.toDb(), CurUserCode, now});
        shown.advance();
    }

    // The booking's row, held since the start of the transaction, keeps a second recount from
    // adding the same account between this look and the insert.
    if (conn.query(QStringLiteral("SELECT BookingNo FROM Group_TC WHERE BookingNo = ?"), {bookingNo}).isEmpty()) {
        conn.exec(QStringLiteral("INSERT INTO Group_TC (BookingNo, ShouldTC_Money, TC_Money, Sub_Money, Free_Money, Pay_Money, "
                                 "UserCode, ModiTime) VALUES (?, ?, ?, ?, ?, 0, ?, ?)"),
                  {bookingNo, f.total.toDb(), f.payable.toDb(), in.deducted.toDb(), in.free.toDb(), CurUserCode, now});
    } else {
        // Pay_Money is left as it stands; only a new account starts it at 0.
        conn.exec(QStringLiteral("UPDATE Group_TC SET ShouldTC_Money = ?, TC_Money = ?, Sub_Money = ?, Free_Money = ?, "
                                 "UserCode = ?, ModiTime = ? WHERE BookingNo = ?"),
                  {f.total.toDb(), f.payable.toDb(), in.deducted.toDb(), in.free.toDb(), CurUserCode, now, bookingNo});
    }
}

} // namespace

// Returns the full commission, before deductions, in both modes; the payable amount is only
// stored.
Money CalcuGroupTC(const QString& bookingNo, const GroupTCCondition& condition, bool save, GroupTCProgress* progress)
{
    db::Database& conn = db::AdoConn();
    const LineFilter filter = lineFilter(bookingNo, condition);
    // A mere look takes no locks, writes nothing and leaves the payment settings unread, as the
    // total does not need them.
    if (!save) return ComputeGroupTC(loadGroupTC(conn, filter, bookingNo)).total;

    return db::runTransaction(conn, [&] {
        db::Transaction unit(conn);
        // A second workstation recounting the same booking waits here until
        // this recount is committed, so the two lists never mix.
        conn.exec(QStringLiteral("UPDATE Group_Booking SET GroupName = GroupName WHERE BookingNo = ?"), {bookingNo});
        // Locking comes before loading, so that the shares are counted from the same lines that
        // are written afterwards.
        const QSet<qint64> locked = lockLines(conn, filter);
        GroupTCInput input = loadGroupTC(conn, filter, bookingNo, &locked);
        // Only a recount reads what was paid with the two methods: reading a
        // setting the first time writes it.
        if (!input.lines.isEmpty()) {
            input.deducted = paidWith(conn, bookingNo,
                                      GetSystemSetup(QStringLiteral("团体管理"), QStringLiteral("内扣付款方式的代码"), QString()));
            input.free = paidWith(conn, bookingNo,
                                  GetSystemSetup(QStringLiteral("团体管理"), QStringLiteral("免单付款方式的代码"), QString()));
        }
        const GroupTCFigures figures = ComputeGroupTC(input);
        saveGroupTC(conn, bookingNo, input, figures, progress);
        unit.commit();
        return figures.total;
    });
}
