#include "pricing/ReductionPass.h"

#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "pricing/PricingLines.h"
#include "pricing/RuleTables.h"

#include <QHash>
#include <algorithm>
#include <optional>

// A package decides on the lines as the packages before it left them: what
// it and the packages tried after it made free counts again as paid, at the
// amounts taken off, and the lines it and they added, and those of the passes
// after reductions (rest fee, minimums, service charge), are left out. Its
// own grants thus never lower the amount it counts nor hide the items its
// condition names, and an unchanged bill is decided the same way each time.

namespace pricing {

namespace {

const QString LabelStem = QStringLiteral("减免套餐-");

bool writtenAfterReductions(const QString& helpStr)
{
    return helpStr.startsWith(QStringLiteral("休息费")) || helpStr.contains(QStringLiteral("最低消费"))
        || helpStr.contains(QStringLiteral("附加费用"));
}

struct Package {
    qint64 id = 0;
    QString freeList;
    Money freeNum;
    QString moneyRule;
    MoneyBounds bounds;
    QString addItem;
    bool wholeBill = false;
    Money step; // Rule_MultipleMoney
    QString priceRule;
};

struct Line {
    qint64 id = 0;
    QString item;
    QString helpStr;
    QString start;
    Money itemNum;
    Money freeNum;
    Money price;
    Money house;
    Money houseNum;
};

// The lines of the package's scope, the most expensive first and, among
// equal amounts, the earliest started.
QList<Line> readScope(db::Database& conn, bool wholeBill, const QString& handCode)
{
    QString sql = QStringLiteral("SELECT * FROM OrderTemp WHERE UserCode = ?");
    QVariantList params{CurUserCode};
    if (!wholeBill) sql += QStringLiteral(" AND HandCode = ?"), params << handCode;
    QList<Line> out;
    for (const db::Row& r : conn.query(sql, params)) {
        Line l;
        l.id = r.toInt(QStringLiteral("OrderID"));
        l.item = r.text(QStringLiteral("PriceID"));
        l.helpStr = r.text(QStringLiteral("HelpStr"));
        l.start = r.text(QStringLiteral("WorkStartTime"));
        l.itemNum = r.money(QStringLiteral("ItemNum"));
        l.freeNum = r.money(QStringLiteral("FreeNum"));
        l.price = r.money(QStringLiteral("PriceMoney"));
        l.house = r.money(QStringLiteral("HousePrice_Money"));
        l.houseNum = r.money(QStringLiteral("HousePrice_Num"));
        out << l;
    }
    std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) {
        if (a.price != b.price) return a.price > b.price;
        if (a.start != b.start) return a.start < b.start;
        return a.id < b.id;
    });
    return out;
}

// a × b ÷ c to the nearest whole amount, halves away from zero, rounded
// once on the exact quotient.
Money wholeShare(Money a, Money b, Money c)
{
    if (c.isZero()) return Money();
    __int128 num = static_cast<__int128>(a.units()) * b.units();
    __int128 den = static_cast<__int128>(c.units()) * Money::Scale;
    if (den < 0) num = -num, den = -den;
    const bool negative = num < 0;
    if (negative) num = -num;
    const __int128 w = (2 * num + den) / (2 * den);
    return Money::fromInt(static_cast<qint64>(negative ? -w : w));
}

// To a whole number, halves to the even neighbour.
qint64 wholeHalfEven(Money m)
{
    const qint64 units = m.units();
    qint64 w = units / Money::Scale;
    const qint64 rest = units % Money::Scale;
    const qint64 twice = 2 * (rest < 0 ? -rest : rest);
    if (twice > Money::Scale || (twice == Money::Scale && w % 2 != 0)) w += units < 0 ? -1 : 1;
    return w;
}

QString labelOf(const Package& p, const QString& handCode)
{
    return LabelStem + QString::number(p.id) + u'-' + (p.wholeBill ? QString() : handCode);
}

// Whether a label is this tag's ("减免套餐-7-A01") or the whole bill's
// ("减免套餐-7-"): a repricing of the tag answers for those.
bool inThisRepricing(const QString& label, const QString& handCode)
{
    const qsizetype dash = label.indexOf(u'-', LabelStem.size());
    if (dash < 0) return false;
    const QStringView hand = QStringView(label).mid(dash + 1);
    return hand.isEmpty() || hand.compare(handCode, Qt::CaseInsensitive) == 0;
}

// Grants and added lines whose package is no longer read (deleted, FreeNum
// set to 0, free list emptied) or now labels them otherwise (HandMode
// changed): no package would ever give them back, so they go back here,
// each line to its units and the exact amounts taken. True when any did.
bool giveBackOrphans(db::Database& conn, const QList<Package>& packages, const QString& handCode)
{
    QHash<QString, qint64> current; // label in upper case -> package
    for (const Package& p : packages) current.insert(labelOf(p, handCode).toUpper(), p.id);
    auto orphan = [&](const QString& label, std::optional<qint64> source) {
        if (!inThisRepricing(label, handCode)) return false;
        const auto pkg = current.constFind(label.toUpper());
        return pkg == current.cend() || (source && *pkg != *source);
    };

    bool changed = false;
    for (const db::Row& g : conn.query(QStringLiteral("SELECT DISTINCT Source_OrderID, FreeType FROM OrderTemp_Calculate "
                                                      "WHERE UserCode = ? AND FreeType LIKE ?"),
                                       {CurUserCode, LabelStem + u'%'})) {
        const qint64 source = g.toInt(QStringLiteral("Source_OrderID"));
        const QString label = g.text(QStringLiteral("FreeType"));
        if (!orphan(label, source)) continue;
        if (!GiveBackGrants(conn, {.sourceOrderId = source, .freeType = label}).isEmpty()) changed = true;
    }
    for (const db::Row& l : conn.query(
             QStringLiteral("SELECT OrderID, HelpStr FROM OrderTemp WHERE UserCode = ? AND HelpStr LIKE ?"),
             {CurUserCode, LabelStem + u'%'})) {
        if (!orphan(l.text(QStringLiteral("HelpStr")), std::nullopt)) continue;
        const qint64 id = l.toInt(QStringLiteral("OrderID"));
        conn.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE OrderID = ?"), {id});
        conn.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID = ?"), {id});
        changed = true;
    }
    return changed;
}

} // namespace

bool CalcuFreePack(db::Database& conn, const QString& handCode)
{
    QList<Package> packages;
    for (const db::Row& r : conn.query(QStringLiteral(
             "SELECT * FROM Prices_FreePackSet WHERE COALESCE(FreePriceList, '') <> '' AND COALESCE(FreeNum, 0) > 0 "
             "ORDER BY Tno, ID"))) {
        Package p;
        p.id = r.toInt(QStringLiteral("ID"));
        p.freeList = r.text(QStringLiteral("FreePriceList"));
        p.freeNum = r.money(QStringLiteral("FreeNum"));
        p.moneyRule = r.text(QStringLiteral("MoneyRule"));
        p.bounds = MoneyBounds::of(r);
        p.addItem = r.text(QStringLiteral("AddPriceID"));
        p.wholeBill = r.toInt(QStringLiteral("HandMode")) == 1;
        p.step = r.money(QStringLiteral("Rule_MultipleMoney"));
        p.priceRule = r.text(QStringLiteral("PriceRule"));
        packages << p;
    }

    bool changed = giveBackOrphans(conn, packages, handCode);
    for (int i = 0; i < packages.size(); ++i) {
        const Package& p = packages.at(i);
        const QString label = labelOf(p, handCode);

        // What this package and the ones after it gave in this scope, per line.
        QHash<QString, qint64> laterLabels; // label in upper case -> package
        for (int j = i; j < packages.size(); ++j)
            laterLabels.insert(labelOf(packages.at(j), handCode).toUpper(), packages.at(j).id);
        struct Given {
            Money units;
            GrantMoney money;
        };
        QHash<qint64, Given> given;
        for (const db::Row& g : conn.query(
                 QStringLiteral("SELECT OrderID, Source_OrderID, FreeType, FreeNum, FreeMoney, FreeHouseMoney "
                                "FROM OrderTemp_Calculate WHERE UserCode = ? AND FreeType LIKE ?"),
                 {CurUserCode, LabelStem + u'%'})) {
            const auto pkg = laterLabels.constFind(g.text(QStringLiteral("FreeType")).toUpper());
            if (pkg == laterLabels.cend() || *pkg != g.toInt(QStringLiteral("Source_OrderID"))) continue;
            Given& to = given[g.toInt(QStringLiteral("OrderID"))];
            to.units += g.money(QStringLiteral("FreeNum"));
            to.money.price += g.money(QStringLiteral("FreeMoney"));
            to.money.house += g.money(QStringLiteral("FreeHouseMoney"));
        }

        QList<Line> scope = readScope(conn, p.wholeBill, handCode);
        bool hasAdded = false;
        for (const Line& l : scope) hasAdded = hasAdded || l.helpStr.compare(label, Qt::CaseInsensitive) == 0;
        auto takesPart = [&](const Line& l) {
            return !laterLabels.contains(l.helpStr.toUpper()) && !writtenAfterReductions(l.helpStr);
        };

        // The bill as the package sees it.
        bool relevant = false;
        QList<RuleLine> seen;
        Money counted;
        for (const Line& l : scope) {
            if (!takesPart(l)) continue;
            const Given g = given.value(l.id);
            const Money paid = l.itemNum + g.units;
            if (paid <= Money()) continue;
            relevant = relevant || InItemList(p.freeList, l.item);
            seen.append({l.item, paid});
            if (p.moneyRule.isEmpty() || InItemList(p.moneyRule, l.item))
                counted += l.price + g.money.price + l.house + g.money.house;
        }
        // Without an item it could make free the package is left as it is.
        if (!relevant) continue;
        const bool holds = PriceRuleCondition(p.priceRule, seen) && p.bounds.contains(counted);

        Money entitled = p.freeNum;
        if (p.step > Money()) {
            const qint64 step = wholeHalfEven(p.step);
            entitled = step == 0 ? Money() : Money::fromInt(wholeHalfEven(holds ? counted : Money()) / step);
        }
        const Money due = entitled - GetCalcuFreeNum(conn, QString(), p.id, label);
        Money units = due;

        // No longer holding, or holding for less than it gave: all of it goes
        // back, every line to its amounts before, and the rest is granted anew.
        if (!holds || due < Money()) {
            for (const Line& l : scope)
                if (l.helpStr.compare(label, Qt::CaseInsensitive) == 0) {
                    conn.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE OrderID = ?"), {l.id});
                    conn.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID = ?"), {l.id});
                    changed = true;
                }
            hasAdded = false;
            if (!GiveBackGrants(conn, {.sourceOrderId = p.id, .freeType = label}).isEmpty()) changed = true;
            if (!holds) continue;
            scope = readScope(conn, p.wholeBill, handCode);
            units = entitled;
        }
        if (units <= Money()) continue;

        for (const Line& l : scope) {
            if (units <= Money()) break;
            if (!takesPart(l) || l.itemNum <= Money() || !InItemList(p.freeList, l.item)) continue;
            const Money take = l.itemNum < units ? l.itemNum : units;
            const Money left = l.itemNum - take;
            // The paid units keep their share of the line's amounts, in whole amounts.
            Money price;
            Money house;
            if (!left.isZero()) {
                price = wholeShare(l.price, left, l.itemNum);
                house = l.houseNum > left && l.house > Money() ? wholeShare(l.house, left, l.houseNum) : l.house;
            }
            WriteGrant(conn, l.id, QString(), take, p.id, label, {l.price - price, l.house - house});
            units -= take;
            changed = true;
        }

        if (!p.addItem.isEmpty() && !hasAdded) {
            const QString now = GetServerTime();
            InsertOrderTemp(conn, handCode, QString(), p.addItem, Money::fromInt(1), label, now, now);
            changed = true;
        }
    }
    return changed;
}

} // namespace pricing
