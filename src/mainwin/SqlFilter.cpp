/*
 * Builds SQL conditions on Center_Orders, either from a checked column and a bound value or as one
 * meant to match nothing.
 */
#include "mainwin/SqlFilter.h"

#include <QStringList>
#include <stdexcept>

namespace mainwin {

SqlFilter SqlFilter::byColumn(const QString& column, const QString& value)
{
    static const QStringList allowed{QStringLiteral("HandCode"), QStringLiteral("EmpCode"),
                                     QStringLiteral("HouseCode"), QStringLiteral("PriceID")};
    // Column names cannot be bound, so this case-sensitive check decides what enters the SQL text.
    if (!allowed.contains(column)) throw std::invalid_argument("not a key column of Center_Orders");
    return {QStringLiteral(" And Center_Orders.") + column + QStringLiteral(" = ?"), {value}};
}

SqlFilter SqlFilter::none()
{
    return {QStringLiteral(" And Center_Orders.ID = 0"), {}};
}

} // namespace mainwin
