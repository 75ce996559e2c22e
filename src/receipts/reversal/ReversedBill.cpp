// The reversed bill kept in Cancel_Bills and Cancel_Orders, and its order
// lines handed back to the order stations.
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "receipts/reversal/ReversalSteps.h"

namespace receipts {

void TakeBill(Reversal& r)
{
    const qint64 id = r.in.billId;
    const db::RecordSet rs = r.db.query(QStringLiteral("SELECT * FROM Bills WHERE BillID = ?"), {id});
    if (rs.isEmpty()) throw ReversalRefused(BillGoneReason, true);
    // Exactly this row, once: a reversal at another workstation that came
    // first has deleted it (PostgreSQL waits here for its commit).
    if (r.db.exec(QStringLiteral("DELETE FROM Bills WHERE BillID = ?"), {id}) != 1)
        throw ReversalRefused(BillGoneReason, true);
    r.bill = rs.first();
    const db::Row& b = r.bill;
    r.billCode = b.text(QStringLiteral("BillCode"));
    r.settledAt = b.text(QStringLiteral("RecvTime")).left(19);
    r.settledBy = b.text(QStringLiteral("RecvUser"));

    // The reversed-bill columns; Items is a whole count there.
    r.db.exec(QStringLiteral("INSERT INTO Cancel_Bills (BillId, billcode, cliens, items, paymentcode, currencyid, cardno, "
                             "cardtype, shouldmoney, recvmoney, brokerate, BrokeReason, BrokeUser, RecvUser, RecvTime, "
                             "BillStauts, RepReason, RepTime, Repuser, AffirmUser) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {id, text(r.billCode), b.toInt(QStringLiteral("Cliens")), b.toInt(QStringLiteral("Items")),
               text(b.text(QStringLiteral("PaymentCode"))), b.toInt(QStringLiteral("CurrencyId")),
               text(b.text(QStringLiteral("CardNo"))), text(b.text(QStringLiteral("CardType"))),
               b.money(QStringLiteral("ShouldMoney")).toDb(), b.money(QStringLiteral("RecvMoney")).toDb(),
               text(b.text(QStringLiteral("BrokeRate"))), text(b.text(QStringLiteral("BrokeReason"))),
               text(b.text(QStringLiteral("BrokeUser"))), text(r.settledBy), timeOrNull(b, QStringLiteral("RecvTime")),
               (!b.isNull(QStringLiteral("BillStauts")) && !b.toBool(QStringLiteral("BillStauts"))) ? 0 : 1,
               text(r.in.reason), r.in.repTime, text(r.in.user), text(r.in.affirmUser)});

    // The lines are read after the bill is taken, so they are the ones of
    // the bill this reversal holds; they are locked at once, in the
    // station's lock order, before they are read whole and written.
    db::lockRowsWhere(r.db, QStringLiteral("Orders"), QStringLiteral("OrderID"), QStringLiteral("BillID = ?"), {id});
    r.lines = r.db.query(QStringLiteral("SELECT * FROM Orders WHERE BillID = ? ORDER BY OrderID"), {id});
    for (const db::Row& l : r.lines) {
        const QString tag = l.text(QStringLiteral("HandCode"));
        if (!tag.isEmpty() && !r.handCodes.contains(tag, Qt::CaseInsensitive)) r.handCodes << tag;
    }
}

void ReturnOrderLines(Reversal& r)
{
    const qint64 id = r.in.billId;
    for (const db::Row& l : r.lines) {
        auto money = [&](const char* c) { return l.money(QString::fromLatin1(c)).toDb(); };
        auto txt = [&](const char* c) { return text(l.text(QString::fromLatin1(c))); };
        r.db.exec(QStringLiteral("INSERT INTO Cancel_Orders (BillId, BillCode, HandCode, HouseCode, EmpCode, EmpName, PriceId, "
                                 "ItemNum, ShouldMoney, RecvMoney, WorkSele, WorkStartTime, WorkEndTime, RecvUser, RecvTime, "
                                 "BookingNo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {l.toInt(QStringLiteral("BillID")), txt("BillCode"), txt("HandCode"), txt("HouseCode"), txt("EmpCode"),
                   txt("EmpName"), txt("PriceId"), money("ItemNum"), money("ShouldMoney"), money("RecvMoney"),
                   l.toInt(QStringLiteral("WorkSele")), timeOrNull(l, QStringLiteral("WorkStartTime")),
                   timeOrNull(l, QStringLiteral("WorkEndTime")), txt("RecvUser"), timeOrNull(l, QStringLiteral("RecvTime")),
                   txt("BookingNo")});
    }
    for (const db::Row& l : r.lines) {
        const qint64 orderId = l.toInt(QStringLiteral("OrderID"));
        r.db.exec(QStringLiteral("DELETE FROM Orders WHERE OrderID = ?"), {orderId});
        // Only the order lines this bill settled; a line held by a working
        // bill (-1) keeps its holder.
        r.db.exec(QStringLiteral("UPDATE Center_Orders SET OrderID = 0, BillID = 0 WHERE BillID = ? AND OrderID = ?"),
                  {id, orderId});
        if (r.in.beauty)
            r.db.exec(QStringLiteral("UPDATE mr_O_Orders SET OrderID = NULL, RecvUser = NULL, RecvTime = NULL "
                                     "WHERE RecvTime IS NOT NULL AND OrderID = ?"),
                      {orderId});
        if (!l.isNull(QStringLiteral("Other_OrdersID")))
            r.db.exec(QStringLiteral("UPDATE Other_Orders SET RecvUser = NULL, RecvTime = NULL, RecvBillCode = NULL, "
                                     "RecvBillID = NULL, RecvOrderID = NULL WHERE ID = ?"),
                      {l.toInt(QStringLiteral("Other_OrdersID"))});
    }
    r.db.exec(QStringLiteral("DELETE FROM Orders_MTList WHERE BillID = ?"), {id});
}

void DeleteBillRecords(Reversal& r)
{
    const QVariantList id{r.in.billId};
    r.db.exec(QStringLiteral("DELETE FROM Bills_Currency WHERE BillID = ?"), id);
    r.db.exec(QStringLiteral("DELETE FROM XiaoFei WHERE BillID = ?"), id);
    // The tips entered before checkout are free again.
    r.db.exec(QStringLiteral("UPDATE XiaoFei_Temp SET BillID = NULL WHERE BillID = ?"), id);
    r.db.exec(QStringLiteral("DELETE FROM XiaoFei_Company WHERE BillID = ?"), id);
    r.db.exec(QStringLiteral("DELETE FROM Other_RecvList WHERE BillID = ?"), id);
}

} // namespace receipts
