// The bill's settled order lines (Orders) and what each working line stands
// for: the held order lines, the time-period split and the other
// subsystems' order.
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleSteps.h"

#include <QHash>

namespace settlement {

namespace {

// An empty text becomes a null variant, so the column is bound as NULL and not as an empty string.
QVariant textOrNull(const db::Row& r, const QString& column)
{
    const QString t = r.text(column);
    return t.isEmpty() ? QVariant() : QVariant(t);
}

// Copies a working row into a BillLine. workSele and otherOrdersId are set only when the column
// holds a value, so that WriteOrderLines can tell a line without another subsystem's order from
// one with an ID.
BillLine lineOf(const db::Row& r)
{
    BillLine l;
    l.orderId = r.toInt(QStringLiteral("OrderID"));
    l.handCode = r.text(QStringLiteral("HandCode"));
    l.houseCode = r.text(QStringLiteral("HouseCode"));
    l.empCode = r.text(QStringLiteral("EmpCode"));
    l.priceId = r.text(QStringLiteral("PriceId"));
    l.itemNum = r.money(QStringLiteral("ItemNum"));
    l.freeNum = r.money(QStringLiteral("FreeNum"));
    l.shouldMoney = r.money(QStringLiteral("ShouldMoney"));
    l.recvMoney = r.money(QStringLiteral("RecvMoney"));
    if (!r.isNull(QStringLiteral("WorkSele"))) l.workSele = r.toInt(QStringLiteral("WorkSele"));
    l.workStartTime = textOrNull(r, QStringLiteral("WorkStartTime"));
    l.workEndTime = textOrNull(r, QStringLiteral("WorkEndTime"));
    if (!r.isNull(QStringLiteral("Other_OrdersID"))) l.otherOrdersId = r.toInt(QStringLiteral("Other_OrdersID"));
    l.bg = r.text(QStringLiteral("BG"));
    l.sourceId = r.isNull(QStringLiteral("SourceID")) ? 0 : r.toInt(QStringLiteral("SourceID"));
    l.helpStr = r.text(QStringLiteral("HelpStr"));
    // The array index runs from 0 while the columns are numbered from 1: mtId[0] comes from MTID_1
    // and mtId[2] from MTID_3.
    for (int n = 0; n < 3; ++n) {
        const QString i = QString::number(n + 1);
        l.mtId[n] = r.isNull(QStringLiteral("MTID_") + i) ? 0 : r.toInt(QStringLiteral("MTID_") + i);
        l.mtNum[n] = r.money(QStringLiteral("MTNum_") + i);
        l.mtMoney[n] = r.money(QStringLiteral("MTMoney_") + i);
    }
    return l;
}

} // namespace

// Locks the working lines, checks that all are still there and returns them in the order of the
// request. Any shortfall ends in SettleConflict, never in a shorter list.
QList<BillLine> ReadBillLines(Settlement& s)
{
    const QList<qint64>& order = s.req.orderIds;
    const QVariantList params = ids(order);
    const QString in = db::placeholders(order.size());
    // Held until the commit: the same working bill settled at a second
    // workstation waits here and then finds its lines gone. Locked at once,
    // ascending, before the update counts them: the update alone takes them
    // in the order the engine reaches them, a circle with a workstation
    // releasing the cashier's lines one by one, in key order.
    db::lockRows(s.db, QStringLiteral("OrderTemp"), QStringLiteral("OrderID"), params);
    // Setting Status to itself alters no data; the statement serves for its row count. An ID
    // listed twice in the request matches one row, so the count differs and the settlement is
    // refused.
    const int held = s.db.exec(QStringLiteral("UPDATE OrderTemp SET Status = Status WHERE OrderID IN (%1)").arg(in), params);
    if (held != order.size()) throw SettleConflict(LinesGoneReason);
    const db::RecordSet rs = s.db.query(QStringLiteral("SELECT * FROM OrderTemp WHERE OrderID IN (%1)").arg(in), params);
    // The SELECT names no order, so the rows are collected by ID and then picked out in request
    // order.
    QHash<qint64, BillLine> byId;
    for (const db::Row& r : rs) {
        const BillLine l = lineOf(r);
        byId.insert(l.orderId, l);
    }
    QList<BillLine> lines;
    for (qint64 id : order) {
        // Without this test value() would return a blank BillLine for a missing ID, and that would
        // be settled as a real line.
        if (!byId.contains(id)) throw SettleConflict(LinesGoneReason);
        lines << byId.value(id);
    }
    return lines;
}

// For each line it writes the Orders row, moves what the working line held to the new ID, closes
// the extras and adds to the summary; the totals for lastPay follow at the end. A SettleConflict
// can come after earlier lines have been written, so the whole must run inside one transaction
// that is rolled back.
void WriteOrderLines(Settlement& s)
{
    const SettleRequest& r = s.req;
    // The card item applied to each working line: the first row decides.
    QHash<qint64, bool> cardItemGift;
    const db::RecordSet kinds = s.db.query(
        QStringLiteral("SELECT OrderID, FreeBL FROM Card_Item_RecvTemp WHERE UserCode = ? AND Computer_Name = ?"),
        {r.cashier, r.computerName});
    for (const db::Row& k : kinds) {
        const qint64 id = k.toInt(QStringLiteral("OrderID"));
        if (!cardItemGift.contains(id)) cardItemGift.insert(id, k.toBool(QStringLiteral("FreeBL")));
    }
    const bool group = !r.groupBookingNo.isEmpty();
    // Columns, placeholders and the value list further down go by position and must change
    // together. The three zeros and the 1 for WorkHour are literals without a bound value. A group
    // booking adds Group_PayMode at the very end, which is why its value is appended after all the
    // others.
    const QString insert =
        QStringLiteral("INSERT INTO Orders (BillDate, BillCode, BillID, HandCode, HouseCode, PriceId, EmpCode, ItemNum, "
                       "EmpName, PriceMoney, PriceRecvMoney, ShouldMoney, RecvMoney, xfmoney, xiaofei, servicmoney, "
                       "PriceMode, Recv_PriceType, Card_PriceMode, WorkSele, WorkStartTime, WorkEndTime, WorkHour, "
                       "BookingNo, OrderTime, RecvTime, UserCode, RecvUser, Other_OrdersID, BG, Depart_Name%1) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?%2)")
            .arg(group ? QStringLiteral(", Group_PayMode") : QString(), group ? QStringLiteral(", ?") : QString());

    for (const BillLine& l : s.lines) {
        // Stays null when no card item was applied to the line; otherwise it records whether the
        // item was a gift or drawn from the card.
        QVariant cardMode;
        if (cardItemGift.contains(l.orderId))
            cardMode = cardItemGift.value(l.orderId) ? QStringLiteral("赠送") : QStringLiteral("划卡");
        // An unknown technician does not stop the settlement: the name stays empty while the code
        // is still written.
        QString empName;
        if (!l.empCode.isEmpty()) {
            const QVariant v = s.db.scalar(QStringLiteral("SELECT EmpName FROM Employee WHERE EmpCode = ?"), {l.empCode});
            if (!v.isNull()) empName = v.toString();
        }
        // Free units are part of the quantity: 2 charged and 1 free are written as ItemNum 3. The
        // two amounts are bound twice, first for PriceMoney and PriceRecvMoney, then for
        // ShouldMoney and RecvMoney.
        QVariantList p{s.workDate, text(s.billCode), s.billId, text(l.handCode), text(l.houseCode), text(l.priceId),
                       text(l.empCode), (l.itemNum + l.freeNum).toDb(), text(empName), l.shouldMoney.toDb(),
                       l.recvMoney.toDb(), l.shouldMoney.toDb(), l.recvMoney.toDb(), r.priceKind, r.priceKind, cardMode,
                       l.workSele, l.workStartTime, l.workEndTime, text(r.groupBookingNo), s.payTime, s.payTime,
                       r.cashier, r.cashier, l.otherOrdersId, text(l.bg), text(r.acDepart)};
        if (group) p << r.groupPayMode;
        s.db.exec(insert, p);
        // Fetched straight after the insert, before any other insert can replace it; everything
        // the line closes from here on is tied to this ID.
        const qint64 settled = s.db.lastInsertId();
        AwaitBillCode(s, QStringLiteral("Orders"), QStringLiteral("BillCode"), QStringLiteral("OrderID"), settled);

        // Only the order lines this working line still holds are settled,
        // and all of them or none: one given back meanwhile is pending again
        // and would be charged a second time with a later bill. What was
        // taken must add up to the line's units.
        const int taken = s.db.exec(
            QStringLiteral("UPDATE Center_Orders SET OrderID = ?, BillID = ? WHERE OrderID = ? AND BillID = -1"),
            {settled, s.billId, l.orderId});
        // A line that stands for no order lines may take none, so both tests apply only to the
        // others.
        if (l.standsForOrderLines()) {
            if (taken == 0) throw SettleConflict(LinesGoneReason);
            // The settled ID is new, so the sum covers just the rows moved above. A line of 2
            // charged and 1 free unit needs 3; if one was given back meanwhile, only 2 are found
            // and the settlement stops.
            const Money units = Money::fromDb(s.db.scalar(
                QStringLiteral("SELECT SUM(COALESCE(ItemNum, 0)) FROM Center_Orders WHERE OrderID = ? AND BillID = ?"),
                {settled, s.billId}));
            if (units != l.itemNum + l.freeNum) throw SettleConflict(LinesGoneReason);
        }

        // Each of the three time-period slots is written only when its ID, number and amount are
        // all above zero, so unused slots leave no row.
        for (int n = 0; n < 3; ++n)
            if (l.mtId[n] > 0 && l.mtNum[n] > Money() && l.mtMoney[n] > Money())
                s.db.exec(QStringLiteral("INSERT INTO Orders_MTList (BillID, OrderID, MTID, MTNum, MTMoney) "
                                         "VALUES (?, ?, ?, ?, ?)"),
                          {s.billId, settled, l.mtId[n], l.mtNum[n].toDb(), l.mtMoney[n].toDb()});

        if (!l.otherOrdersId.isNull()) {
            // The order must still point at this working line. Any count other than one means it
            // was released or settled elsewhere, and the settlement is abandoned.
            const int closed = s.db.exec(
                QStringLiteral("UPDATE Other_Orders SET RecvOrderID = ?, RecvUser = ?, RecvTime = ?, RecvBillCode = ?, "
                               "RecvBillID = ? WHERE ID = ? AND RecvOrderID = ?"),
                {settled, r.cashier, s.payTime, text(s.billCode), s.billId, l.otherOrdersId, l.orderId});
            if (closed != 1) throw SettleConflict(LinesGoneReason);
            AwaitBillCode(s, QStringLiteral("Other_Orders"), QStringLiteral("RecvBillCode"), QStringLiteral("ID"),
                          l.otherOrdersId.toLongLong());
        }

        CloseLineExtras(s, l, settled);
        // Fills the lists of rooms, technicians and tags that are joined after the loop, and
        // closes the line's hand tag at its first appearance.
        AddToSummary(s, l);
    }
    Money recv;
    for (const BillLine& l : s.lines) recv += l.recvMoney;
    // Each list holds a code once, in order of first appearance, so lines in rooms A1, A2 and A1
    // give "A1,A2".
    s.lastPay.HouseCodes = s.houses.join(u',');
    s.lastPay.EmpCodes = s.emps.join(u',');
    s.lastPay.HandCodes = s.hands.join(u',');
    s.lastPay.RecvMoney = recv.toString();
    // Narrowed to 32 bits, so the bill ID has to stay within that range to be kept intact.
    s.lastPay.BillID = qint32(s.billId);
}

} // namespace settlement
