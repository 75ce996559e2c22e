/*
 * Turns a booking's order lines into texts per tag and one census text. ReadSummaryLines fetches
 * the item names and two sets of grouped lines, settled and open; ComputeOrderSummary then works
 * in memory, without the database, and picks for each tag the set that matches its settled flag.
 * Tag numbers and item codes are matched in lower case, so both steps must keep folding them
 * alike. ShowOrderSummary chains the two.
 */
#include "groups/GroupOrderSummary.h"

#include "platform/db/Database.h"

#include <algorithm>

namespace groups {

namespace {

constexpr int TagItemLimit = 11;
constexpr int BookingItemLimit = 31;

// The line groups: per batch, tag, technician and item, only those whose
// quantity is above 0, newest batch first (tag and technician settle ties).
const QString LineColumns = QStringLiteral(
    "SELECT Center_Orders.SourceID, Center_Orders.HandCode, Center_Orders.EmpCode, Center_Orders.PriceID, "
    "SUM(Center_Orders.ItemNum) AS Wnum ");
// Quantities that cancel out vanish here: 2 and -2 in one group sum to 0 and the group is dropped.
// The order matters to the item limits too, since ComputeOrderSummary keeps the items it meets
// first.
const QString LineGrouping = QStringLiteral(
    " GROUP BY Center_Orders.SourceID, Center_Orders.HandCode, Center_Orders.EmpCode, Center_Orders.PriceID "
    "HAVING SUM(Center_Orders.ItemNum) > 0 "
    "ORDER BY Center_Orders.SourceID DESC, Center_Orders.PriceID, Center_Orders.HandCode, Center_Orders.EmpCode");

// A line no bill holds (open or in a working bill). Settlement gives a line
// its bill and its settled line together, so this only spares the reads of
// a tag's settled history; the settled-line test decides.
const QString UnbilledLine = QStringLiteral(" AND COALESCE(Center_Orders.BillID, 0) <= 0");

QVector<SummaryLine> linesOf(const db::RecordSet& rows)
{
    QVector<SummaryLine> lines;
    lines.reserve(rows.size());
    for (const db::Row& r : rows)
        lines.append({r.text(QStringLiteral("HandCode")), r.text(QStringLiteral("EmpCode")), r.text(QStringLiteral("PriceID")),
                      r.money(QStringLiteral("Wnum"))});
    return lines;
}

// The map holds pointers into `lines`, so that vector must outlive the map and stay unchanged
// while it is in use. Appending keeps the statement's order within a tag.
QHash<QString, QVector<const SummaryLine*>> byTag(const QVector<SummaryLine>& lines)
{
    QHash<QString, QVector<const SummaryLine*>> tags;
    for (const SummaryLine& l : lines) tags[l.handCode.toLower()].append(&l);
    return tags;
}

struct Item {
    QString key;   // item code (lower case) or name
    QString text;
    Money quantity;
};

} // namespace

SummaryLines ReadSummaryLines(db::Database& db, const QString& bookingNo)
{
    SummaryLines s;
    for (const db::Row& r : db.query(QStringLiteral("SELECT PriceID, PriceName FROM Prices")))
        s.names.insert(r.text(QStringLiteral("PriceID")).toLower(), r.text(QStringLiteral("PriceName")));
    s.settled = linesOf(db.query(LineColumns
                                     + QStringLiteral("FROM Orders INNER JOIN Center_Orders ON Center_Orders.OrderID = Orders.OrderID "
                                                      "WHERE Orders.RecvTime IS NOT NULL AND Orders.BookingNo = ?")
                                     + LineGrouping,
                                 {bookingNo}));
    // The outer join keeps lines without an Orders row: their RecvTime is null, so they count as
    // open. UnbilledLine starts with AND and therefore has to stand between the WHERE clause and
    // the grouping.
    s.open = linesOf(db.query(LineColumns
                                  + QStringLiteral("FROM Center_Orders LEFT OUTER JOIN Orders ON Center_Orders.OrderID = Orders.OrderID "
                                                   "WHERE Orders.RecvTime IS NULL AND Center_Orders.HandCode IN "
                                                   "(SELECT HandCode FROM Group_Booking_HandCode WHERE BookingNo = ?)")
                                  + UnbilledLine
                                  + LineGrouping,
                              {bookingNo}));
    return s;
}

OrderSummary ComputeOrderSummary(const QVector<SummaryTag>& tags, const SummaryLines& lines)
{
    OrderSummary summary;
    if (tags.isEmpty()) return summary;
    const auto settledByTag = byTag(lines.settled);
    const auto openByTag = byTag(lines.open);
    int settledTags = 0, openTags = 0;
    QVector<Item> bookingItems;

    for (const SummaryTag& tag : tags) {
        const auto& pick = tag.settled ? settledByTag : openByTag;
        const QVector<const SummaryLine*> tagLines = pick.value(tag.handCode.toLower());
        TagSummary t{tag.handCode, {}, {}};

        // A tag counts as having orders only when a technician served it.
        QStringList emps;
        for (const SummaryLine* l : tagLines)
            if (!l->empCode.isEmpty()) emps << l->empCode;
        // A tag with lines but no technician raises neither counter and so falls among the tags
        // without orders in the census.
        if (!emps.isEmpty()) ++(tag.settled ? settledTags : openTags);
        t.technicians = emps.join(u',');

        QVector<Item> items;
        for (const SummaryLine* l : tagLines) {
            const QString key = l->priceId.toLower();
            auto same = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.key == key; });
            // An item already listed goes on adding up after the limit is reached; only a new
            // twelfth item is left out. Lines A 2, B 1, A 3 give A 5 and B 1.
            if (same != items.end())
                same->quantity += l->quantity;
            else if (items.size() < TagItemLimit)
                items.append({key, {}, l->quantity});
        }
        QStringList texts;
        for (const Item& i : items) {
            const auto name = lines.names.constFind(i.key);
            if (name == lines.names.cend()) continue;   // an item without a name row shows nowhere
            texts << *name + u'(' + i.quantity.toString() + u')';
            // The census merges items by name.
            auto same = std::find_if(bookingItems.begin(), bookingItems.end(), [&](const Item& b) { return b.key == *name; });
            // Two item codes sharing one name become one census entry, though the tag's own text
            // lists them apart. The quantities come from the tag's limited list, so what was cut
            // there is not counted here.
            if (same != bookingItems.end())
                same->quantity += i.quantity;
            else if (bookingItems.size() < BookingItemLimit)
                bookingItems.append({*name, *name, i.quantity});
        }
        t.items = texts.join(QStringLiteral("，"));
        summary.tags.append(t);
    }

    // With 5 tags, of which 2 settled and 1 open have a technician, the census shows 3 with orders
    // and 5 - 3 = 2 without.
    const int withOrders = openTags + settledTags;
    summary.census = QStringLiteral("手牌明细 --> 已开单数：") + QString::number(withOrders) + QStringLiteral("(其中  已结帐数：")
        + QString::number(settledTags) + QStringLiteral("  未结帐数：") + QString::number(openTags) + QStringLiteral(")")
        + QStringLiteral("，  未开单数：") + QString::number(tags.size() - withOrders);
    if (!bookingItems.isEmpty()) {
        summary.census += QStringLiteral("\r\n 开单明细 --> ");
        for (const Item& i : bookingItems) summary.census += i.text + u'(' + i.quantity.toString() + QStringLiteral(") ");
    }
    return summary;
}

OrderSummary ShowOrderSummary(db::Database& db, const QString& bookingNo, const QVector<SummaryTag>& tags)
{
    if (tags.isEmpty()) return {};
    return ComputeOrderSummary(tags, ReadSummaryLines(db, bookingNo));
}

} // namespace groups
