#include "checkout/BillLines.h"

#include <QStringList>

namespace checkout {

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
