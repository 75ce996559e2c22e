#pragma once

#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <optional>

// Conventions of the rule tables the back office fills (Prices_TicketSet,
// Prices_Stay_OverTime, HouseType_PackSet, Prices_PackSet, Prices_FreePackSet,
// Prices_LeastMoney, HouseType_LeastMoney, Prices_XiuXiFei, Prices_ServiceSet).
// The passes read the rows with their own statements and test them here, in
// memory, so that nothing read from a rule is ever pasted into SQL.
//
// Codes in lists (items, hand types, room types) compare ignoring letter
// case, as the codes themselves do in the database.
namespace pricing {

// Whether `value` is in a list kept in one text: every entry is framed by the
// separator, the list beginning with one (",01,02," holds 01 and 02; the
// last entry of ",01,02" has no closing comma and is not found). An empty
// value is never in a list.
bool InFramedList(const QString& list, const QString& value, QChar separator);
// Item, hand-type and room-type lists are framed by commas.
inline bool InItemList(const QString& list, const QString& value) { return InFramedList(list, value, u','); }

// A rule's HandTypeList: empty (or blank) applies to every hand tag; else
// only to tags of a listed type (a tag without a type matches no list).
bool HandTypeApplies(const QString& handTypeList, const QString& handType);

// The item and paid quantity of a bill line, as the rule tests see it.
struct RuleLine {
    QString priceId;
    Money itemNum;
};
// The lines of a result set with PriceID and ItemNum columns, in its order.
QList<RuleLine> RuleLinesOf(const db::RecordSet& lines);

// The PriceRule test: it holds when some line with a paid quantity above 0
// has an item framed by commas in `priceRule` and no such line has an item
// framed by slashes in it ("/03/"). An empty PriceRule never holds. Lines
// with a paid quantity of 0 or less neither raise nor drop it.
bool PriceRuleTest(const QString& priceRule, const QList<RuleLine>& lines);
// For the passes that read PriceRule as a condition: an empty PriceRule
// sets none (true), any other must pass the test.
bool PriceRuleCondition(const QString& priceRule, const QList<RuleLine>& lines);

// Include_PriceList / NotInclude_PriceList: a line counts when its item is
// in a non-empty include list; with the include list empty, unless its item
// is in the exclude list (an empty one excludes nothing).
bool CountsByLists(const QString& includeList, const QString& notIncludeList, const QString& priceId);

// MoneyRule_MinMoney and MoneyRule_MaxMoney: the base must lie between them,
// both ends included, only when both are set; one bound alone bounds nothing.
struct MoneyBounds {
    std::optional<Money> min;
    std::optional<Money> max;

    static MoneyBounds of(const db::Row& rule, const QString& minColumn = QStringLiteral("MoneyRule_MinMoney"),
                          const QString& maxColumn = QStringLiteral("MoneyRule_MaxMoney"));
    bool bounded() const { return min && max; }
    bool contains(Money base) const { return !bounded() || (base >= *min && base <= *max); }
};

// The base of a MoneyRule: the sum of the line amounts (PriceMoney plus
// HousePrice_Money, nulls as 0) of the lines whose item (column PriceID) is
// in `moneyRule`, or of every line when it is empty.
Money MoneyRuleBase(const QString& moneyRule, const db::RecordSet& lines);

// Lengths of time between two moments "yyyy-mm-dd hh:mm:ss": the minute
// boundaries passed from the first to the second (seconds ignored; negative
// when the second is earlier), and those minutes in hours to four decimals.
// A text that is no moment counts as no time (0).
qint64 MinutesBetween(const QString& from, const QString& to);
Money HoursBetween(const QString& from, const QString& to);

// ORDER BY text for a rule column whose nulls come first on both engines
// (PostgreSQL would put them last): "Tno" gives
// "CASE WHEN Tno IS NULL THEN 0 ELSE 1 END, Tno".
QString NullsFirst(const QString& column);

} // namespace pricing
