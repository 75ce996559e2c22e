#include "pricing/MinimumPass.h"

#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "pricing/PricingLines.h"
#include "pricing/RuleTables.h"

#include <QSet>

namespace pricing {

namespace {

const QString kHandLabel = QStringLiteral("最低消费");
const QString kServiceMark = QStringLiteral("附加费用");
// Labels of the room-type minimum: "房间" room "最低消费" rule "-" tag.
const QString kRoomLabelPattern = QStringLiteral("房间%最低消费%");
const QString kNoTag = QStringLiteral("---");

// A shortfall line leaves the bill with the free quantities granted on it,
// as a cancelled line does.
void dropLine(db::Database& conn, qint64 orderId)
{
    conn.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID = ?"), {orderId});
    conn.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE OrderID = ?"), {orderId});
}

// The shortfall line as its rule wants it: written when missing, its amount
// fixed (and its item and room brought to the rule's) only where they differ,
// so that a repricing of an unchanged bill writes nothing.
struct Shortfall {
    QString handCode;
    QString houseCode; // the room the line belongs to; "" for a tag's minimum
    QString priceId;
    QString label;
    Money amount;
};

qint64 chargeShortfall(db::Database& conn, const Shortfall& s, const db::Row* found)
{
    if (!found) {
        const QString now = GetServerTime();
        const qint64 id = InsertOrderTemp(conn, s.handCode, QString(), s.priceId, Money::fromInt(1), s.label, now, now);
        conn.exec(QStringLiteral("UPDATE OrderTemp SET HouseCode = ?, Money_Locked = 1, PriceMoney = ? WHERE OrderID = ?"),
                  {s.houseCode, s.amount.toDb(), id});
        return id;
    }
    const qint64 id = found->toInt(QStringLiteral("OrderID"));
    const bool same = found->toInt(QStringLiteral("Money_Locked")) == 1 && !found->isNull(QStringLiteral("PriceMoney"))
        && found->money(QStringLiteral("PriceMoney")) == s.amount
        && found->text(QStringLiteral("PriceID")).compare(s.priceId, Qt::CaseInsensitive) == 0
        && found->text(QStringLiteral("HouseCode")).compare(s.houseCode, Qt::CaseInsensitive) == 0;
    if (!same)
        conn.exec(QStringLiteral("UPDATE OrderTemp SET PriceId = ?, HouseCode = ?, Money_Locked = 1, PriceMoney = ? "
                                 "WHERE OrderID = ?"),
                  {s.priceId, s.houseCode, s.amount.toDb(), id});
    return id;
}

// What a line of a tag adds to its consumption: a subsystem bill taken in for
// this tag alone counts with its whole received total; any other line with
// its own amount.
Money handLineAmount(db::Database& conn, const db::Row& line)
{
    const Money own = LineAmount(line.value(QStringLiteral("PriceMoney")), line.value(QStringLiteral("HousePrice_Money")));
    if (line.toInt(QStringLiteral("Other_OrdersID")) <= 0) return own;
    const db::RecordSet bill = conn.query(QStringLiteral("SELECT SendBillID, SendType FROM Other_Orders WHERE ID = ?"),
                                          {line.toInt(QStringLiteral("Other_OrdersID"))});
    if (bill.isEmpty()) return own;
    const QVariantList key{bill.first().value(QStringLiteral("SendBillID")), bill.first().value(QStringLiteral("SendType"))};
    const db::RecordSet tags =
        conn.query(QStringLiteral("SELECT DISTINCT HandCode FROM Other_Orders WHERE SendBillID = ? AND SendType = ?"), key);
    if (tags.size() >= 2) return own;
    return Money::fromDb(
        conn.scalar(QStringLiteral("SELECT SUM(RecvMoney) FROM Other_Orders_List WHERE SendBillID = ? AND SendType = ?"), key));
}

bool isServiceLine(const QString& helpStr)
{
    return helpStr.contains(kServiceMark);
}

} // namespace

void CalcuHandLeastMoney(db::Database& conn, const QString& handCode)
{
    // The tag's lines, its own shortfall lines among them whatever their
    // quantity, so that no second one is ever written beside them.
    const db::RecordSet lines = conn.query(
        QStringLiteral("SELECT OrderID, PriceID, HouseCode, HelpStr, ItemNum, PriceMoney, HousePrice_Money, Money_Locked, "
                       "Other_OrdersID FROM OrderTemp WHERE UserCode = ? AND HandCode = ? ORDER BY OrderID"),
        {CurUserCode, handCode});
    QList<const db::Row*> own;
    QList<const db::Row*> paid;
    for (const db::Row& l : lines) {
        if (l.text(QStringLiteral("HelpStr")) == kHandLabel) own << &l;
        else if (l.money(QStringLiteral("ItemNum")) > Money()) paid << &l;
    }
    // The last of them is the tag's line; any other is a duplicate and goes.
    const db::Row* found = own.isEmpty() ? nullptr : own.last();
    for (int i = 0; i + 1 < own.size(); ++i) dropLine(conn, own.at(i)->toInt(QStringLiteral("OrderID")));

    const QString handType = GetHandType(handCode);
    const db::RecordSet rules = conn.query(
        QStringLiteral("SELECT PriceID, HandTypeList, Include_PriceList, NotInclude_PriceList FROM Prices_LeastMoney "
                       "WHERE COALESCE(PriceID, '') <> '' ORDER BY %1, %2, ID")
            .arg(NullsFirst(QStringLiteral("Tno")), NullsFirst(QStringLiteral("HandTypeList"))));
    const db::Row* rule = nullptr;
    for (const db::Row& r : rules)
        if (HandTypeApplies(r.text(QStringLiteral("HandTypeList")), handType)) {
            rule = &r;
            break;
        }
    // No rule for the tag any more: its shortfall line is stale.
    if (!rule) {
        if (found) dropLine(conn, found->toInt(QStringLiteral("OrderID")));
        return;
    }
    if (paid.isEmpty() && !(found && found->money(QStringLiteral("ItemNum")) > Money())) return;

    const QString priceId = rule->text(QStringLiteral("PriceID"));
    const QString include = rule->text(QStringLiteral("Include_PriceList"));
    const QString notInclude = rule->text(QStringLiteral("NotInclude_PriceList"));
    const Money minimum = GetItemMoney(priceId, {}, {}, Money::fromInt(1), 0);

    Money counted;
    for (const db::Row* l : paid) {
        if (!CountsByLists(include, notInclude, l->text(QStringLiteral("PriceID")))) continue;
        if (isServiceLine(l->text(QStringLiteral("HelpStr")))) continue;
        counted += handLineAmount(conn, *l);
    }

    if (minimum > counted)
        chargeShortfall(conn, {handCode, QString(), priceId, kHandLabel, minimum - counted}, found);
    else if (found)
        dropLine(conn, found->toInt(QStringLiteral("OrderID")));
}

void CalcuHouseTypeLeastMoney(db::Database& conn)
{
    // Every shortfall line of this pass; those no rule keeps in this run go
    // at the end (a rule deleted, a room emptied, a room type changed).
    const db::RecordSet existing = conn.query(
        QStringLiteral("SELECT OrderID, PriceID, HouseCode, HelpStr, PriceMoney, Money_Locked FROM OrderTemp "
                       "WHERE UserCode = ? AND HelpStr LIKE ? ORDER BY OrderID"),
        {CurUserCode, kRoomLabelPattern});
    QSet<qint64> kept;
    QSet<qint64> dropped;

    const db::RecordSet rules = conn.query(
        QStringLiteral("SELECT * FROM HouseType_LeastMoney ORDER BY %1, ID").arg(NullsFirst(QStringLiteral("Tno"))));
    for (const db::Row& rule : rules) {
        const QString priceId = rule.text(QStringLiteral("PriceID"));
        if (priceId.isEmpty()) continue;
        const QString ruleId = QString::number(rule.toInt(QStringLiteral("ID")));
        const QString houseType = rule.text(QStringLiteral("HouseType"));
        const bool perTag = rule.toInt(QStringLiteral("HandMoneyType")) != 0;
        const qint64 scopeKind = rule.toInt(QStringLiteral("HouseMoneyType"));
        const QString priceRule = rule.text(QStringLiteral("PriceRule"));
        const QString include = rule.text(QStringLiteral("Include_PriceList"));
        const QString notInclude = rule.text(QStringLiteral("NotInclude_PriceList"));
        const Money minimum = GetItemMoney(priceId, {}, {}, Money::fromInt(1), 0);

        // Groups: rooms of the type (and tags in them) where something was
        // consumed; a shortfall line alone keeps no room in the bill.
        const QString groupsSql = QStringLiteral(
            "SELECT DISTINCT OrderTemp.HouseCode, %1 AS HandCode FROM OrderTemp INNER JOIN Houses "
            "ON OrderTemp.HouseCode = Houses.HouseCode WHERE OrderTemp.UserCode = ? AND OrderTemp.ItemNum <> 0 "
            "AND Houses.HouseType = ? AND (OrderTemp.HelpStr IS NULL OR OrderTemp.HelpStr NOT LIKE ?)%2 "
            "ORDER BY OrderTemp.HouseCode%3");
        const db::RecordSet groups = conn.query(
            perTag ? groupsSql.arg(QStringLiteral("OrderTemp.HandCode"),
                                   QStringLiteral(" AND COALESCE(OrderTemp.HandCode, '') <> ''"),
                                   QStringLiteral(", OrderTemp.HandCode"))
                   : groupsSql.arg(QStringLiteral("'---'"), QString(), QString()),
            {CurUserCode, houseType, kRoomLabelPattern});

        for (const db::Row& group : groups) {
            const QString room = group.text(QStringLiteral("HouseCode"));
            const QString tag = group.text(QStringLiteral("HandCode"));
            QString scopeSql = QStringLiteral("SELECT OrderTemp.OrderID, OrderTemp.PriceID, OrderTemp.HelpStr, "
                                              "OrderTemp.PriceMoney, OrderTemp.HousePrice_Money FROM OrderTemp");
            QVariantList params;
            if (scopeKind == 1)
                scopeSql += QStringLiteral(" INNER JOIN Houses ON OrderTemp.HouseCode = Houses.HouseCode");
            scopeSql += QStringLiteral(" WHERE OrderTemp.UserCode = ? AND OrderTemp.ItemNum <> 0");
            params << CurUserCode;
            if (tag != kNoTag) scopeSql += QStringLiteral(" AND OrderTemp.HandCode = ?"), params << tag;
            if (scopeKind == 0) scopeSql += QStringLiteral(" AND OrderTemp.HouseCode = ?"), params << room;
            else if (scopeKind == 1) scopeSql += QStringLiteral(" AND Houses.HouseType = ?"), params << houseType;
            const db::RecordSet scope = conn.query(scopeSql + QStringLiteral(" ORDER BY OrderTemp.OrderID"), params);
            if (scope.isEmpty()) continue;

            const QString label = QStringLiteral("房间") + room + kHandLabel + ruleId + u'-' + tag;
            const db::Row* found = nullptr;
            for (const db::Row& e : existing)
                if (!kept.contains(e.toInt(QStringLiteral("OrderID"))) && !dropped.contains(e.toInt(QStringLiteral("OrderID")))
                    && e.text(QStringLiteral("HelpStr")).compare(label, Qt::CaseInsensitive) == 0) {
                    found = &e;
                    break;
                }
            const qint64 foundId = found ? found->toInt(QStringLiteral("OrderID")) : 0;

            // The trigger list: a slash-listed item anywhere in the scope
            // stops the rule, a comma-listed one sets it off.
            bool applies = priceRule.isEmpty();
            Money counted;
            for (const db::Row& l : scope) {
                if (l.toInt(QStringLiteral("OrderID")) == foundId) continue;
                const QString item = l.text(QStringLiteral("PriceID"));
                if (!priceRule.isEmpty()) {
                    if (InFramedList(priceRule, item, u'/')) {
                        applies = false;
                        break;
                    }
                    if (InItemList(priceRule, item)) applies = true;
                }
                const QString help = l.text(QStringLiteral("HelpStr"));
                if (CountsByLists(include, notInclude, item) && help != kHandLabel && !isServiceLine(help))
                    counted += LineAmount(l.value(QStringLiteral("PriceMoney")), l.value(QStringLiteral("HousePrice_Money")));
            }

            if (applies && minimum > counted) {
                kept << chargeShortfall(conn, {tag == kNoTag ? QString() : tag, room, priceId, label, minimum - counted},
                                        found);
            } else if (found) {
                // Gone at once: later groups must not count it.
                dropLine(conn, foundId);
                dropped << foundId;
            }
        }
    }

    for (const db::Row& e : existing)
        if (!kept.contains(e.toInt(QStringLiteral("OrderID"))) && !dropped.contains(e.toInt(QStringLiteral("OrderID"))))
            dropLine(conn, e.toInt(QStringLiteral("OrderID")));
}

} // namespace pricing
