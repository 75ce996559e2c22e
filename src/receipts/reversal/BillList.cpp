/*
 * Builds and runs the queries behind the lists of settled and reversed bills, offers earlier
 * reversal reasons, and decides whether and where a receipt is reprinted. Both list queries start
 * from a time window and, once a box is filled, add a subquery on bill ids whose conditions come
 * from one shared helper. Values are bound by position, so the SQL text and its parameter list
 * must grow in the same order.
 */
#include "receipts/reversal/BillList.h"

#include "checkout/ReceiptRows.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"

#include <algorithm>

namespace receipts {

namespace {

// The conditions of the four boxes on the lines of a bill, each bound.
QString lineConditions(const BillFilter& f, QVariantList& params)
{
    QString c;
    // The column name goes into the text because a placeholder can only stand for a value. Room
    // "8" with bill code "A1" yields " AND HouseCode = ? AND BillCode = ?" and appends 8, then A1.
    const auto add = [&](const QString& value, const char* column) {
        if (value.isEmpty()) return;
        c += QStringLiteral(" AND %1 = ?").arg(QLatin1String(column));
        params << value;
    };
    // The columns carry no table prefix, so the same text serves the subqueries on Orders and on
    // Cancel_Orders.
    add(f.room, "HouseCode");
    add(f.emp, "EmpCode");
    add(f.hand, "HandCode");
    add(f.billCode, "BillCode");
    return c;
}

} // namespace

bool BillFilter::noConditions() const
{
    // Must test the same boxes as lineConditions: a box missing here would filter nothing when
    // filled alone.
    return room.isEmpty() && emp.isEmpty() && hand.isEmpty() && billCode.isEmpty();
}

db::RecordSet QuerySettledBills(db::Database& db, const BillFilter& filter)
{
    // Prices is left-joined: a bill whose item was deleted since must still
    // be found, reprinted and reversed.
    QString sql = QStringLiteral(
        "SELECT Bills.BillID AS \"ID\", Bills.BillCode AS \"流水号\", Orders.HandCode AS \"锁牌号\","
        " Orders.EmpCode AS \"技师号\", Orders.HouseCode AS \"房间号\", Prices.PriceName AS \"项目\","
        " Orders.ItemNum AS \"数量\", Orders.RecvMoney AS \"实收\", Bills.RecvUser AS \"收款人\","
        " Bills.RecvTime AS \"收款时间\", Bills.Cliens AS \"客人数\", Bills.HMS_AcID AS \"HMS_AcID\""
        " FROM Bills INNER JOIN Orders ON Bills.BillID = Orders.BillId"
        " LEFT JOIN Prices ON Orders.PriceId = Prices.PriceID"
        " WHERE Bills.RecvTime >= ? AND Bills.RecvTime <= ?");
    QVariantList params{filter.start, filter.end};
    if (!filter.noConditions()) {
        // The subquery repeats the time bounds on the line's own RecvTime, ahead of the box
        // values. With only a room given, the final order is start, end, start, end, room.
        QVariantList sub{filter.start, filter.end};
        const QString c = lineConditions(filter, sub);
        // Filtering by bill id keeps a bill whole: searching room 1 also lists the same bill's
        // line in room 2.
        sql += QStringLiteral(" AND Bills.BillID IN (SELECT BillId FROM Orders WHERE RecvTime >= ? AND RecvTime <= ?")
               + c + u')';
        params << sub;
    }
    sql += QStringLiteral(" ORDER BY Bills.RecvTime DESC, Orders.HandCode ASC, Orders.EmpCode ASC, Orders.HouseCode ASC");
    return db.query(sql, params);
}

db::RecordSet QueryReversedBills(db::Database& db, const BillFilter& filter)
{
    QString sql = QStringLiteral(
        "SELECT Cancel_Bills.BillCode AS \"流水号\", Cancel_Orders.HandCode AS \"手牌号\","
        " Cancel_Orders.EmpCode AS \"技师号\", Cancel_Orders.HouseCode AS \"房间号\", Prices.PriceName AS \"项目\","
        " Cancel_Orders.ItemNum AS \"数量\", Cancel_Orders.ShouldMoney AS \"应收\", Cancel_Orders.RecvMoney AS \"实收\","
        " Cancel_Bills.RecvUser AS \"收款人\", Cancel_Bills.RecvTime AS \"收款时间\", Cancel_Bills.RepTime AS \"撤消时间\","
        " Cancel_Bills.RepUser AS \"撤消操作员\", Cancel_Bills.AffirmUser AS \"撤消确认人\","
        " Cancel_Bills.RepReason AS \"撤消原因说明\", Cancel_Bills.Cliens AS \"客人数\""
        " FROM Cancel_Bills LEFT JOIN Cancel_Orders ON Cancel_Orders.BillId = Cancel_Bills.BillId"
        " LEFT JOIN Prices ON Prices.PriceID = Cancel_Orders.PriceId"
        " WHERE Cancel_Bills.RepTime >= ? AND Cancel_Bills.RepTime <= ?");
    QVariantList params{filter.start, filter.end};
    if (!filter.noConditions()) {
        // The copied lines have no reversal time of their own; the bill's
        // reversal time is already bounded above.
        QVariantList sub;
        const QString c = lineConditions(filter, sub);
        // "1 = 1" gives the conditions, which each begin with AND, something to follow. A reversed
        // bill without copied lines cannot match here, so it appears only when the boxes are
        // empty.
        sql += QStringLiteral(" AND Cancel_Bills.BillId IN (SELECT BillId FROM Cancel_Orders WHERE 1 = 1") + c + u')';
        params << sub;
    }
    // The bill as tie-breaker keeps the lines of one bill together.
    sql += QStringLiteral(" ORDER BY Cancel_Bills.RepTime DESC, Cancel_Bills.BillId DESC");
    return db.query(sql, params);
}

QStringList RecentReversalReasons(db::Database& db)
{
    QStringList out;
    // The comparison with '' also drops NULL reasons, since it is not true for them.
    const db::RecordSet rs = db.query(QStringLiteral(
        "SELECT DISTINCT RepReason FROM Cancel_Bills"
        " WHERE RepTime >= DATEADD('day', -180, GETDATE()) AND RepReason <> ''"));
    for (const db::Row& r : rs) {
        const QString reason = r.text(QStringLiteral("RepReason"));
        bool number = false;
        // Only the success flag matters: " 12 " and "1e3" count as numbers, while "12 x" stays and
        // is offered untrimmed.
        reason.trimmed().toDouble(&number);
        if (!number) out << reason;
    }
    // Sorted here, so both engines offer the same order whatever their collation.
    std::sort(out.begin(), out.end());
    return out;
}

report::PrintTarget ReceiptPrintTarget(db::Database& db)
{
    return checkout::PayPrintTarget(GetSystemSetup(db, QStringLiteral("printsys"), QStringLiteral("print"), QStringLiteral("0")));
}

bool ConfirmReprint(db::Database& db, const QString& billUser, const QString& user)
{
    // The comparison is exact, so codes differing only in case count as two cashiers.
    if (billUser != user) {
        if (GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("是否允许打印非本人收款的结帐单"), QStringLiteral("否"))
            != QStringLiteral("是")) {
            box::MsgBox(QStringLiteral("此单不是你收款的，你不可以打印！"), box::vbOKOnly | box::vbExclamation,
                        BillBackCaption);
            return false;
        }
        // Any answer but yes stops the reprint. After a yes the general question below still
        // follows, so another cashier's bill takes two confirmations and one's own takes one.
        if (box::MsgBox(QStringLiteral("此单不是你收款的，是否还要继续打印？"), box::vbYesNo | box::vbQuestion,
                        BillBackCaption) != box::vbYes)
            return false;
    }
    return box::MsgBox(QStringLiteral("是否要重新打印结帐单？"), box::vbYesNo | box::vbQuestion, BillBackCaption)
           == box::vbYes;
}

} // namespace receipts
