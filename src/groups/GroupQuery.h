#pragma once

// The two order queries of a group booking: its order-station lines
// (Center_Orders, settled under the booking or still open on its tags) and
// its settled lines (Orders carrying the booking). Both share the booking
// list, the six groupings in a tree, a node's selection, the totals line and
// the price-group breakdown. Everything here reads; nothing opens a window.
//
// Each run reads the lines once; the tree, a node's totals and the breakdown
// are then worked out from those rows in memory, so a run costs the same few
// statements however many tags and items the booking has and however long
// the venue's order history is. Codes compare ignoring letter case, as their
// columns do. Every booking number and tag is bound.
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace db { class Database; }

namespace groups {

enum class GroupLines {
    Orders,    // order-station lines (查询团体开单明细)
    Settled,   // settled bill lines (查询团体结帐情况)
};

constexpr int GroupingCount = 6;
// The status grouping of the order-station lines (no field of its own).
constexpr int GroupingStatus = 5;

// Captions of the six option buttons.
const QStringList& GroupingCaptions(GroupLines kind);
// The field behind a grouping; "" for the status grouping.
QString GroupingField(GroupLines kind, int mode);

// A booking in the booking box: its number and its text
// "No -> Name(Guide) 人数:n" (no parentheses without a guide, 0 guests for none).
struct GroupBookingEntry {
    QString bookingNo;
    QString text;
};
QString GroupBookingText(const db::Row& booking);
// The bookings due from 12 hours before to 12 hours after `now` (the
// server's time, "yyyy-mm-dd hh:mm:ss"), both ends included, latest first.
QVector<GroupBookingEntry> RecentGroupBookings(db::Database& db, const QString& now);
// The one booking of that number (none when it has no row).
QVector<GroupBookingEntry> GroupBookingsByNo(db::Database& db, const QString& bookingNo);

// The lines of a booking, every column of the line's table with PriceName
// and BillStatus (and, for the order-station lines, the batch's BillCode and
// BookingNo). Lines whose item is not in Prices (or whose batch is not in
// Center_Bills) are not shown.
//
// Order-station lines: those of the booking's tags (of any tag when the
// booking has none) settled under the booking at any age, and those not
// settled yet first written at or after 12 hours before `now`.
// Settled lines: every Orders line carrying the booking number.
db::RecordSet ReadGroupLines(db::Database& db, GroupLines kind, const QString& bookingNo, const QString& now);

// The grid's order after a run: the grouping's field, then the time the line
// was written; "" (the database's order) for the last grouping.
QString GroupLinesSortText(GroupLines kind, int mode);
// booking + "团体开单明细查询(" / "团体结帐明细查询(" + caption + ")".
QString GroupLinesCaption(GroupLines kind, const QString& bookingNo, int mode);

// A node of the grouping tree: the root first, then its children.
struct GroupTreeNode {
    bool root = false;
    QString key;     // "root", or the value in single quotes
    QString text;
    QString value;   // the grouping's value (a status name in the status grouping)
};
// The tree of a run from its lines. `userNames` (code → name, codes in upper
// case) names the cashiers of the settled lines' last grouping.
QVector<GroupTreeNode> GroupLinesTree(GroupLines kind, int mode, const db::RecordSet& lines,
                                      const QHash<QString, QString>& userNames = {});
// Names of the cashiers that have one, keyed by their code in upper case.
QHash<QString, QString> CashierNames(db::Database& db);

// The lines a node keeps; an empty function for the root (every line).
using LineFilter = std::function<bool(const db::Row&)>;
LineFilter GroupNodeFilter(GroupLines kind, int mode, const GroupTreeNode& node);

// The totals line of the lines a filter keeps (all lines for none).
QString GroupTotalsText(GroupLines kind, const db::RecordSet& lines, const LineFilter& keep = {});

// The price-group breakdown: per tag, its items summed, the items of one of
// the booking's price groups together under the group's first item of that
// tag; then, per item and quantity, the number of tags that took it.
struct PriceGroupEntry {
    QString priceId;
    QString name;
    Money quantity;
    int tags = 0;
};
// The booking's price groups (PriceID, PriceGroup) of items that have one.
QVector<QPair<QString, QString>> ReadPriceGroups(db::Database& db, const QString& bookingNo);
QVector<PriceGroupEntry> PriceGroupBreakdown(const db::RecordSet& lines,
                                             const QVector<QPair<QString, QString>>& priceGroups);
// "项目分组名细:" + "name->quantity(tags)  " per entry.
QString PriceGroupText(const QVector<PriceGroupEntry>& entries);

} // namespace groups
