#include "pricing/ItemPackPass.h"

#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "pricing/PricingLines.h"
#include "pricing/RuleTables.h"

#include <QHash>
#include <QMap>

namespace pricing {

namespace {

// A rule applies at most this many times in one pass; a later repricing
// goes on with the rest.
constexpr int MaxApplications = 102;

struct Line {
    qint64 id = 0;
    QString item;
    QString houseType;
    QString start;
    Money itemNum; // paid quantity, as the pass has left it so far
    Money freeNum;
};

struct Component {
    QString items;
    QString houseTypes;
    Money need;

    bool counts(const Line& l) const
    {
        return InItemList(items, l.item) && (houseTypes.isEmpty() || InItemList(houseTypes, l.houseType));
    }
};

// One check of the set: each component in turn takes its units from the
// paid quantities the components before it left, in the order the units
// would be made free, so a line that carries an item of two components is
// not counted twice. Returns the units per line, or nothing when a component
// falls short. A returned unit (negative quantity) lowers what is found and
// is never taken. `start` becomes the earliest start of the lines looked at.
std::optional<QMap<int, Money>> allotSet(const QList<Component>& components, const QList<Line>& lines, QString& start)
{
    QVector<Money> left(lines.size());
    for (int i = 0; i < lines.size(); ++i) left[i] = lines.at(i).itemNum;
    QMap<int, Money> taken;
    for (const Component& c : components) {
        Money found;
        for (int i = 0; i < lines.size(); ++i) {
            const Line& l = lines.at(i);
            if (!c.counts(l)) continue;
            found += left.at(i);
            if (!l.start.isEmpty() && (start.isEmpty() || start > l.start)) start = l.start;
        }
        if (found < c.need) return std::nullopt;
        Money rest = c.need;
        for (int i = 0; i < lines.size() && rest > Money(); ++i) {
            if (!c.counts(lines.at(i)) || left.at(i) <= Money()) continue;
            const Money units = left.at(i) < rest ? left.at(i) : rest;
            left[i] -= units;
            taken[i] += units;
            rest -= units;
        }
    }
    return taken;
}

} // namespace

void CalcuPricePack(db::Database& conn, const QString& handCode)
{
    const db::RecordSet rules =
        conn.query(QStringLiteral("SELECT * FROM Prices_PackSet WHERE SourceID IS NULL AND COALESCE(PriceID, '') <> '' "
                                  "ORDER BY ")
                   + NullsFirst(QStringLiteral("Tno")) + QStringLiteral(", ID"));
    if (rules.isEmpty()) return;
    QHash<qint64, QList<Component>> components;
    for (const db::Row& r : conn.query(QStringLiteral(
             "SELECT * FROM Prices_PackSet WHERE SourceID IS NOT NULL AND COALESCE(Free_PriceList, '') <> '' "
             "AND COALESCE(Free_Num, 0) > 0 ORDER BY ID")))
        components[r.toInt(QStringLiteral("SourceID"))].append({r.text(QStringLiteral("Free_PriceList")),
                                                                  r.text(QStringLiteral("Free_HouseTypeList")),
                                                                  r.money(QStringLiteral("Free_Num"))});
    if (components.isEmpty()) return;

    // The tag's lines (the lines without a tag for ""), largest paid quantity first.
    // (A bare column keeps its letter-case rule; COALESCE of it would not.)
    const QString tag = handCode.isEmpty() ? QStringLiteral("COALESCE(HandCode, '') = ''") : QStringLiteral("HandCode = ?");
    QVariantList params;
    if (!handCode.isEmpty()) params << handCode;
    const db::RecordSet rs = conn.query(QStringLiteral("SELECT * FROM OrderTemp WHERE ") + tag
                                            + QStringLiteral(" AND UserCode = ? AND ItemNum <> 0 ORDER BY ItemNum DESC, OrderID"),
                                        params << CurUserCode);
    if (rs.isEmpty()) return;
    QList<Line> lines;
    QHash<QString, QString> roomTypes;
    for (const db::Row& r : rs) {
        const QString house = r.text(QStringLiteral("HouseCode"));
        if (!roomTypes.contains(house.toUpper())) roomTypes.insert(house.toUpper(), GetHouseType(conn, house));
        lines.append({r.toInt(QStringLiteral("OrderID")), r.text(QStringLiteral("PriceID")), roomTypes.value(house.toUpper()),
                      r.text(QStringLiteral("WorkStartTime")), r.money(QStringLiteral("ItemNum")),
                      r.money(QStringLiteral("FreeNum"))});
    }

    QString start; // the earliest start seen by any check of the pass
    for (const db::Row& rule : rules) {
        const qint64 ruleId = rule.toInt(QStringLiteral("ID"));
        const QList<Component> set = components.value(ruleId);
        if (set.isEmpty()) continue;
        for (int n = 0; n < MaxApplications; ++n) {
            const std::optional<QMap<int, Money>> taken = allotSet(set, lines, start);
            if (!taken) break;
            InsertOrderTemp(conn, handCode, QString(), rule.text(QStringLiteral("PriceID")), Money::fromInt(1),
                            QStringLiteral("套餐(%1)").arg(ruleId), start, start);
            for (auto it = taken->cbegin(); it != taken->cend(); ++it) {
                Line& l = lines[it.key()];
                l.itemNum -= it.value();
                l.freeNum += it.value();
                const Money price = l.itemNum.isZero() ? Money() : GetItemMoney(l.item, {}, {}, l.itemNum, 0);
                conn.exec(QStringLiteral("UPDATE OrderTemp SET ItemNum = ?, FreeNum = ?, PriceMoney = ? WHERE OrderID = ?"),
                          {l.itemNum.toDb(), l.freeNum.toDb(), price.toDb(), l.id});
            }
        }
    }
}

} // namespace pricing
