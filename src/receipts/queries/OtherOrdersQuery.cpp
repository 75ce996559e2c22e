/*
 * Builds and runs the read-only statements for looking up submitted bills. The filter passes
 * through OtherOrdersCondition once, and the resulting WHERE text and values go unchanged to both
 * the list and the total, so the two cover the same bills. The status is worked out in SQL by one
 * CASE text, filled with words for filtering and with numbers for the BLSY column. Bill lines are
 * fetched separately, by sub-system and bill id.
 */
#include "receipts/queries/OtherOrdersQuery.h"

#include "platform/db/Database.h"
#include "receipts/queries/CenterOrderLines.h"

#include <QDateTime>

namespace receipts {

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The status as the statements compute it: the text the cashier filters by
// and the key the list sorts by come from the same conditions.
const QString StatusCase = QStringLiteral(
    "CASE WHEN (RecvOrderID IS NULL AND RecvBillID IS NULL) THEN %1 "
    "WHEN (RecvOrderID IS NOT NULL AND RecvBillID IS NULL) THEN %2 "
    "WHEN RecvBillID IS NOT NULL THEN %3 END");

bool restricts(const QString& text)
{
    return !text.isEmpty() && text != AllEntries;
}

QDateTime serverMoment(const QString& serverTime)
{
    // TimeFormat is 19 characters long, so the cut drops a tail such as ".123" that would make the
    // parse fail. Text that still does not parse gives way to this machine's clock.
    QDateTime t = QDateTime::fromString(serverTime.left(19), TimeFormat);
    if (!t.isValid()) t = QDateTime::currentDateTime();
    return t;
}

} // namespace

QString OtherOrderStatusText(int blsy)
{
    switch (blsy) {
    case 1: return SubmittedPaid;
    case 2: return SubmittedLocked;
    case 3: return SubmittedOpen;
    default: return {};
    }
}

OtherOrdersWhere OtherOrdersCondition(const OtherOrdersFilter& f)
{
    QStringList parts;
    OtherOrdersWhere w;
    // Each condition adds its values in the same step as its "?" marks, because binding goes by
    // position. A new condition must keep that order.
    if (f.bySendTime) {
        parts << QStringLiteral("SendTime >= ? AND SendTime <= ?");
        w.params << f.sendFrom << f.sendTo;
    }
    // A bill whose RecvTime is NULL fails these comparisons, so turning this range on leaves it
    // out.
    if (f.byRecvTime) {
        parts << QStringLiteral("RecvTime >= ? AND RecvTime <= ?");
        w.params << f.recvFrom << f.recvTo;
    }
    if (restricts(f.status)) {
        // The three status words are constants and go in as quoted literals; only the wanted
        // status is bound.
        parts << StatusCase.arg(QStringLiteral("'%1'").arg(SubmittedOpen), QStringLiteral("'%1'").arg(SubmittedLocked),
                                QStringLiteral("'%1'").arg(SubmittedPaid))
                     + QStringLiteral(" = ?");
        w.params << f.status;
    }
    if (restricts(f.recvUser)) {
        parts << QStringLiteral("RecvUser = ?");
        w.params << f.recvUser;
    }
    if (restricts(f.sendType)) {
        parts << QStringLiteral("SendType = ?");
        w.params << f.sendType;
    }
    if (!parts.isEmpty()) w.sql = QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return w;
}

QString OtherOrdersRangeStart(const QString& serverTime)
{
    // A server time of 2024-03-10 08:15:00 gives 2024-03-09 00:00:00: the day comes from the
    // moment, the zeros are literal text in the format.
    return serverMoment(serverTime).addSecs(-24 * 3600).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
}

QString OtherOrdersRangeEnd(const QString& serverTime)
{
    return serverMoment(serverTime).toString(QStringLiteral("yyyy-MM-dd 23:59:59"));
}

db::RecordSet QueryOtherOrders(db::Database& db, const OtherOrdersWhere& where)
{
    // Each arg() fills the lowest placeholder left, so %1 (neither id set) becomes 3, %2 becomes 2
    // and %3 (settled) becomes 1, the numbers OtherOrderStatusText reads. ID settles the order of
    // equal SendTime values.
    return db.query(QStringLiteral("SELECT *, ") + StatusCase.arg(3).arg(2).arg(1)
                        + QStringLiteral(" AS BLSY FROM Other_Orders") + where.sql
                        + QStringLiteral(" ORDER BY SendTime, ID"),
                    where.params);
}

QString OtherOrdersTotal(db::Database& db, const OtherOrdersWhere& where)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT SUM(RecvMoney) AS Total FROM Other_Orders") + where.sql,
                                      where.params);
    // SUM yields one row even when no bill matches, with NULL in it, so the NULL test is what
    // gives "0" then.
    if (rs.isEmpty() || rs.first().isNull(QStringLiteral("Total"))) return QStringLiteral("0");
    return rs.first().money(QStringLiteral("Total")).toString();
}

QStringList OtherOrdersSendTypes(db::Database& db)
{
    QStringList out;
    // Blanks count as empty, as the venue's database compares text.
    for (const db::Row& r : db.query(QStringLiteral("SELECT DISTINCT SendType FROM Other_Orders "
                                                    "WHERE TRIM(COALESCE(SendType, '')) <> '' ORDER BY SendType")))
        out << r.text(QStringLiteral("SendType"));
    return out;
}

db::RecordSet OtherOrdersUsers(db::Database& db)
{
    return db.query(QStringLiteral("SELECT UserCode, ChineseName FROM Users ORDER BY UserCode"));
}

db::RecordSet OtherOrderLines(db::Database& db, const QString& sendType, const QString& sendBillId)
{
    const std::optional<qint64> id = BillIdOfText(sendBillId);
    // Text that yields no bill id gives an empty set without asking the database.
    if (!id) return {};
    return db.query(QStringLiteral("SELECT * FROM Other_Orders_List WHERE SendType = ? AND SendBillID = ? ORDER BY ID"),
                    {sendType, *id});
}

} // namespace receipts
