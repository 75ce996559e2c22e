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
    Money seen; // the quantity the rule being tried sees as ordered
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

struct Verdict {
    bool holds = false;
    qint64 multiple = 1;
};

// The range form ">=100 and <300": the group's consumption at its prices
// (time periods included) must reach the lower bound; from the upper bound on
// the free quantities grow by whole multiples of the lower bound.
Verdict rangeCondition(const QString& rule, const QList<const Line*>& group)
{
    const int andAt = rule.indexOf(QStringLiteral("and"));
    const Money lower = Money::parse(rule.mid(2, andAt < 0 ? -1 : andAt - 2));
    const Money upper = Money::parse(rule.mid(rule.indexOf(u'<') + 1));
    Money sum;
    for (const Line* l : group) sum += GetItemMoney(l->item, l->start, l->end, l->seen, 1);
    if (sum < lower) return {};
    Verdict v{true, 1};
    // A lower bound of 0 or less has no multiples.
    if (sum >= upper && lower > Money()) v.multiple = sum.units() / lower.units();
    for (const Line* l : group)
        if (l->seen > Money() && InFramedList(rule, l->item, u'/')) return {};
    return v;
}

Verdict condition(const QString& rule, const QList<const Line*>& group)
{
    if (group.isEmpty()) return {};
    if (rule.isEmpty()) return {true, 1};
    if (rule.contains(u'<') && rule.contains(QStringLiteral(">="))) return rangeCondition(rule, group);
    QList<RuleLine> lines;
    for (const Line* l : group) lines.append({l->item, l->seen});
    return {PriceRuleTest(rule, lines), 1};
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

} // namespace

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
    auto roomType = [&](const QString& house) {
        const QString key = house.toUpper();
        auto it = roomTypes.find(key);
        if (it == roomTypes.end()) it = roomTypes.insert(key, GetHouseType(conn, house));
        return *it;
    };

    bool changed = false;
    QSet<QString> earlierChildren; // PriceList keys of the rules already tried
    for (const db::Row& rule : rules) {
        const qint64 ruleId = rule.toInt(QStringLiteral("ID"));
        const QString houseType = rule.text(QStringLiteral("HouseType"));
        const QString packItem = rule.text(QStringLiteral("PriceID"));
        const QString priceRule = rule.text(QStringLiteral("PriceRule"));
        const QList<Child> kids = children.value(ruleId);
        QSet<QString> ownChildren;
        for (const Child& c : kids) ownChildren.insert(QString::number(c.id));

        // A package item without a price gives the package per hand tag.
        const bool byHand =
            Money::fromDb(conn.scalar(QStringLiteral("SELECT COALESCE(Price, 0) FROM Prices WHERE PriceID = ?"),
                                      {packItem}))
                .isZero();

        QList<Line> lines = readLines(conn);
        const QList<Grant> grants = readGrants(conn);
        QHash<qint64, Money> before; // units made free before this rule's turn
        for (const Grant& g : grants)
            if (sameCode(g.freeType, TicketFreeType) || (isRoomPackGrant(g) && earlierChildren.contains(g.priceList)))
                before[g.orderId] += g.units;
        for (Line& l : lines) l.seen = l.itemNum + l.freeNum - before.value(l.id);

        auto keyOf = [&](const Line& l) { return byHand ? l.hand : l.house; };
        // The groups: rooms of the type, or hand tags with consumption in one.
        QStringList keys;
        QSet<QString> groups;
        for (const Line& l : lines) {
            if (!l.consumption || l.house.isEmpty() || !sameCode(roomType(l.house), houseType)) continue;
            const QString key = keyOf(l);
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
        const QString labelStem = QStringLiteral("房间套餐-%1-").arg(ruleId);
        if (!byHand) {
            for (const Line& l : lines)
                if (l.helpStr.startsWith(labelStem, Qt::CaseInsensitive)) addHolder(l.house);
        } else {
            for (const Grant& g : grants)
                if (g.source == 0 && ownChildren.contains(g.priceList) && g.freeType.endsWith(QStringLiteral("套餐"))
                    && !sameCode(g.freeType, RoomFreeType))
                    addHolder(g.freeType.chopped(2));
        }

        for (const QString& key : keys) {
            const QString label = labelStem + key;
            auto inGroup = [&](const Line& l) { return sameCode(keyOf(l), key); };
            qint64 packLine = 0;
            if (!byHand)
                for (const Line& l : lines)
                    if (inGroup(l) && sameCode(l.helpStr, label)) {
                        packLine = l.id;
                        break;
                    }
            const QString freeType = byHand ? key + QStringLiteral("套餐") : RoomFreeType;

            QList<const Line*> group;
            if (groups.contains(key.toUpper()))
                for (const Line& l : lines)
                    if (l.consumption && inGroup(l)) group << &l;
            const Verdict v = condition(priceRule, group);

            if (!v.holds) {
                // What the rule gave goes back; the repricing prices the lines again.
                if (packLine != 0) {
                    GiveBackGrants(conn, {.sourceOrderId = packLine, .freeType = RoomFreeType});
                    conn.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE OrderID = ?"), {packLine});
                    conn.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID = ?"), {packLine});
                    changed = true;
                } else if (byHand) {
                    for (const QString& child : ownChildren)
                        if (!GiveBackGrants(conn, {.sourceOrderId = 0, .freeType = freeType, .priceList = child}).isEmpty())
                            changed = true;
                }
                continue;
            }

            // A new package line is a change; by hand tag there is none to
            // find, so every tag that meets the rule counts as one.
            if (byHand) {
                changed = true;
            } else if (packLine == 0) {
                const QString now = GetServerTime();
                packLine = InsertOrderTemp(conn, QString(), key, packItem, Money::fromInt(1), label, now, now);
                changed = true;
            }

            for (const Child& c : kids) {
                const Money wanted = v.multiple > 1 ? c.freeNum * v.multiple : c.freeNum;
                Money rest = wanted - GetCalcuFreeNum(conn, QString::number(c.id), packLine, freeType);
                for (Line& l : lines) {
                    if (rest <= Money()) break;
                    if (!l.consumption || !inGroup(l) || l.itemNum <= Money() || !InItemList(c.freeList, l.item))
                        continue;
                    const Money units = l.itemNum < rest ? l.itemNum : rest;
                    const Money left = l.itemNum - units;
                    const Money price = left.isZero() ? Money() : GetItemMoney(l.item, {}, {}, left, 0);
                    WriteGrant(conn, l.id, QString::number(c.id), units, packLine, freeType, {l.price - price, Money()});
                    l.itemNum = left;
                    l.freeNum += units;
                    l.price = price;
                    rest -= units;
                    changed = true;
                }
            }
        }
        earlierChildren.unite(ownChildren);
    }
    return changed;
}

} // namespace pricing
