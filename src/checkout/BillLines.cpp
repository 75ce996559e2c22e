/*
 * Builds the condition that picks bill lines by identity, adding the ids to the caller's
 * parameters in placeholder order.
 */
#include "checkout/BillLines.h"

#include "platform/db/Placeholders.h"

#include <QStringList>

namespace checkout {

QString OrderIdCondition(const QList<qint64>& ids, QVariantList& params, const QString& column)
{
    // SQL does not allow an empty IN ().
    if (ids.isEmpty()) return QStringLiteral("1=0");
    for (qint64 id : ids) params << id;
    return column + QStringLiteral(" IN (") + db::placeholders(ids.size()) + u')';
}

} // namespace checkout
