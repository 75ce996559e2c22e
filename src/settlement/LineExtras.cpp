// What a settled line closes besides its order lines: the hand tag's place
// in a group booking, the guest's open loans, the tag's card
// pre-authorisations and the beauty-salon orders with their card items.
#include "platform/db/DateMath.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleSteps.h"

namespace settlement {

namespace {

// Takes the units of each matching beauty order off the card's prepaid item and records the use.
// It finds the orders by their settled ID, so CloseLineExtras must have moved them there, and
// filled in missing card numbers, before calling this.
void beautyCardItems(Settlement& s, qint64 settledOrderId)
{
    const db::RecordSet orders = s.db.query(
        QStringLiteral("SELECT ID, CardNo, PriceID, ItemNum FROM mr_O_Orders WHERE OrderID = ? "
                       "AND COALESCE(FreeBl, 0) <> 0 AND CardNo <> '' ORDER BY ID"),
        {settledOrderId});
    for (const db::Row& o : orders) {
        const QString cardNo = o.text(QStringLiteral("CardNo"));
        const QString priceId = o.text(QStringLiteral("PriceID"));
        const Money num = o.money(QStringLiteral("ItemNum"));
        // Read anew for each order, so that two orders on the same item see each other's
        // deduction: 10 units less 3 leave 7, and a following order for 2 starts from 7. With
        // several matching items the lowest ID is used.
        const db::RecordSet item = s.db.query(
            QStringLiteral("SELECT ID, RemainNum, FreeBL FROM Card_Item_Prices WHERE CardNo = ? AND PriceType = ? "
                           "AND PriceID = ? ORDER BY ID LIMIT 1"),
            {cardNo, QStringLiteral("美容"), priceId});
        // Without a matching item the order stays settled, with no deduction and no use record.
        if (item.isEmpty() || item.first().isNull(QStringLiteral("ID"))) continue;
        const qint64 id = item.first().toInt(QStringLiteral("ID"));
        if (id <= 0) continue;
        const Money remain = item.first().money(QStringLiteral("RemainNum"));
        const int gift = item.first().toBool(QStringLiteral("FreeBL")) ? 1 : 0;
        // The database subtracts from the stored value, through the dialect's money expression,
        // instead of being handed a computed remainder.
        s.db.exec(QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = %1 WHERE ID = ?")
                      .arg(s.db.dialect().moneySub("RemainNum", "?")),
                  {num.toDb(), id});
        // The record keeps both balances, taken from the value read before the update: 10 units
        // less 3 give RemainNum 7 and Last_RemainNum 10.
        s.db.exec(QStringLiteral("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, UseNum, RemainNum, "
                                 "Last_RemainNum, BillID, BillCode, UserCode, ModiTime, CardItem_ID, FreeBL) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {cardNo, QStringLiteral("美容"), priceId, num.toDb(), (remain - num).toDb(), remain.toDb(), s.billId,
                   text(s.billCode), s.req.cashier, s.payTime, id, gift});
        // The new row's ID has to be fetched before another insert on this connection replaces it.
        AwaitBillCode(s, QStringLiteral("Card_Item_UseList"), QStringLiteral("BillCode"), QStringLiteral("ID"),
                      s.db.lastInsertId());
    }
}

} // namespace

// Locks together the booking's tag rows that CloseLineExtras updates line by line. It needs
// s.lines filled, and does nothing without a group booking or without tags.
void LockGroupTags(Settlement& s)
{
    const SettleRequest& r = s.req;
    if (r.groupBookingNo.isEmpty()) return;
    const QVariantList tags = HandTagsOf(s);
    if (tags.isEmpty()) return;
    db::lockRowsWhere(s.db, QStringLiteral("Group_Booking_HandCode"), QStringLiteral("ID"),
                      QStringLiteral("BookingNo = ? AND HandCode IN (%1)").arg(db::placeholders(tags.size())),
                      QVariantList{r.groupBookingNo} + tags);
}

// WriteOrderLines calls this once per line, after the Orders row exists: l.orderId is still the
// working line's ID, while settledOrderId is the new row's. A tag with several lines passes
// through repeatedly, so the updates by tag have to bear repetition.
void CloseLineExtras(Settlement& s, const BillLine& l, qint64 settledOrderId)
{
    const SettleRequest& r = s.req;
    // A second line with the same tag writes the same cashier and time again, which changes
    // nothing.
    if (!r.groupBookingNo.isEmpty() && !l.handCode.isEmpty())
        s.db.exec(QStringLiteral("UPDATE Group_Booking_HandCode SET RecvUser = ?, RecvTime = ? "
                                 "WHERE BookingNo = ? AND HandCode = ?"),
                  {r.cashier, s.payTime, r.groupBookingNo, l.handCode});

    if (!l.handCode.isEmpty()) {
        // The NULL condition leaves loans returned earlier with their own user and time, and lets
        // a second line of the same tag find nothing more to close.
        s.db.exec(QStringLiteral("UPDATE Loan_Info SET Return_UserCode = ?, Return_ModiTime = ? "
                                 "WHERE Return_ModiTime IS NULL AND HandCode = ?"),
                  {r.cashier, s.payTime, l.handCode});
        if (!r.cardNo.isEmpty()) {
            // Pre-authorisations of the last 72 hours by the server's clock.
            bool ok = false;
            // The bound is counted back from the pay time: a bill paid at noon on the fourth day
            // reaches back to noon on the first.
            const QString since = db::datemath::dateAdd(QStringLiteral("hour"), -72, s.payTime, &ok);
            // Stops the settlement instead of running the update with an unusable time bound.
            if (!ok) throw SettleConflict(QStringLiteral("结帐时间无效：") + s.payTime);
            s.db.exec(QStringLiteral("UPDATE Card_Read_Ago SET BillID = ? WHERE HandCode = ? AND COALESCE(BillID, 0) = 0 "
                                     "AND ModiTime >= ? AND CancelTime IS NULL"),
                      {s.billId, l.handCode, since});
        }
    }

    // Price 999 marks a line that stands for beauty-salon orders. The column is looked up first,
    // and where mr_U_login has no UserName the whole step is skipped.
    if (l.priceId == QLatin1String("999") && s.db.columnExists(QStringLiteral("mr_U_login"), QStringLiteral("UserName"))) {
        // An order's own card number is kept, and only an empty one takes the card of this
        // settlement. Moving OrderID to the settled line is what lets beautyCardItems find these
        // orders next.
        const int taken = s.db.exec(
            QStringLiteral("UPDATE mr_O_Orders SET OrderID = ?, RecvUser = ?, RecvTime = ?, "
                           "CardNo = CASE WHEN COALESCE(CardNo, '') <> '' THEN CardNo ELSE ? END "
                           "WHERE RecvTime IS NULL AND OrderID = ?"),
            {settledOrderId, r.cashier, s.payTime, r.cardNo, l.orderId});
        // The beauty-salon orders the line stands for must still be held by it.
        if (taken == 0) throw SettleConflict(LinesGoneReason);
        beautyCardItems(s, settledOrderId);
    }
}

} // namespace settlement
