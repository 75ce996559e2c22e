// What settlement tied to the bill and the reversal sets free again: the
// shared-card vouchers, mobile payments, messages and pre-authorised cards,
// the group booking tags it stamped, the deposits it closed, the hand tags
// and boss tags it returned, the contract receivable and the hotel charge.
#include "accounts/Authorisation.h"
#include "accounts/HotelCharge.h"
#include "accounts/HotelPosting.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "receipts/reversal/ReversalSteps.h"

#include <QSet>

namespace receipts {

void ReleaseTakenRecords(Reversal& r)
{
    const QVariantList id{r.in.billId};
    // Released at every workstation: a voucher left on a bill that no longer
    // exists could never be taken or cancelled again.
    const QString voucher = QStringLiteral("RecvBillID = ?");
    db::lockRowsWhere(r.db, QStringLiteral("CardShare_Client_OptList"), QStringLiteral("ID"), voucher, id);
    r.db.exec(QStringLiteral("UPDATE CardShare_Client_OptList SET RecvBillID = NULL, RecvBillCode = NULL, RecvTime = NULL "
                             "WHERE ") + voucher,
              id);
    // The payment stays paid at the gateway; only its tie to the bill goes.
    const QString order = QStringLiteral("Recv_Type = ? AND Recv_SourceID = ?");
    const QVariantList bills{QStringLiteral("消费"), r.in.billId};
    db::lockRowsWhere(r.db, QStringLiteral("MobilePay_List"), QStringLiteral("ID"), order, bills);
    r.db.exec(QStringLiteral("UPDATE MobilePay_List SET Recv_Type = NULL, Recv_SourceID = NULL, Recv_Remark = NULL, "
                             "Recv_User = NULL, Recv_Time = NULL WHERE ") + order,
              bills);
    r.db.exec(QStringLiteral("UPDATE Hand_Message SET BillID = NULL, RecvTime = NULL WHERE BillID = ?"), id);
    r.db.exec(QStringLiteral("UPDATE Card_Read_Ago SET BillID = NULL WHERE BillID = ?"), id);
}

void ReopenGroupTags(Reversal& r)
{
    // The booking's tags the bill's lines stamped, each pair once, all
    // locked at once.
    QStringList pairs;
    QVariantList params;
    QSet<QString> seen;
    for (const db::Row& l : r.lines) {
        const QString booking = l.text(QStringLiteral("BookingNo"));
        const QString tag = l.text(QStringLiteral("HandCode"));
        if (booking.isEmpty() || tag.isEmpty()) continue;
        const QString key = booking + QChar(0) + tag.toUpper();
        if (seen.contains(key)) continue;
        seen.insert(key);
        pairs << QStringLiteral("(BookingNo = ? AND HandCode = ?)");
        params << booking << tag;
    }
    if (pairs.isEmpty()) return;
    const QString stamped = pairs.join(QStringLiteral(" OR "));
    db::lockRowsWhere(r.db, QStringLiteral("Group_Booking_HandCode"), QStringLiteral("ID"), stamped, params);
    r.db.exec(QStringLiteral("UPDATE Group_Booking_HandCode SET RecvUser = NULL, RecvTime = NULL WHERE ") + stamped,
              params);
}

void ReopenDeposits(Reversal& r)
{
    const qint64 id = r.in.billId;
    const db::RecordSet sources = r.db.query(
        QStringLiteral("SELECT DISTINCT SourceID FROM Hand_Deposit_RecvList WHERE BillID = ? ORDER BY SourceID"), {id});
    for (const db::Row& s : sources) {
        const qint64 source = s.toInt(QStringLiteral("SourceID"));
        bool none = false;
        const Money other = Money::fromDb(
            r.db.scalar(QStringLiteral("SELECT SUM(Left_Money) FROM Hand_Deposit_RecvList WHERE SourceID = ? "
                                       "AND (BillID <> ? OR BillID IS NULL)"),
                        {source, id}),
            &none);
        if (!none) {
            r.db.exec(QStringLiteral("UPDATE Hand_Deposit SET ReturnMoney = %1 WHERE ID = ?")
                          .arg(r.db.dialect().moneySub("RecvMoney", "?")),
                      {other.toDb(), source});
            continue;
        }
        // Only this bill moved the deposit: settlement closed it by the
        // amount its own rows took off (they are negative), so that amount
        // is given back.
        const Money taken = Money::fromDb(r.db.scalar(
            QStringLiteral("SELECT SUM(Left_Money) FROM Hand_Deposit_RecvList WHERE SourceID = ? AND BillID = ?"),
            {source, id}));
        r.db.exec(QStringLiteral("UPDATE Hand_Deposit SET ReturnMoney = %1 WHERE ID = ?")
                      .arg(r.db.dialect().moneyAdd("ReturnMoney", "?")),
                  {taken.toDb(), source});
    }
    r.db.exec(QStringLiteral("DELETE FROM Hand_Deposit_RecvList WHERE BillID = ?"), {id});
}

void ReopenHandTags(Reversal& r)
{
    // The tags this bill returned; a return or leave recorded at another
    // moment than the settlement stays.
    const QString at = r.settledAt;
    db::lockRowsWhere(r.db, QStringLiteral("Hand_Send_Recv"), QStringLiteral("ID"), QStringLiteral("BillID = ?"),
                      {r.in.billId});
    r.db.exec(QStringLiteral("UPDATE Hand_Send_Recv SET RecvUser = NULL, RecvTime = NULL, BillID = NULL, "
                             "BackTime = CASE WHEN BackTime = ? THEN NULL ELSE BackTime END, "
                             "LeaveUser = CASE WHEN LeaveTime = ? THEN NULL ELSE LeaveUser END, "
                             "LeaveTime = CASE WHEN LeaveTime = ? THEN NULL ELSE LeaveTime END "
                             "WHERE BillID = ?"),
              {at, at, at, r.in.billId});

    // Boss-tag records carry no bill: those this bill closed are the ones
    // paid by one of its tags, closed by its cashier at its settlement time.
    if (r.handCodes.isEmpty() || at.isEmpty()) return;
    QVariantList p{at, r.settledBy};
    for (const QString& tag : r.handCodes) p << tag;
    r.db.exec(QStringLiteral("UPDATE Hand_Treat SET RecvUser = NULL, RecvTime = NULL WHERE RecvTime = ? AND RecvUser = ? "
                             "AND Pay_HandCode IN (%1)")
                  .arg(db::placeholders(r.handCodes.size())),
              p);
}

void UndoAccountCharges(Reversal& r)
{
    const qint64 id = r.in.billId;
    // Only a receivable not yet collected goes; one collected (meanwhile, or
    // by another workstation right now) keeps the bill settled.
    db::lockRowsWhere(r.db, QStringLiteral("Contract_ARList"), QStringLiteral("ID"), QStringLiteral("BillID = ?"), {id});
    r.db.exec(QStringLiteral("DELETE FROM Contract_ARList WHERE BillID = ? "
                             "AND (RecvTime IS NULL OR CAST(RecvTime AS VARCHAR(30)) = '')"), {id});
    if (r.db.scalar(QStringLiteral("SELECT COUNT(*) FROM Contract_ARList WHERE BillID = ?"), {id}).toLongLong() > 0)
        throw ReversalRefused(ReceivableCollectedReason);

    const qint64 account = r.bill.toInt(QStringLiteral("HMS_AcID"));
    if (account <= 0) return;
    const qint64 line = HMSPostCharge(r.db, account, HMSChargeItemCode(r.db), -r.bill.money(QStringLiteral("HMS_GZMoney")),
                                      r.in.repTime, QStringLiteral("帐单:") + r.billCode + QStringLiteral(" 撤消结帐"));
    if (line < 1) throw ReversalRefused(HotelPostingReason);
    // The authorisation it settled is made valid again only while no newer
    // one holds its guest account or tags.
    if (accounts::AuthorisationReopenBlocked(r.db, id)) throw ReversalRefused(accounts::AuthorisationReopenReason);
    r.db.exec(QStringLiteral("UPDATE HM_OtherSoftGZ SET State = 0, HM_BillID = 0, RecvBillID = 0, RecvUser = NULL, "
                             "RecvTime = NULL WHERE RecvBillID = ?"),
              {id});
    r.db.exec(QStringLiteral("UPDATE HM_OtherSoftGZ_QVR SET State = 0, RecvBillID = 0 WHERE RecvBillID = ?"), {id});
}

} // namespace receipts
