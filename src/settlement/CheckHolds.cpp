/*
 * Compares the bill as the window shows it with what the database holds now, so that lines or
 * deposits changed meanwhile stop the settlement. Both checks load the bill's working lines
 * through billLines: CheckHolds then looks up the order behind each line, while CheckDeposits
 * takes the lines' hand codes to find the open deposits and compares how they were paid with the
 * till's split lines. Both only read the database.
 */
#include "settlement/CheckHolds.h"

#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "settlement/CheckSupport.h"

namespace settlement {

namespace {

// The bill's working lines in the view's order; a line no longer there is
// a row with only its OrderID.
struct BillLine {
    qint64 orderId = 0;
    bool present = false;
    QString priceId;
    QVariant otherOrdersId;
    qint64 sourceId = 0;
    QString helpStr;
    QString handCode;
    Money quantity; // ItemNum + FreeNum: the pricing moves units between the two
};

// The query promises no order, so its rows are indexed by OrderID and then laid out in the order
// of request.orderIds. A line that no longer stands under this cashier's UserCode is not found and
// keeps present false.
QList<BillLine> billLines(db::Database& db, const SettleRequest& request)
{
    QList<BillLine> lines;
    // An IN list needs at least one value, so an empty bill ends here.
    if (request.orderIds.isEmpty()) return lines;
    QHash<qint64, db::Row> found;
    for (const db::Row& r :
         db.query(QStringLiteral("SELECT OrderID, PriceId, Other_OrdersID, SourceID, HelpStr, HandCode, ItemNum, FreeNum "
                                 "FROM OrderTemp "
                                 "WHERE UserCode = ? AND OrderID IN (%1)")
                      .arg(db::placeholders(request.orderIds.size())),
                  QVariantList{request.cashier} + boundList(request.orderIds)))
        found.insert(r.toInt(QStringLiteral("OrderID")), r);
    for (qint64 id : request.orderIds) {
        BillLine l;
        l.orderId = id;
        if (found.contains(id)) {
            const db::Row& r = found[id];
            l.present = true;
            l.priceId = r.text(QStringLiteral("PriceId"));
            l.otherOrdersId = r.value(QStringLiteral("Other_OrdersID"));
            l.sourceId = r.toInt(QStringLiteral("SourceID"));
            l.helpStr = r.text(QStringLiteral("HelpStr"));
            l.handCode = r.text(QStringLiteral("HandCode"));
            l.quantity = r.money(QStringLiteral("ItemNum")) + r.money(QStringLiteral("FreeNum"));
        }
        lines << l;
    }
    return lines;
}

// Shown both for a working line that is gone and for one whose order is no longer held.
const QString Released = QStringLiteral("请注意，结帐单记录可能被其他收银员取消，请退出此窗口重新选择结帐单之后再重新结帐！");

} // namespace

bool CheckHolds(db::Database& db, const SettleRequest& request)
{
    for (const BillLine& line : billLines(db, request)) {
        // Must come before the next test: a missing line has the default sourceId 0 and an empty
        // helpStr, and would go on to the order lookups as if it were there.
        if (!line.present) {
            CheckError(request, Released);
            return false;
        }
        if (line.sourceId != 0 || !line.helpStr.trimmed().isEmpty()) continue; // made by the pricing rules
        bool held = false;
        // The order of the branches matters: PriceId 999 decides first, whatever Other_OrdersID
        // holds; a non-null Other_OrdersID comes next, and the remaining lines are looked up in
        // Center_Orders.
        if (line.priceId == QStringLiteral("999")) {
            held = !db.query(QStringLiteral("SELECT ID FROM mr_O_Orders WHERE OrderID = ? LIMIT 1"), {line.orderId}).isEmpty();
        } else if (!line.otherOrdersId.isNull()) {
            held = !db.query(QStringLiteral("SELECT ID FROM Other_Orders WHERE RecvOrderID = ? LIMIT 1"), {line.orderId})
                        .isEmpty();
        } else {
            // Every order line the working line took must still be held by
            // it: its units add up to the line's, so one given back
            // meanwhile (and pending again) shows as units missing.
            const db::Row taken = db.query(QStringLiteral("SELECT COUNT(*) AS N, SUM(COALESCE(ItemNum, 0)) AS Units "
                                                          "FROM Center_Orders WHERE BillID = -1 AND OrderID = ?"),
                                           {line.orderId})
                                      .first();
            // A line with ItemNum 3 and FreeNum 1 needs 4 units; if an order line of 1 was given
            // back, 3 are left and the check fails. The count covers a line of quantity 0, which
            // must still have at least one order line.
            held = taken.toInt(QStringLiteral("N")) > 0 && taken.money(QStringLiteral("Units")) == line.quantity;
        }
        if (!held) {
            CheckError(request, Released);
            return false;
        }
    }
    return true;
}

bool CheckDeposits(db::Database& db, const SettleRequest& request, SettleChecked& out)
{
    // Cleared at the start and filled only after both comparisons pass, so a refusal or a bill
    // without deposit leaves no ids behind.
    out.depositIds.clear();
    if (request.deposit <= Money()) return true;

    QVariantList hands;
    for (const BillLine& line : billLines(db, request)) hands << line.handCode;
    // No lines means no hand codes, and the IN list below would be empty.
    if (hands.isEmpty()) {
        CheckError(request, QStringLiteral("系统因押金出现不明原因错误，不可以结帐，请退出后再来！"));
        return false;
    }

    // Several lines may carry the same hand code; repeats in the IN list do not return a deposit
    // twice. Deposits returned in full are left out.
    const db::RecordSet deposits = db.query(
        QStringLiteral("SELECT ID, RecvMoney, ReturnMoney FROM Hand_Deposit WHERE RecvMoney <> ReturnMoney "
                       "AND HandCode IN (%1) ORDER BY HandCode, ID")
            .arg(db::placeholders(hands.size())),
        hands);
    Money total;
    QList<qint64> ids;
    for (const db::Row& d : deposits) {
        // Only the part still open counts: 100 received and 40 returned adds 60.
        total += d.money(QStringLiteral("RecvMoney")) - d.money(QStringLiteral("ReturnMoney"));
        ids << d.toInt(QStringLiteral("ID"));
    }
    const QString changed = QStringLiteral("本批客人登记的押金已经改变，不可以结帐操作，请退出后重来！");
    // Passing this also proves that ids is not empty, since the deposit is above zero, and the
    // next query's IN list relies on that.
    if (request.deposit != total) {
        CheckError(request, changed);
        return false;
    }

    const db::RecordSet paid = db.query(
        QStringLiteral("SELECT PayMentCode, SUM(Cy_Money) AS Cy_Money, SUM(Left_Money) AS Left_Money "
                       "FROM Hand_Deposit_RecvList WHERE SourceID IN (%1) GROUP BY PayMentCode ORDER BY PayMentCode")
            .arg(db::placeholders(ids.size())),
        boundList(ids));
    const db::RecordSet split = db.query(
        QStringLiteral("SELECT PayMentCode, Recv_Money, Exchange_Money FROM Recv_Temp_MultiPC WHERE ") + tillWhere(),
        tillValues(request));
    // Each method's deposit payments are summed, but a single split line must match the sum: 100
    // and 50 paid by one method need one line of 150. Split lines without a matching group are
    // ignored, as they may pay the rest of the bill.
    for (const db::Row& group : paid) {
        bool matched = false;
        for (const db::Row& line : split) {
            if (line.text(QStringLiteral("PayMentCode")).compare(group.text(QStringLiteral("PayMentCode")),
                                                                 Qt::CaseInsensitive) == 0
                && line.money(QStringLiteral("Recv_Money")) == group.money(QStringLiteral("Cy_Money"))
                && line.money(QStringLiteral("Exchange_Money")) == group.money(QStringLiteral("Left_Money"))) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            CheckError(request, QStringLiteral("本批客人登记的押金付款方式已经改变，不可以结帐操作，请退出后重来！"));
            return false;
        }
    }
    out.depositIds = ids;
    return true;
}

} // namespace settlement
