#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

// The working lines of the bill being settled, as plain identities
// (OrderTemp.OrderID), so that every statement on them binds its values.
namespace checkout {

// "OrderID IN (?, ?, …)" with its values; a condition that holds for no row
// when there are none. `column` names the identity column.
QString OrderIdCondition(const QList<qint64>& ids, QVariantList& params,
                         const QString& column = QStringLiteral("OrderID"));

} // namespace checkout
