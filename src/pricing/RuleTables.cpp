#include "pricing/RuleTables.h"

#include "pricing/PricingLines.h"

namespace pricing {

bool InFramedList(const QString& list, const QString& value, QChar separator)
{
    if (value.isEmpty()) return false;
    return list.contains(separator + value + separator, Qt::CaseInsensitive);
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

QString NullsFirst(const QString& column)
{
    return QStringLiteral("CASE WHEN %1 IS NULL THEN 0 ELSE 1 END, %1").arg(column);
}

} // namespace pricing
