/*
 * Looks up a bill's code and its original order lines from a bill number that arrives as text.
 * Both lookups pass the text through BillIdOfText first, so they agree on which bill is meant.
 */
#include "receipts/queries/CenterOrderLines.h"

#include "platform/db/Database.h"

#include <QRegularExpression>

namespace receipts {

std::optional<qint64> BillIdOfText(const QString& text)
{
    // Every part of the pattern is optional, so it matches any text and the captures decide. "
    // 12abc" gives 12, "-7" gives -7, "12.00" gives 12, "12.50" gives nullopt and "abc" gives 0.
    static const QRegularExpression number(QStringLiteral(R"(^\s*([+-]?)(\d*)(?:\.(\d*))?)"));
    const QRegularExpressionMatch m = number.match(text);
    const QString whole = m.captured(2);
    const QString fraction = m.captured(3);
    if (whole.isEmpty() && fraction.isEmpty()) return 0;
    if (fraction.contains(QRegularExpression(QStringLiteral("[1-9]")))) return std::nullopt;
    if (whole.isEmpty()) return 0;
    bool ok = false;
    const qint64 n = whole.toLongLong(&ok);
    // Digits too many for 64 bits name no bill, rather than turning into 0 or some other number.
    if (!ok) return std::nullopt;
    return m.captured(1) == QLatin1String("-") ? -n : n;
}

QString CenterOrderBillCode(db::Database& db, const QString& billId)
{
    const std::optional<qint64> id = BillIdOfText(billId);
    if (!id) return {};
    const db::RecordSet rs = db.query(QStringLiteral("SELECT BillCode FROM Bills WHERE BillID = ?"), {*id});
    return rs.isEmpty() ? QString() : rs.first().text(QStringLiteral("BillCode"));
}

db::RecordSet CenterOrderLines(db::Database& db, const QString& billId)
{
    const std::optional<qint64> id = BillIdOfText(billId);
    // Text that names no bill gives an empty record set without a query.
    if (!id) return {};
    // A left join: a line whose item was deleted since must still show.
    return db.query(QStringLiteral("SELECT Center_Orders.*, Prices.PriceName FROM Center_Orders "
                                   "LEFT JOIN Prices ON Prices.PriceID = Center_Orders.PriceId "
                                   "WHERE Center_Orders.BillID = ? ORDER BY Center_Orders.ID"),
                    {*id});
}

QString CenterOrderCaption(const QString& billCode)
{
    return QStringLiteral("结帐流水号 (") + billCode + QStringLiteral(") 的所有原始开单记录");
}

QVector<QPair<QString, QString>> TimeKindValueList(db::Database& db)
{
    QVector<QPair<QString, QString>> list;
    for (const db::Row& r : db.query(QStringLiteral("SELECT TimeType, TimeName FROM TimeKind ORDER BY TimeType")))
        list.append({r.text(QStringLiteral("TimeType")), r.text(QStringLiteral("TimeName"))});
    return list;
}

} // namespace receipts
