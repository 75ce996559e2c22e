#include "groups/GroupPricing.h"

#include "platform/db/Database.h"

namespace groups {

// Placeholders until the group pricing is written.
QString columnName(PriceColumn column)
{
    return column == PriceColumn::Guide ? QStringLiteral("Guide_Price") : QStringLiteral("Guest_Price");
}

Money GetGroupPrice(db::Database&, const QString&, PriceColumn, Money, const QString&, bool) { return Money(); }

void ApplyGroupPrices(db::Database&, const QString&, PriceColumn, const QString&, const QString&) {}

void CalcuGroupHouseMoney(db::Database&, qint64, const QString&, const QString&, const QString&, PriceColumn,
                          const QString&, const QString&)
{
}

} // namespace groups
