/*
 * Tests rule rows against bill lines in memory, for passes that have already read both.
 * RuleLinesOf reduces a result set to item and quantity pairs, which PriceRuleTest looks up
 * through InFramedList, the search beneath the comma-list checks too. MoneyRuleBase sums the
 * amounts that a caller can hold against MoneyBounds. The functions share no state, so they can be
 * called in any order.
 */
#include "pricing/RuleTables.h"

#include "pricing/PricingLines.h"

#include <QDateTime>

namespace pricing {

bool InFramedList(const QString& list, const QString& value, QChar separator)
{
    if (value.isEmpty()) return false;
    // The value between two separators, found without building that text:
    // the passes ask this for every line and rule.
    const QStringView l(list);
    // Starts at 1 because a match at 0 has no separator before it. A hit inside a longer code
    // moves on by one character: for "01" in ",101,01," the hit at 2 follows a "1" and fails, the
    // one at 5 is framed.
    for (qsizetype at = l.indexOf(value, 1, Qt::CaseInsensitive); at > 0;
         at = l.indexOf(value, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + value.size();
        if (l.at(at - 1) == separator && end < l.size() && l.at(end) == separator) return true;
    }
    return false;
}

bool HandTypeApplies(const QString& handTypeList, const QString& handType)
{
    return handTypeList.trimmed().isEmpty() || InItemList(handTypeList, handType);
}

QList<RuleLine> RuleLinesOf(const db::RecordSet& lines)
{
    QList<RuleLine> out;
    out.reserve(lines.size());
    for (const db::Row& r : lines) out.append({r.text(QStringLiteral("PriceID")), r.money(QStringLiteral("ItemNum"))});
    return out;
}

bool PriceRuleTest(const QString& priceRule, const QList<RuleLine>& lines)
{
    if (priceRule.isEmpty()) return false;
    bool raised = false;
    for (const RuleLine& l : lines)
        if (l.itemNum > Money() && InFramedList(priceRule, l.priceId, u',')) {
            raised = true;
            break;
        }
    if (!raised) return false;
    for (const RuleLine& l : lines)
        if (l.itemNum > Money() && InFramedList(priceRule, l.priceId, u'/')) return false;
    return true;
}

bool PriceRuleCondition(const QString& priceRule, const QList<RuleLine>& lines)
{
    return priceRule.isEmpty() || PriceRuleTest(priceRule, lines);
}

bool CountsByLists(const QString& includeList, const QString& notIncludeList, const QString& priceId)
{
    if (!includeList.isEmpty()) return InItemList(includeList, priceId);
    return notIncludeList.isEmpty() || !InItemList(notIncludeList, priceId);
}

MoneyBounds MoneyBounds::of(const db::Row& rule, const QString& minColumn, const QString& maxColumn)
{
    MoneyBounds b;
    // A null stays unset instead of becoming 0, which would act as a real bound.
    if (!rule.isNull(minColumn)) b.min = rule.money(minColumn);
    if (!rule.isNull(maxColumn)) b.max = rule.money(maxColumn);
    return b;
}

Money MoneyRuleBase(const QString& moneyRule, const db::RecordSet& lines)
{
    Money base;
    for (const db::Row& r : lines)
        if (moneyRule.isEmpty() || InItemList(moneyRule, r.text(QStringLiteral("PriceID"))))
            base += LineAmount(r.value(QStringLiteral("PriceMoney")), r.value(QStringLiteral("HousePrice_Money")));
    return base;
}

qint64 MinutesBetween(const QString& from, const QString& to)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    // Cutting to 16 characters drops the seconds, so 10:00:59 to 10:01:00 gives 1 minute.
    const QDateTime a = QDateTime::fromString(from.left(16), format);
    const QDateTime b = QDateTime::fromString(to.left(16), format);
    if (!a.isValid() || !b.isValid()) return 0;
    // Both as UTC: a change of summer time must not add or lose an hour.
    return QDateTime(a.date(), a.time(), Qt::UTC).secsTo(QDateTime(b.date(), b.time(), Qt::UTC)) / 60;
}

Money HoursBetween(const QString& from, const QString& to)
{
    return Money::fromInt(MinutesBetween(from, to)) / Money::fromInt(60);
}

QString NullsFirst(const QString& column)
{
    // The column name enters the SQL text unquoted, so it must come from code, never from rule
    // data.
    return QStringLiteral("CASE WHEN %1 IS NULL THEN 0 ELSE 1 END, %1").arg(column);
}

} // namespace pricing
