// The bill's summary values in its Bills row: hand tags, rooms,
// technicians, payments and the guests' arrival.
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleSteps.h"

namespace settlement {

QString FitSummaryList(const QString& list, int width)
{
    if (width <= 0 || list.size() <= width) return list;
    // Whole entries as far as they fit, then the mark; an entry wider than
    // the column on its own is cut inside.
    QString cut = list.left(width - 1);
    const qsizetype slash = cut.lastIndexOf(u'/');
    if (slash > 0) cut = cut.left(slash + 1);
    return cut + SummaryCutMark;
}

namespace {

QString distinctList(Settlement& s, const QString& column)
{
    const db::RecordSet rs = s.db.query(
        QStringLiteral("SELECT DISTINCT %1 AS C FROM Orders WHERE BillID = ? AND ItemNum > 0 AND COALESCE(%1, '') <> '' "
                       "ORDER BY C")
            .arg(column),
        {s.billId});
    QStringList out;
    for (const db::Row& r : rs) out << r.text(QStringLiteral("C"));
    return out.join(u'/');
}

QString firstTime(Settlement& s, const QString& sql)
{
    const db::RecordSet rs = s.db.query(sql, {s.billId});
    return rs.isEmpty() || rs.first().isNull(QStringLiteral("T")) ? QString() : rs.first().text(QStringLiteral("T")).left(19);
}

} // namespace

void WriteSummaryLists(Settlement& s)
{
    const QString hands = distinctList(s, QStringLiteral("HandCode"));
    const QString emps = distinctList(s, QStringLiteral("EmpCode"));
    const QString houses = distinctList(s, QStringLiteral("HouseCode"));

    // The earliest of the first technician start and the first tag issue.
    QString arrive = firstTime(s, QStringLiteral("SELECT MIN(WorkStartTime) AS T FROM Orders WHERE BillID = ? AND ItemNum > 0"));
    const QString issued = firstTime(s, QStringLiteral("SELECT MIN(SendTime) AS T FROM Hand_Send_Recv WHERE BillID = ?"));
    if (!issued.isEmpty() && (arrive.isEmpty() || issued < arrive)) arrive = issued;
    if (arrive.isEmpty()) arrive = s.payTime;

    QStringList payments;
    const db::RecordSet pay = s.db.query(
        QStringLiteral("SELECT c.Cy_Money, p.PayMentName FROM Bills_Currency c INNER JOIN PayMents p "
                       "ON c.PayMentCode = p.PayMentCode WHERE c.BillID = ? ORDER BY c.PayMentCode, c.ID"),
        {s.billId});
    for (const db::Row& r : pay)
        payments << r.text(QStringLiteral("PayMentName")) + u'(' + r.money(QStringLiteral("Cy_Money")).toString() + u')';

    // The start-up upgrade makes each list column 200 characters wide.
    constexpr int width = 200;
    s.db.exec(QStringLiteral("UPDATE Bills SET HandList = ?, HouseList = ?, EmpList = ?, PaymentList = ?, ArriveTime = ? "
                             "WHERE BillID = ?"),
              {text(FitSummaryList(hands, width)), text(FitSummaryList(houses, width)), text(FitSummaryList(emps, width)),
               text(FitSummaryList(payments.join(u'/'), width)), arrive, s.billId});
}

} // namespace settlement
