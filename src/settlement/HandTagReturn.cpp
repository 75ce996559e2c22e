// The bill summary, the hand tags' return and the working bill's deletion.
#include "core/ErrorLog.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleSteps.h"

namespace settlement {

namespace {

// A tag with nothing left to pay: its issue is settled (and returned when
// the venue wants it), its boss-tag record and its messages closed.
void closeHandTag(Settlement& s, const QString& tag)
{
    const SettleRequest& r = s.req;
    // Only order lines with BillID 0 keep the tag open. Lines held by a working bill carry -1
    // until WriteOrderLines settles them, so the tag can close at its first line while further
    // lines of this bill are still to be written.
    const qint64 pending =
        s.db.scalar(QStringLiteral("SELECT COUNT(*) FROM Center_Orders WHERE BillID = 0 AND HandCode = ?"), {tag}).toLongLong();
    if (pending != 0) return;

    // Takes the oldest issue that is neither returned nor settled. When there is none, the
    // boss-tag record and the messages below are still closed.
    const db::RecordSet issue = s.db.query(
        QStringLiteral("SELECT ID, LeaveTime FROM Hand_Send_Recv WHERE HandCode = ? AND BackTime IS NULL "
                       "AND RecvTime IS NULL ORDER BY ID LIMIT 1"),
        {tag});
    if (!issue.isEmpty()) {
        QString sql = QStringLiteral("UPDATE Hand_Send_Recv SET RecvUser = ?, RecvTime = ?, BillID = ?");
        QVariantList p{r.cashier, s.payTime, s.billId};
        // A guest who has already left keeps the recorded leaving time and user; otherwise paying
        // counts as leaving. Each column added to the statement needs its value appended at the
        // same point, with the ID last.
        if (issue.first().isNull(QStringLiteral("LeaveTime"))) {
            sql += QStringLiteral(", LeaveUser = ?, LeaveTime = ?");
            p << r.cashier << s.payTime;
        }
        // Without automatic return BackTime stays NULL: the issue is settled, but the tag is not
        // yet recorded as back.
        if (r.autoReturnHand) {
            sql += QStringLiteral(", BackTime = ?");
            p << s.payTime;
        }
        sql += QStringLiteral(" WHERE ID = ?");
        p << issue.first().toInt(QStringLiteral("ID"));
        s.db.exec(sql, p);
    }
    s.db.exec(QStringLiteral("UPDATE Hand_Treat SET RecvUser = ?, RecvTime = ? WHERE RecvTime IS NULL "
                             "AND CancelTime IS NULL AND Pay_HandCode = ?"),
              {r.cashier, s.payTime, tag});
    s.db.exec(QStringLiteral("UPDATE Hand_Message SET BillID = ?, RecvTime = ? WHERE BillID IS NULL "
                             "AND CancelTime IS NULL AND HandCode = ?"),
              {s.billId, s.payTime, tag});
}

void addOnce(QStringList& list, const QString& code)
{
    if (!code.isEmpty() && !list.contains(code, Qt::CaseInsensitive)) list << code;
}

} // namespace

// Lists each tag once, in the order and spelling of its first line, ready for binding. The lock
// functions build on it, so s.lines must be filled before they run; with no lines they lock
// nothing.
QVariantList HandTagsOf(const Settlement& s)
{
    QStringList seen;
    QVariantList tags;
    for (const BillLine& l : s.lines) {
        if (l.handCode.isEmpty() || seen.contains(l.handCode, Qt::CaseInsensitive)) continue;
        seen << l.handCode;
        tags << l.handCode;
    }
    return tags;
}

// Locks in one go the open issues of all the bill's tags, with the same conditions closeHandTag
// uses when it later updates them tag by tag.
void LockVisits(Settlement& s)
{
    const QVariantList tags = HandTagsOf(s);
    if (tags.isEmpty()) return;
    db::lockRowsWhere(s.db, QStringLiteral("Hand_Send_Recv"), QStringLiteral("ID"),
                      QStringLiteral("BackTime IS NULL AND RecvTime IS NULL AND HandCode IN (%1)")
                          .arg(db::placeholders(tags.size())),
                      tags);
}

// Goes by Pay_HandCode, as the Hand_Treat update in closeHandTag does, so that the rows locked are
// the ones to be written.
void LockTreats(Settlement& s)
{
    const QVariantList tags = HandTagsOf(s);
    if (tags.isEmpty()) return;
    db::lockRowsWhere(s.db, QStringLiteral("Hand_Treat"), QStringLiteral("ID"),
                      QStringLiteral("RecvTime IS NULL AND CancelTime IS NULL AND Pay_HandCode IN (%1)")
                          .arg(db::placeholders(tags.size())),
                      tags);
}

// s.hands is both the summary's list and the guard that closes a tag only once, at its first line.
// Room and technician are added before the early return, so a line without a tag still contributes
// them.
void AddToSummary(Settlement& s, const BillLine& l)
{
    addOnce(s.houses, l.houseCode);
    addOnce(s.emps, l.empCode);
    if (l.handCode.isEmpty() || s.hands.contains(l.handCode, Qt::CaseInsensitive)) return;
    s.hands << l.handCode;
    closeHandTag(s, l.handCode);
}

// Must come after ReadBillLines, which needs these rows. Their absence is also what stops a second
// settlement of the same bill, because its count of held lines then falls short.
void ClearWorkingBill(Settlement& s)
{
    const QVariantList params = ids(s.req.orderIds);
    const QString in = db::placeholders(s.req.orderIds.size());
    s.db.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID IN (%1)").arg(in), params);
    s.db.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE OrderID IN (%1)").arg(in), params);
    // The trace names the deleted lines in the form of a condition; it is
    // text for a reader, never run.
    QStringList parts;
    // The orders 5 and 7 give "( OrderID=5 or  OrderID=7)", each part bringing its own leading
    // space.
    for (qint64 id : s.req.orderIds) parts << QStringLiteral(" OrderID=") + QString::number(id);
    WriteErrorLog(s.db, QStringLiteral("Pay:Delete From OrderTemp Where  (") + parts.join(QStringLiteral(" or "))
                            + QStringLiteral(") "));
}

} // namespace settlement
