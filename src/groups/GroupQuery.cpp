/*
 * Reads a group booking's order lines or settled lines and turns them into what a query view
 * shows: a grouping tree, row filters, sort text, totals and a breakdown by price group.
 * ReadGroupLines fetches the rows once; GroupLinesTree, GroupTotalsText and PriceGroupBreakdown
 * then work on that record set without going back to the database. The grouping mode is an index
 * shared by the captions, the fields and the tree, so their orders must agree. A tree node goes
 * through GroupNodeFilter to become a row filter, which GroupTotalsText takes to total just that
 * node's rows.
 */
#include "groups/GroupQuery.h"

#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"

#include <QMap>
#include <algorithm>

namespace groups {

namespace {

const QString HandCode = QStringLiteral("HandCode");
const QString PriceId = QStringLiteral("PriceId");
const QString ItemNum = QStringLiteral("ItemNum");

// Codes compare as their columns do: ignoring letter case.
QString codeKey(const QString& code) { return code.toLower(); }

// Blanks are not trimmed here, so "A1 " and "a1" differ; codeKey makes the same distinction, which
// keeps the tree's keys and the node filters in step.
bool sameCode(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Goes through Money rather than a floating-point number, so sums and comparisons with zero are
// exact. The optional flag tells a null column from a stored 0.
Money amountOf(const db::Row& r, const QString& column, bool* isNull = nullptr)
{
    return Money::fromDb(r.value(column), isNull);
}

QString hoursFrom(const QString& now, int hours)
{
    // Widened before multiplying so that the seconds cannot overflow an int. At 06:00, -12 hours
    // gives 18:00 of the day before.
    return wsclock::format(wsclock::parse(now).addSecs(qint64(hours) * 3600));
}

QVector<GroupBookingEntry> entriesOf(const db::RecordSet& rows)
{
    // Keeps the order of the rows, so the query's ORDER BY decides the order of the list.
    QVector<GroupBookingEntry> entries;
    entries.reserve(rows.size());
    for (const db::Row& r : rows) entries.append({r.text(QStringLiteral("BookingNo")), GroupBookingText(r)});
    return entries;
}

// The order is fixed: GroupNodeFilter finds a node's text in this list and switches on its
// position.
const QStringList StatusNodes{QStringLiteral("未下钟"), QStringLiteral("已下钟"), QStringLiteral("未结帐"),
                              QStringLiteral("已结帐")};

} // namespace

// The position in the list is the grouping mode and must match the fields in GroupingField. Only
// the first and last captions differ between the two kinds.
const QStringList& GroupingCaptions(GroupLines kind)
{
    static const QStringList orders{QStringLiteral("单号"), QStringLiteral("手牌"), QStringLiteral("房间"),
                                    QStringLiteral("技师"), QStringLiteral("服务项目"), QStringLiteral("单状态")};
    static const QStringList settled{QStringLiteral("流水号"), QStringLiteral("手牌"), QStringLiteral("房间"),
                                     QStringLiteral("技师"), QStringLiteral("服务项目"), QStringLiteral("收款人")};
    return kind == GroupLines::Orders ? orders : settled;
}

// The column a mode groups by, or an empty string when there is none: for a mode out of range, and
// for the status of order lines, which is worked out from two columns. Callers take the empty
// string as the sign to use the fixed status nodes or no sorting.
QString GroupingField(GroupLines kind, int mode)
{
    static const QStringList fields{QStringLiteral("BillCode"), HandCode, QStringLiteral("HouseCode"),
                                    QStringLiteral("EmpCode"), PriceId, QStringLiteral("RecvUser")};
    if (mode < 0 || mode >= GroupingCount) return {};
    if (kind == GroupLines::Orders && mode == GroupingStatus) return {};
    return fields.at(mode);
}

QString GroupBookingText(const db::Row& booking)
{
    // Booking B12 of group G with guide W and 8 guests reads "B12 -> G(W) 人数:8"; without a guide
    // the brackets go too, and a missing guest number shows as 0.
    QString text = booking.text(QStringLiteral("BookingNo")) + QStringLiteral(" -> ") + booking.text(QStringLiteral("GroupName"));
    if (const QString guide = booking.text(QStringLiteral("GuideName")); !guide.isEmpty())
        text += u'(' + guide + u')';
    const QString guests = booking.text(QStringLiteral("Booking_GuestNum"));
    return text + QStringLiteral(" 人数:") + (guests.isEmpty() ? QStringLiteral("0") : guests);
}

QVector<GroupBookingEntry> RecentGroupBookings(db::Database& db, const QString& now)
{
    // Both ends of the window are included, so bookings from 12 hours back to 12 hours ahead are
    // listed, the latest first.
    return entriesOf(db.query(QStringLiteral("SELECT * FROM Group_Booking WHERE BookingDate >= ? AND BookingDate <= ? "
                                             "ORDER BY BookingDate DESC"),
                              {hoursFrom(now, -12), hoursFrom(now, 12)}));
}

QVector<GroupBookingEntry> GroupBookingsByNo(db::Database& db, const QString& bookingNo)
{
    return entriesOf(db.query(QStringLiteral("SELECT * FROM Group_Booking WHERE BookingNo = ? ORDER BY BookingDate DESC"),
                              {bookingNo}));
}

db::RecordSet ReadGroupLines(db::Database& db, GroupLines kind, const QString& bookingNo, const QString& now)
{
    // Settled lines need only the booking number. The inner join leaves out lines whose item is
    // not in Prices.
    if (kind == GroupLines::Settled)
        return db.query(QStringLiteral("SELECT Orders.*, Prices.PriceName, CASE WHEN Orders.RecvTime IS NOT NULL "
                                       "THEN '结帐' ELSE '锁定' END AS BillStatus "
                                       "FROM Prices INNER JOIN Orders ON Prices.PriceID = Orders.PriceId "
                                       "WHERE Orders.BookingNo = ?"),
                        {bookingNo});

    // The booking's tags as a join on its own rows; a booking without tags
    // shows the lines of every tag.
    const bool hasTags = db.scalar(QStringLiteral("SELECT COUNT(*) FROM Group_Booking_HandCode WHERE BookingNo = ?"),
                                   {bookingNo}).toLongLong() > 0;
    // The same condition is added to both halves of the query below, and each use brings one more
    // placeholder to bind.
    const QString tags = hasTags ? QStringLiteral(" AND Center_Orders.HandCode IN "
                                                  "(SELECT HandCode FROM Group_Booking_HandCode WHERE BookingNo = ?)")
                                 : QString();
    // Shared by both halves, because a UNION needs the same columns in the same order. The status
    // stays null for a line that is neither settled nor clocked off.
    const QString columns = QStringLiteral(
        "SELECT Center_Orders.*, Prices.PriceName, Center_Bills.BillCode, Center_Bills.BookingNo, "
        "CASE WHEN Center_Orders.OrderID <> 0 THEN '结帐' ELSE CASE WHEN Center_Orders.DZOK = 1 THEN '下钟' END END "
        "AS BillStatus ");
    const QString lineJoins = QStringLiteral(
        " INNER JOIN Prices ON Prices.PriceID = Center_Orders.PriceId "
        "INNER JOIN Center_Bills ON Center_Orders.SourceId = Center_Bills.id ");
    // Settled under the booking (found from the booking's bills, at any
    // age), then the lines without a settled bill written in the last 12
    // hours (found by their time, or by their tag among the lines no bill
    // holds; settlement gives a line its bill and its settled line
    // together): two disjoint halves, neither of which reads the venue's
    // older history.
    QVariantList params{bookingNo};
    // The values follow the placeholders in the text: the booking, its tags, the time limit, its
    // tags again. With tags there are four, without them two; a change to the order of the
    // conditions below has to be made here as well.
    if (hasTags) params << bookingNo;
    params << hoursFrom(now, -12);
    if (hasTags) params << bookingNo;
    // The second half joins Orders from the left, so its null test on RecvTime lets through lines
    // without any Orders row as well as those whose row has not been received yet.
    return db.query(columns + QStringLiteral("FROM Orders INNER JOIN Center_Orders ON Center_Orders.OrderID = Orders.OrderID")
                        + lineJoins + QStringLiteral("WHERE Orders.BookingNo = ? AND Orders.RecvTime IS NOT NULL") + tags
                        + QStringLiteral(" UNION ALL ") + columns + QStringLiteral("FROM Center_Orders") + lineJoins
                        + QStringLiteral("LEFT OUTER JOIN Orders ON Center_Orders.OrderID = Orders.OrderID "
                                         "WHERE Center_Orders.ModiTime >= ? AND Orders.RecvTime IS NULL "
                                         "AND COALESCE(Center_Orders.BillID, 0) <= 0")
                        + tags,
                    params);
}

QString GroupLinesSortText(GroupLines kind, int mode)
{
    const QString field = GroupingField(kind, mode);
    // The last mode is not sorted for either kind, although settled lines do have a field there.
    // In the others, lines of equal value follow by time, as in "HandCode Asc,ModiTime Asc" for
    // order lines by tag.
    if (field.isEmpty() || mode == GroupingCount - 1) return {};
    return field + (kind == GroupLines::Orders ? QStringLiteral(" Asc,ModiTime Asc") : QStringLiteral(" Asc,OrderTime Asc"));
}

QString GroupLinesCaption(GroupLines kind, const QString& bookingNo, int mode)
{
    // Tag grouping of booking B12's order lines gives "B12团体开单明细查询(手牌)"; a mode out of range
    // leaves the brackets empty.
    return bookingNo + (kind == GroupLines::Orders ? QStringLiteral("团体开单明细查询(") : QStringLiteral("团体结帐明细查询("))
        + GroupingCaptions(kind).value(mode) + u')';
}

QHash<QString, QString> CashierNames(db::Database& db)
{
    QHash<QString, QString> names;
    // Keys are upper-cased, and GroupLinesTree upper-cases the code it looks up; the two must stay
    // alike or names go missing. Users without a name are left out, so their node shows the code
    // alone.
    for (const db::Row& r : db.query(QStringLiteral("SELECT UserCode, ChineseName FROM Users WHERE COALESCE(ChineseName, '') <> ''")))
        names.insert(r.text(QStringLiteral("UserCode")).toUpper(), r.text(QStringLiteral("ChineseName")));
    return names;
}

// Builds the root and one node per value of the grouping column, in the order of the lower-cased
// values. Without a column the four status nodes are listed whether or not any line has that
// status, and the root keeps its "所有" text.
QVector<GroupTreeNode> GroupLinesTree(GroupLines kind, int mode, const db::RecordSet& lines,
                                      const QHash<QString, QString>& userNames)
{
    const QString caption = GroupingCaptions(kind).value(mode);
    QVector<GroupTreeNode> nodes{{true, QStringLiteral("root"), QStringLiteral("所有") + caption, {}}};
    const QString field = GroupingField(kind, mode);
    if (field.isEmpty()) {
        for (const QString& s : StatusNodes) nodes.append({false, u'\'' + s + u'\'', s, s});
        return nodes;
    }
    // The distinct values, as the column compares them; a null counts as a
    // value of its own, and the null and empty ones get no node.
    QMap<QString, QString> values;   // key → first spelling met
    QHash<QString, QString> names;   // item → its name
    bool hasNull = false;
    for (const db::Row& r : lines) {
        const QVariant v = r.value(field);
        if (v.isNull()) {
            hasNull = true;
            continue;
        }
        const QString text = v.toString();
        const QString key = codeKey(text);
        if (!values.contains(key)) values.insert(key, text);
        // Mode 4 groups by item, where the node shows the item's name and not its code.
        if (mode == 4 && !names.contains(key)) names.insert(key, r.text(QStringLiteral("PriceName")));
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString& value = it.value();
        if (value.isEmpty()) continue;
        QString text = value;
        if (mode == 4) {
            text = names.value(it.key());
            // An item without a name gets no node, though it still counts in the root's number.
            if (text.isEmpty()) continue;
        } else if (kind == GroupLines::Settled && mode == 5) {
            text = value + u' ' + userNames.value(value.toUpper());
        }
        nodes.append({false, u'\'' + value + u'\'', text, value});
    }
    // Counts distinct values, not nodes: lines with "A", "a", an empty value and a null give 2 + 1
    // = 3 while only one node is shown.
    nodes.first().text = QStringLiteral("共有") + caption + u':' + QString::number(values.size() + (hasNull ? 1 : 0));
    return nodes;
}

LineFilter GroupNodeFilter(GroupLines kind, int mode, const GroupTreeNode& node)
{
    // An empty filter stands for no restriction; GroupTotalsText tests for it before calling.
    if (node.root) return {};
    const QString field = GroupingField(kind, mode);
    if (!field.isEmpty()) {
        // Copied into the filter, which may therefore outlive the node it was made from.
        const QString value = node.value;
        return [field, value](const db::Row& r) { return !r.isNull(field) && sameCode(r.text(field), value); };
    }
    // A null order or clock-off mark counts as none, as the status column
    // reads it: 未下钟 and 已下钟 together are exactly 未结帐.
    const int status = StatusNodes.indexOf(node.value);
    return [status](const db::Row& r) {
        const bool open = amountOf(r, QStringLiteral("OrderID")).isZero();
        const bool clockedOff = r.toInt(QStringLiteral("DZOK")) == 1;
        switch (status) {
        case 0: return open && !clockedOff;
        case 1: return open && clockedOff;
        case 2: return open;
        case 3: return !open;
        default: return false;
        }
    };
}

QString GroupTotalsText(GroupLines kind, const db::RecordSet& lines, const LineFilter& keep)
{
    // Order lines are totalled in clocks and split by whether they carry an OrderID, with null
    // counted as none, the same test the status filter uses.
    if (kind == GroupLines::Orders) {
        Money total, settledClocks;
        qint64 settled = 0, unsettled = 0;
        for (const db::Row& r : lines) {
            if (keep && !keep(r)) continue;
            const Money clocks = amountOf(r, ItemNum);
            total += clocks;
            if (amountOf(r, QStringLiteral("OrderID")).isZero()) {
                ++unsettled;
            } else {
                ++settled;
                settledClocks += clocks;
            }
        }
        // The open clocks are what remains of the total: a settled line of 2 and open ones of 1.5
        // and 1 show 4.5 in all, 1 line with 2 settled and 2 lines with 2.5 open.
        return QStringLiteral("合计钟数： ") + total.toString() + QStringLiteral("； 其中已结帐记录： ") + QString::number(settled)
            + QStringLiteral("单， 钟数： ") + settledClocks.toString() + QStringLiteral("； 未结帐记录： ")
            + QString::number(unsettled) + QStringLiteral("单， 钟数： ") + (total - settledClocks).toString();
    }
    Money quantity, amount;
    bool anyQuantity = false;
    for (const db::Row& r : lines) {
        if (keep && !keep(r)) continue;
        bool isNull = false;
        quantity += amountOf(r, ItemNum, &isNull);
        anyQuantity = anyQuantity || !isNull;
        amount += amountOf(r, QStringLiteral("RecvMoney"));
    }
    // When no kept line has a quantity, both figures are shown as 0, the amount received included.
    // A stored quantity of 0 is not null and keeps the amount.
    if (!anyQuantity) quantity = amount = Money();
    return QStringLiteral("合计数量： ") + quantity.toString() + QStringLiteral("； 收款金额合计：") + amount.toString();
}

QVector<QPair<QString, QString>> ReadPriceGroups(db::Database& db, const QString& bookingNo)
{
    QVector<QPair<QString, QString>> groups;
    for (const db::Row& r : db.query(QStringLiteral("SELECT PriceID, PriceGroup FROM Group_Booking_Price "
                                                    "WHERE COALESCE(PriceGroup, '') <> '' AND BookingNo = ? "
                                                    "ORDER BY PriceGroup, PriceID"),
                                     {bookingNo}))
        groups.append({r.text(QStringLiteral("PriceID")), r.text(QStringLiteral("PriceGroup"))});
    return groups;
}

// Works in two passes: first each tag's items are summed and those of one price group joined, then
// equal results are counted across tags. If tag 101 has one each of A and B from one group, and
// tag 102 has two of A, the outcome is A with quantity 2 for 2 tags.
QVector<PriceGroupEntry> PriceGroupBreakdown(const db::RecordSet& lines, const QVector<QPair<QString, QString>>& priceGroups)
{
    QHash<QString, QString> groupOf;
    // An item listed in several groups keeps the first; as ReadPriceGroups sorts by group, that is
    // the lowest one.
    for (const auto& [priceId, group] : priceGroups)
        if (!groupOf.contains(codeKey(priceId))) groupOf.insert(codeKey(priceId), group);

    // The quantity per tag and item, tags and items in order; a line without
    // a tag counts under the empty tag.
    struct Sum {
        QString priceId;
        Money quantity;
    };
    // Sorted maps rather than hashes, since the order of the items decides which one stands for
    // its group in a tag.
    QMap<QString, QMap<QString, Sum>> perTag;
    QHash<QString, QString> names;
    for (const db::Row& r : lines) {
        const QString priceId = r.text(PriceId);
        Sum& s = perTag[codeKey(r.text(HandCode))][codeKey(priceId)];
        if (s.priceId.isNull()) s.priceId = priceId;
        s.quantity += amountOf(r, ItemNum);
        if (!names.contains(codeKey(priceId))) names.insert(codeKey(priceId), r.text(QStringLiteral("PriceName")));
    }

    struct TagEntry {
        QString priceId;
        Money quantity;
        QString group;
    };
    QVector<PriceGroupEntry> booking;
    for (const auto& items : perTag) {
        QVector<TagEntry> tag;
        for (const Sum& s : items) {
            const QString group = groupOf.value(codeKey(s.priceId));
            // The group's later items add to the entry of its first item and lose their own ID. A
            // tag with only B of the group is therefore listed under B, apart from tags where A
            // came first.
            auto same = std::find_if(tag.begin(), tag.end(), [&](const TagEntry& e) {
                return (!group.isEmpty() && sameCode(e.group, group)) || sameCode(e.priceId, s.priceId);
            });
            if (same != tag.end())
                same->quantity += s.quantity;
            else
                tag.append({s.priceId, s.quantity, group});
        }
        for (const TagEntry& e : tag) {
            // The quantity is part of the match, so A with 1 and A with 2 are separate entries.
            // Within one tag each item appears at most once, so the counter goes up by one per
            // tag.
            auto same = std::find_if(booking.begin(), booking.end(), [&](const PriceGroupEntry& b) {
                return sameCode(b.priceId, e.priceId) && b.quantity == e.quantity;
            });
            if (same != booking.end())
                ++same->tags;
            else
                booking.append({e.priceId, names.value(codeKey(e.priceId)), e.quantity, 1});
        }
    }
    return booking;
}

QString PriceGroupText(const QVector<PriceGroupEntry>& entries)
{
    QString text = QStringLiteral("项目分组名细:");
    // An entry of item A with quantity 2 for 3 tags reads "A->2(3)"; with no entries only the
    // heading remains.
    for (const PriceGroupEntry& e : entries)
        text += e.name + QStringLiteral("->") + e.quantity.toString() + u'(' + QString::number(e.tags) + QStringLiteral(")  ");
    return text;
}

} // namespace groups
