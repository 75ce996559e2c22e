#pragma once

#include "platform/money/Money.h"
#include "pricing/RuleTables.h"

#include <QList>
#include <QString>

namespace db { class Database; }

namespace pricing {

// Room packages (HouseType_PackSet) over the whole working bill: a package
// line per room of a rule's room type (or, for a package item without a
// price, none, per hand tag with lines in such a room) and the rule's items
// made free there. Where a rule no longer holds, its package line goes and
// every unit it made free comes back with the amount it took. True when it
// changed the bill; the repricing then prices every unlocked line again.
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
bool CalcuHousePack(db::Database& conn);

// Whether a rule's condition holds for one group, and by how many times its
// free quantities are given. `group` is the group's consumption, each line
// with the quantity the rule sees as ordered; an empty group never holds.
// An empty PriceRule holds; a range ">=100 and <300" holds when
// `rangeMoney` (the group's consumption at its prices, time periods
// included) reaches the lower bound and no line with a quantity has an item
// framed by slashes in it, and from the upper bound on gives whole multiples
// of the lower bound (none for a lower bound of 0 or less); any other is the
// PriceRule test.
struct RoomPackVerdict {
    bool holds = false;
    qint64 multiple = 1;
};
bool IsRangeRule(const QString& priceRule);
RoomPackVerdict RoomPackCondition(const QString& priceRule, const QList<RuleLine>& group, Money rangeMoney);

} // namespace pricing
