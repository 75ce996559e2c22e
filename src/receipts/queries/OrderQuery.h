#pragma once

// The order query: the order-station lines of a time window (Center_Orders),
// narrowed by department, item, clock kind, room, hand tag and technician,
// with the status of each line, grouped in a tree by one of ten groupings,
// and the totals line. Everything here reads on the shared connection and
// opens no window; the window frmQuery_Center_Orders holds the controls.
//
// Lines are joined to their items with a left join, so a line whose item
// was deleted from the price list is still found (its item name empty).
// Every typed or chosen value is bound; the quote refusals stay because the
// cashier is used to them.
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <functional>
#include <optional>

namespace receipts {

// The groupings, by the index of their option button.
enum OrderGrouping : int {
    GroupSourceId = 0, GroupHandCode, GroupHouseCode, GroupEmpCode, GroupPriceId,
    GroupDepart, GroupPriceType, GroupUserCode, GroupWorkSele, GroupStatus,
};
constexpr int OrderGroupingCount = 10;

// Captions of the ten option buttons ("单号" … "单状态").
const QStringList& OrderGroupCaptions();
// Field of groupings 0 to 8 (grouping 9 has none).
const QStringList& OrderGroupFields();

// Status of a line, in the BillStatus column: settled, held in a cashier's
// working bill, clocked off, or none (open and not clocked off).
inline const QString StatusSettled = QStringLiteral("结帐");
inline const QString StatusLocked = QStringLiteral("锁定");
inline const QString StatusClockedOff = QStringLiteral("下钟");

// The inputs of one run, as the window's controls hold them.
struct OrderQueryInput {
    QDateTime from;                  // to the second; both ends are included
    QDateTime to;
    std::optional<QString> depart;   // none: "(全部)"
    std::optional<QString> priceId;  // none: "(全部)"
    std::optional<int> timeType;     // none: "(全部)"
    QString room;                    // typed or chosen; "(全部)" or empty: all rooms
    QString hand;                    // as typed
    QString emp;                     // as typed (technician code)
    int groupIndex = GroupHandCode;
};

// A piece of SQL with the values of its "?" placeholders, in order.
struct SqlClause {
    QString sql;
    QVariantList values;
    SqlClause& operator+=(const SqlClause& other)
    {
        sql += other.sql;
        values += other.values;
        return *this;
    }
};

// The refusal of a quote (" or ') in the hand tag, the technician or the
// room, tested untrimmed in that order; "" when there is none.
QString OrderQuoteRefusal(const OrderQueryInput& input);

// The hour limit of the from time: the setting's leading number of hours;
// 0 or less sets none.
Money OrderHourLimit();
// Whether `from` lies at or before `now` minus `hours` (never with no limit).
bool OrderFromBeyondLimit(const QDateTime& from, const QDateTime& now, Money hours);
// The refusal of a from time beyond the hour limit, measured from the
// server's time; "" when the from time is allowed.
QString OrderHourRefusal(const QDateTime& from);

// The FROM and WHERE of a run. A hand tag, technician or room typed with
// blanks around it selects the trimmed code; one of only blanks sets no
// condition.
SqlClause BuildOrderFromWhere(const OrderQueryInput& input);
// Reads the lines: every column of Center_Orders, then Depart_Name ("" for
// none), PriceType ("0" for none), PriceName and BillStatus. Unsorted.
db::RecordSet ReadOrders(const SqlClause& fromWhere);
// The grid's sort after a run: the grouping's field, then the order time.
QString OrderSortText(int groupIndex);
// from + "至" + to + "开单明细查询(" + grouping caption + ")", the times in `format`.
QString OrderGridCaption(const QDateTime& from, const QDateTime& to, int groupIndex, const QString& format);

// The name of a price type; "" when PricesType has no such row or no name.
QString GetPriceTypeName(const QString& priceType);

// A node of the grouping tree. All nodes but the root are children of the
// root; in groupings 5 and 6 each group node is followed by its items.
struct OrderTreeNode {
    enum Kind { Root, Status, Value, Item };
    Kind kind = Root;
    QString key;
    QString text;
    QString image;     // key into the window's image list; "" for none
    // Value: the grouping's value (null for the node of lines without one);
    // Item: the PriceId; Status: the node's text.
    QVariant value;
    bool noValue = false;   // the node of lines whose value is null or empty
};
// The tree of a run: the root first, then its children. A failing read
// leaves its part out, its reason in the error log, and the rest goes on.
QVector<OrderTreeNode> LoadOrderTree(const SqlClause& fromWhere, int groupIndex);

// What choosing a node selects: the lines the grid keeps (a predicate over
// the fetched rows; none for the root) and the same lines as a condition
// appended to the FROM/WHERE for the totals. The two always agree.
struct OrderNodeSelection {
    QString filterText;                             // "" for the root
    std::function<bool(const db::Row&)> filter;     // empty for the root
    SqlClause condition;
};
OrderNodeSelection SelectOrderNode(int groupIndex, const OrderTreeNode& node);

// The totals line.
struct OrderTotals {
    Money total;
    qint64 settledLines = 0;
    Money settledClocks;
    qint64 unsettledLines = 0;
    Money unsettledClocks() const { return total - settledClocks; }
};
// Whether the venue shows the totals line (setting "综合查单是否显示合计数").
bool OrderTotalsShown();
// The totals of the lines of `fromWhere` + `condition`; none when the read fails
// (its reason in the error log).
std::optional<OrderTotals> ReadOrderTotals(const SqlClause& fromWhere, const SqlClause& condition = {});
// "合计钟数： … 未结帐记录： n单， 钟数： m".
QString OrderTotalsText(const OrderTotals& totals);

} // namespace receipts
