#include "checkout/BillLines.h"

#include <QRegularExpression>
#include <QStringList>

namespace checkout {

QList<qint64> OrderIdsOf(const QString& orderTempWhere)
{
    static const QRegularExpression re(QStringLiteral(R"(OrderID\s*=\s*(\d+))"),
                                       QRegularExpression::CaseInsensitiveOption);
    QList<qint64> ids;
    for (auto it = re.globalMatch(orderTempWhere); it.hasNext();) ids << it.next().captured(1).toLongLong();
    return ids;
}

QString OrderIdCondition(const QList<qint64>& ids, QVariantList& params, const QString& column)
{
    if (ids.isEmpty()) return QStringLiteral("1=0");
    QStringList marks;
    for (qint64 id : ids) {
        marks << QStringLiteral("?");
        params << id;
    }
    return column + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + u')';
}

} // namespace checkout
