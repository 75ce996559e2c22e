#include "pricing/RoomPackPass.h"

#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "pricing/PricingLines.h"
#include "pricing/RuleTables.h"

#include <QHash>
#include <QSet>

// A rule decides on the lines as the passes before it left them: the units
// that this rule, the rules tried after it and the later passes (item and
// reduction packages) made free count as ordered, and the lines written by
// packages and by the passes after them (package lines, rest fee, minimums,
// service charge) are no one's consumption. So a rule whose condition names
// the very items it frees, or whose range its own package line would push
// further, decides the same way at every repricing of an unchanged bill.

namespace pricing {

namespace {

const QString RoomFreeType = QStringLiteral("房间套餐");
const QString TicketFreeType = QStringLiteral("门票");

bool writtenByPackageOrLater(const QString& helpStr)
{
    return helpStr.startsWith(QStringLiteral("房间套餐-")) || helpStr.startsWith(QStringLiteral("套餐("))
        || helpStr.startsWith(QStringLiteral("减免套餐-")) || helpStr.startsWith(QStringLiteral("休息费"))
        || helpStr.contains(QStringLiteral("最低消费")) || helpStr.contains(QStringLiteral("附加费用"));
}

struct Line {
    qint64 id = 0;
    QString hand;
    QString house;
    QString item;
    QString helpStr;
    QString start;
    QString end;
    Money itemNum;
    Money freeNum;
    Money price;
    QString houseType; // of the room, read for consumption in a room only
    bool consumption = true;
};

struct Child {
    qint64 id = 0;
    QString freeList;
    Money freeNum;
};

bool sameCode(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The cashier's lines with an ordered quantity, earliest start first.
QList<Line> readLines(db::Database& conn)
{
    QList<Line> out;
    const db::RecordSet rs =
        conn.query(QStringLiteral("SELECT * FROM OrderTemp WHERE UserCode = ? AND %1 <> 0 ORDER BY ")
                           .arg(conn.dialect().moneyAdd("ItemNum", "COALESCE(FreeNum, 0)"))
                       + NullsFirst(QStringLiteral("WorkStartTime")) + QStringLiteral(", OrderID"),
                   {CurUserCode});
    for (const db::Row& r : rs) {
        Line l;
        l.id = r.toInt(QStringLiteral("OrderID"));
        l.hand = r.text(QStringLiteral("HandCode"));
        l.house = r.text(QStringLiteral("HouseCode"));
        l.item = r.text(QStringLiteral("PriceID"));
        l.helpStr = r.text(QStringLiteral("HelpStr"));
        l.start = r.text(QStringLiteral("WorkStartTime"));
        l.end = r.text(QStringLiteral("WorkEndTime"));
        l.itemNum = r.money(QStringLiteral("ItemNum"));
        l.freeNum = r.money(QStringLiteral("FreeNum"));
        l.price = r.money(QStringLiteral("PriceMoney"));
        l.consumption = !writtenByPackageOrLater(l.helpStr);
        out << l;
    }
    return out;
}

struct Grant {
    qint64 orderId = 0;
    QString priceList;
    QString freeType;
    qint64 source = 0;
    Money units;
};

QList<Grant> readGrants(db::Database& conn)
{
    QList<Grant> out;
    const db::RecordSet rs = conn.query(
        QStringLiteral("SELECT OrderID, PriceList, FreeType, Source_OrderID, FreeNum FROM OrderTemp_Calculate "
                       "WHERE UserCode = ?"),
        {CurUserCode});
    for (const db::Row& r : rs)
        out.append({r.toInt(QStringLiteral("OrderID")), r.text(QStringLiteral("PriceList")),
                    r.text(QStringLiteral("FreeType")), r.toInt(QStringLiteral("Source_OrderID")),
                    r.money(QStringLiteral("FreeNum"))});
    return out;
}

bool isRoomPackGrant(const Grant& g)
{
    return sameCode(g.freeType, RoomFreeType)
        || (g.freeType.endsWith(QStringLiteral("套餐")) && !g.freeType.startsWith(QStringLiteral("减免套餐")));
}

// A rule as the pass tries it.
struct Rule {
    qint64 id = 0;
    QString houseType;
    QString packItem;
    QString priceRule;
    bool byHand = false; // the package item has no price: a package per hand tag
    QList<Child> kids;
    QSet<QString> ownChildren; // the children's IDs, as grants name them
};

// What one rule sees: the bill as the rules before it left it.
struct RuleView {
    Rule rule;
    QList<Line> lines;
    QList<Grant> grants;
    QSet<QString> earlierChildren; // children of the rules already tried
};

// A room of the rule's type, or a hand tag with consumption in one; or a
// room or tag that still carries what the rule gave though no longer such a
// group (no members: the rule no longer holds for it).
struct PackGroup {
    QString key;
    QString label;
    QString freeType;
    qint64 packLine = 0; // the room's package line; 0 none yet, and by hand tag
    QList<int> members;  // the group's consumption, as indices of the view's lines
    Money rangeMoney;    // for a range rule: the members at their prices, time periods included
    RoomPackVerdict verdict;
};

struct RulePlan {
    QList<Money> seen; // by line: the quantity the rule sees as ordered
    QList<PackGroup> groups;
};

Rule ruleOf(db::Database& conn, const db::Row& row, const QHash<qint64, QList<Child>>& children)
{
    Rule r;
    r.id = row.toInt(QStringLiteral("ID"));
    r.houseType = row.text(QStringLiteral("HouseType"));
    r.packItem = row.text(QStringLiteral("PriceID"));
    r.priceRule = row.text(QStringLiteral("PriceRule"));
    r.kids = children.value(r.id);
    for (const Child& c : r.kids) r.ownChildren.insert(QString::number(c.id));
    r.byHand = Money::fromDb(conn.scalar(QStringLiteral("SELECT COALESCE(Price, 0) FROM Prices WHERE PriceID = ?"),
                                         {r.packItem}))
                   .isZero();
    return r;
}

RuleView loadView(db::Database& conn, const Rule& rule, const QSet<QString>& earlierChildren,
                  QHash<QString, QString>& roomTypes)
{
    RuleView v{rule, readLines(conn), readGrants(conn), earlierChildren};
    for (Line& l : v.lines) {
        if (!l.consumption || l.house.isEmpty()) continue;
        const QString key = l.house.toUpper();
        auto it = roomTypes.find(key);
        if (it == roomTypes.end()) it = roomTypes.insert(key, GetHouseType(conn, l.house));
        l.houseType = *it;
    }
    return v;
}

QString groupKeyOf(const RuleView& v, const Line& l)
{
    return v.rule.byHand ? l.hand : l.house;
}

RulePlan planRule(const RuleView& v)
{
    RulePlan plan;
    QHash<qint64, Money> before; // units made free before this rule's turn
    for (const Grant& g : v.grants)
        if (sameCode(g.freeType, TicketFreeType) || (isRoomPackGrant(g) && v.earlierChildren.contains(g.priceList)))
            before[g.orderId] += g.units;
    for (const Line& l : v.lines) plan.seen << l.itemNum + l.freeNum - before.value(l.id);

    // The groups: rooms of the type, or hand tags with consumption in one.
    QStringList keys;
    QSet<QString> groups;
    for (const Line& l : v.lines) {
        if (!l.consumption || l.house.isEmpty() || !sameCode(l.houseType, v.rule.houseType)) continue;
        const QString key = groupKeyOf(v, l);
        if (key.isEmpty() || groups.contains(key.toUpper())) continue;
        groups.insert(key.toUpper());
        keys << key;
    }
    // Rooms and tags that still carry what this rule gave, though no longer
    // a group: the rule no longer holds for them.
    QSet<QString> seenKeys = groups;
    auto addHolder = [&](const QString& key) {
        if (key.isEmpty() || seenKeys.contains(key.toUpper())) return;
        seenKeys.insert(key.toUpper());
        keys << key;
    };
    const QString labelStem = QStringLiteral("房间套餐-%1-").arg(v.rule.id);
    if (!v.rule.byHand) {
        for (const Line& l : v.lines)
            if (l.helpStr.startsWith(labelStem, Qt::CaseInsensitive)) addHolder(l.house);
    } else {
        for (const Grant& g : v.grants)
            if (g.source == 0 && v.rule.ownChildren.contains(g.priceList) && g.freeType.endsWith(QStringLiteral("套餐"))
                && !sameCode(g.freeType, RoomFreeType))
                addHolder(g.freeType.chopped(2));
    }

    for (const QString& key : keys) {
        PackGroup g;
        g.key = key;
        g.label = labelStem + key;
        g.freeType = v.rule.byHand ? key + QStringLiteral("套餐") : RoomFreeType;
        for (int i = 0; i < v.lines.size(); ++i) {
            const Line& l = v.lines.at(i);
            if (!sameCode(groupKeyOf(v, l), key)) continue;
            if (!v.rule.byHand && g.packLine == 0 && sameCode(l.helpStr, g.label)) g.packLine = l.id;
            if (l.consumption && groups.contains(key.toUpper())) g.members << i;
        }
        plan.groups << g;
    }
    return plan;
}

// The time-period prices a range rule weighs its groups by.
void priceRanges(const RuleView& v, RulePlan& plan)
{
    if (!IsRangeRule(v.rule.priceRule)) return;
    for (PackGroup& g : plan.groups)
        for (int i : g.members) {
            const Line& l = v.lines.at(i);
            g.rangeMoney += GetItemMoney(l.item, l.start, l.end, plan.seen.at(i), 1);
        }
}

void decide(const RuleView& v, RulePlan& plan)
{
    for (PackGroup& g : plan.groups) {
        QList<RuleLine> counted;
        for (int i : g.members) counted.append({v.lines.at(i).item, plan.seen.at(i)});
        g.verdict = RoomPackCondition(v.rule.priceRule, counted, g.rangeMoney);
    }
}

// Writes what the rule decided for each group; true when the bill changed.
// The lines in the view follow the grants written, so that each child frees
// what the one before it left.
bool writeRule(db::Database& conn, RuleView& v, const RulePlan& plan)
{
    bool changed = false;
    for (const PackGroup& g : plan.groups) {
        if (!g.verdict.holds) {
            // What the rule gave goes back; the repricing prices the lines again.
            if (g.packLine != 0) {
                GiveBackGrants(conn, {.sourceOrderId = g.packLine, .freeType = RoomFreeType});
                conn.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE OrderID = ?"), {g.packLine});
                conn.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID = ?"), {g.packLine});
                changed = true;
            } else if (v.rule.byHand) {
                for (const QString& child : v.rule.ownChildren)
                    if (!GiveBackGrants(conn, {.sourceOrderId = 0, .freeType = g.freeType, .priceList = child}).isEmpty())
                        changed = true;
            }
            continue;
        }

        // A new package line is a change; by hand tag there is none to
        // find, so every tag that meets the rule counts as one.
        qint64 packLine = g.packLine;
        if (v.rule.byHand) {
            changed = true;
        } else if (packLine == 0) {
            const QString now = GetServerTime();
            packLine = InsertOrderTemp(conn, QString(), g.key, v.rule.packItem, Money::fromInt(1), g.label, now, now);
            changed = true;
        }

        for (const Child& c : v.rule.kids) {
            const Money wanted = g.verdict.multiple > 1 ? c.freeNum * g.verdict.multiple : c.freeNum;
            // What earlier repricings granted stays; only the rest is freed.
            const Money rest = wanted - GetCalcuFreeNum(conn, QString::number(c.id), packLine, g.freeType);
            QVector<Money> paid;
            for (int i : g.members) {
                const Line& l = v.lines.at(i);
                paid << (InItemList(c.freeList, l.item) ? l.itemNum : Money());
            }
            const QVector<Money> taken = AllotFreeUnits(rest, paid);
            for (int k = 0; k < g.members.size(); ++k) {
                if (taken.at(k) <= Money()) continue;
                Line& l = v.lines[g.members.at(k)];
                const Money left = l.itemNum - taken.at(k);
                const Money price = left.isZero() ? Money() : GetItemMoney(l.item, {}, {}, left, 0);
                WriteGrant(conn, l.id, QString::number(c.id), taken.at(k), packLine, g.freeType, {l.price - price, Money()});
                l.itemNum = left;
                l.freeNum += taken.at(k);
                l.price = price;
                changed = true;
            }
        }
    }
    return changed;
}

} // namespace

bool IsRangeRule(const QString& priceRule)
{
    return priceRule.contains(u'<') && priceRule.contains(QStringLiteral(">="));
}

RoomPackVerdict RoomPackCondition(const QString& priceRule, const QList<RuleLine>& group, Money rangeMoney)
{
    if (group.isEmpty()) return {};
    if (priceRule.isEmpty()) return {true, 1};
    if (!IsRangeRule(priceRule)) return {PriceRuleTest(priceRule, group), 1};
    const int andAt = priceRule.indexOf(QStringLiteral("and"));
    const Money lower = Money::parse(priceRule.mid(2, andAt < 0 ? -1 : andAt - 2));
    const Money upper = Money::parse(priceRule.mid(priceRule.indexOf(u'<') + 1));
    if (rangeMoney < lower) return {};
    RoomPackVerdict v{true, 1};
    // A lower bound of 0 or less has no multiples.
    if (rangeMoney >= upper && lower > Money()) v.multiple = rangeMoney.units() / lower.units();
    for (const RuleLine& l : group)
        if (l.itemNum > Money() && InFramedList(priceRule, l.priceId, u'/')) return {};
    return v;
}

bool CalcuHousePack(db::Database& conn)
{
    const db::RecordSet rules = conn.query(QStringLiteral("SELECT * FROM HouseType_PackSet WHERE SourceID IS NULL ORDER BY ")
                                           + NullsFirst(QStringLiteral("Tno")) + QStringLiteral(", ID"));
    if (rules.isEmpty()) return false;
    QHash<qint64, QList<Child>> children;
    for (const db::Row& r : conn.query(
             QStringLiteral("SELECT * FROM HouseType_PackSet WHERE SourceID IS NOT NULL ORDER BY ID")))
        children[r.toInt(QStringLiteral("SourceID"))].append(
            {r.toInt(QStringLiteral("ID")), r.text(QStringLiteral("Free_PriceList")), r.money(QStringLiteral("Free_Num"))});

    QHash<QString, QString> roomTypes; // by room code in upper case
    bool changed = false;
    QSet<QString> earlierChildren;
    for (const db::Row& row : rules) {
        const Rule rule = ruleOf(conn, row, children);
        RuleView view = loadView(conn, rule, earlierChildren, roomTypes);
        RulePlan plan = planRule(view);
        priceRanges(view, plan);
        decide(view, plan);
        if (writeRule(conn, view, plan)) changed = true;
        earlierChildren.unite(rule.ownChildren);
    }
    return changed;
}

} // namespace pricing
