#include "pricing/ServiceChargePass.h"

#include "core/LoginState.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "pricing/PricingLines.h"
#include "pricing/RuleTables.h"
#include "pricing/PassFailure.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace pricing {

namespace {

const QString kMark = QStringLiteral("附加费用");
const QString kLabelPattern = QStringLiteral("附加费用-%");

void dropLine(db::Database& conn, qint64 orderId)
{
    conn.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID = ?"), {orderId});
    conn.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE OrderID = ?"), {orderId});
}

// Hand codes compare ignoring letter case, as the schema compares them.
QString keyOf(const QString& handCode)
{
    return handCode.toUpper();
}

struct Group {
    QString tag; // as the group's first line spells it
    QList<const db::Row*> lines;
};

} // namespace

Money RoundServiceCharge(Money charge, int calcuMode)
{
    const Money one = Money::fromInt(1);
    switch (calcuMode) {
    case 1: return charge.rounded(1);
    case 2: return charge.rounded(0);
    case 3: {
        const Money whole = charge.truncated(0);
        return charge < whole ? whole - one : whole;
    }
    case 4: {
        const Money whole = charge.truncated(0);
        return charge > whole ? whole + one : whole;
    }
    default: return charge.rounded(2);
    }
}

void CheckServiceMoney(db::Database& conn, int mode)
{
    const bool checkout = mode == -1;
    const QString chargeColumn = checkout ? QStringLiteral("RecvMoney") : QStringLiteral("PriceMoney");

    // The pass's lines now in the bill; those no rule keeps in this call go
    // at the end (a rule deleted, a tag gone, a charge fallen to nothing).
    const db::RecordSet existing = conn.query(
        QStringLiteral("SELECT OrderID FROM OrderTemp WHERE UserCode = ? AND HelpStr LIKE ?"), {CurUserCode, kLabelPattern});
    QSet<qint64> kept;

    const db::RecordSet rules = conn.query(
        QStringLiteral("SELECT * FROM Prices_ServiceSet WHERE COALESCE(PriceID, '') <> '' AND SourceID IS NULL "
                       "ORDER BY %1, ID")
            .arg(NullsFirst(QStringLiteral("Tno"))));
    // A tag's own service-charge line does not keep the tag in the bill.
    const bool anyTag = !rules.isEmpty()
        && !conn.scalar(QStringLiteral("SELECT OrderID FROM OrderTemp WHERE UserCode = ? AND ItemNum > 0 "
                                       "AND COALESCE(HandCode, '') <> '' AND COALESCE(HelpStr, '') NOT LIKE ? LIMIT 1"),
                        {CurUserCode, QStringLiteral("%附加费用%")})
                .isNull();

    if (anyTag) {
        // Child rows by rule and item; the first of several counts.
        QHash<QString, Money> childRates;
        const db::RecordSet children = conn.query(
            QStringLiteral("SELECT SourceID, PriceID, Rate FROM Prices_ServiceSet WHERE COALESCE(PriceID, '') <> '' "
                           "AND SourceID IS NOT NULL ORDER BY ID"));
        for (const db::Row& c : children) {
            const QString key = QString::number(c.toInt(QStringLiteral("SourceID"))) + u'\n'
                + keyOf(c.text(QStringLiteral("PriceID")));
            if (!childRates.contains(key)) childRates.insert(key, c.money(QStringLiteral("Rate")));
        }
        QHash<QString, QString> handTypes;
        auto handTypeOf = [&](const QString& tag) {
            const QString key = keyOf(tag);
            auto it = handTypes.find(key);
            if (it == handTypes.end()) it = handTypes.insert(key, tag.isEmpty() ? QString() : GetHandType(tag));
            return *it;
        };

        db::RecordSet lines;
        bool reread = true;
        for (const db::Row& rule : rules) {
            // Read again after a line came or went, so that each rule sees
            // what the rules before it wrote.
            if (reread) {
                lines = conn.query(QStringLiteral("SELECT OrderID, HandCode, PriceID, ItemNum, HelpStr, PriceMoney, "
                                                  "HousePrice_Money, ShouldMoney, RecvMoney, Money_Locked FROM OrderTemp "
                                                  "WHERE ItemNum > 0 AND UserCode = ? ORDER BY HandCode, OrderID"),
                                   {CurUserCode});
                reread = false;
            }
            const QString ruleId = QString::number(rule.toInt(QStringLiteral("ID")));
            const Money rate = rule.money(QStringLiteral("Rate"));
            const QString priceId = rule.text(QStringLiteral("PriceID"));
            const QString priceRule = rule.text(QStringLiteral("PriceRule"));
            const QString handTypeList = rule.text(QStringLiteral("HandTypeList"));
            const QString moneyRule = rule.text(QStringLiteral("MoneyRule"));
            const MoneyBounds bounds = MoneyBounds::of(rule);
            const int calcuMode = int(rule.toInt(QStringLiteral("Calcu_Mode")));
            const bool perBill = rule.toInt(QStringLiteral("RecvType")) == 1;

            // Groups: per tag (lines without one together), or the whole bill.
            QList<Group> groups;
            QHash<QString, int> groupOf;
            for (const db::Row& l : lines) {
                const QString tag = l.text(QStringLiteral("HandCode"));
                const QString key = perBill ? QString() : keyOf(tag);
                auto it = groupOf.find(key);
                if (it == groupOf.end()) {
                    it = groupOf.insert(key, int(groups.size()));
                    groups.append({perBill ? QString() : tag, {}});
                }
                groups[*it].lines << &l;
            }
            // The same order on both engines, whichever end their nulls sort to.
            std::stable_sort(groups.begin(), groups.end(),
                             [](const Group& a, const Group& b) { return keyOf(a.tag) < keyOf(b.tag); });

            // Tags the rule's PriceRule waives, each by its own lines.
            QHash<QString, QList<RuleLine>> byTag;
            for (const db::Row& l : lines) {
                const QString tag = l.text(QStringLiteral("HandCode"));
                if (!tag.isEmpty())
                    byTag[keyOf(tag)].append({l.text(QStringLiteral("PriceID")), l.money(QStringLiteral("ItemNum"))});
            }
            QSet<QString> waived;
            for (auto it = byTag.cbegin(); it != byTag.cend(); ++it)
                if (PriceRuleTest(priceRule, it.value())) waived << it.key();

            for (const Group& g : groups) {
                const QString label = QStringLiteral("附加费用-") + ruleId + (perBill ? QString() : u'-' + g.tag);
                Money base, childCharges, rangeBase;
                const db::Row* found = nullptr;
                bool changed = false;
                for (const db::Row* l : g.lines) {
                    const QString help = l->text(QStringLiteral("HelpStr"));
                    if (help.contains(kMark)) {
                        if (!found && help.compare(label, Qt::CaseInsensitive) == 0) {
                            found = l;
                            changed = checkout && l->money(QStringLiteral("ShouldMoney")) != l->money(QStringLiteral("RecvMoney"));
                        }
                        continue;
                    }
                    const Money amount =
                        checkout ? l->money(QStringLiteral("RecvMoney"))
                                 : LineAmount(l->value(QStringLiteral("PriceMoney")), l->value(QStringLiteral("HousePrice_Money")));
                    const QString tag = l->text(QStringLiteral("HandCode"));
                    const QString item = l->text(QStringLiteral("PriceID"));
                    if (HandTypeApplies(handTypeList, handTypeOf(tag)) && !waived.contains(keyOf(tag))) {
                        const auto child = childRates.constFind(ruleId + u'\n' + keyOf(item));
                        if (child == childRates.cend()) base += amount;
                        else childCharges += *child > Money::fromInt(1) ? *child : amount * *child;
                    }
                    if (moneyRule.isEmpty() || InItemList(moneyRule, item)) rangeBase += amount;
                }
                const qint64 foundId = found ? found->toInt(QStringLiteral("OrderID")) : 0;

                // The checkout changed this group's line: it stays as it is.
                if (changed) {
                    kept << foundId;
                    continue;
                }

                Money charge;
                if (base + childCharges > Money())
                    charge = rate > Money::fromInt(1) ? rate : base * rate + childCharges;
                if (!bounds.contains(rangeBase)) charge = Money();
                charge = RoundServiceCharge(charge, calcuMode);

                if (charge <= Money()) {
                    if (found) {
                        dropLine(conn, foundId);
                        reread = true;
                    }
                    continue;
                }
                if (!found) {
                    const QString now = GetServerTime();
                    const qint64 id = InsertOrderTemp(conn, perBill ? QString() : g.tag, QString(), priceId,
                                                      Money::fromInt(1), label, now, now);
                    conn.exec(QStringLiteral("UPDATE OrderTemp SET Money_Locked = 1, %1 = ? WHERE OrderID = ?").arg(chargeColumn),
                              {charge.toDb(), id});
                    kept << id;
                    reread = true;
                    continue;
                }
                kept << foundId;
                if (found->toInt(QStringLiteral("Money_Locked")) != 1 || found->isNull(chargeColumn)
                    || found->money(chargeColumn) != charge)
                    conn.exec(QStringLiteral("UPDATE OrderTemp SET Money_Locked = 1, %1 = ? WHERE OrderID = ?").arg(chargeColumn),
                              {charge.toDb(), foundId});
            }
        }
    }

    for (const db::Row& e : existing)
        if (!kept.contains(e.toInt(QStringLiteral("OrderID")))) dropLine(conn, e.toInt(QStringLiteral("OrderID")));
}

RepriceResult CheckServiceMoney(int payReCalBL)
{
    const auto failure = FailureOf([&] {
        db::Database& conn = db::AdoConn();
        db::Transaction unit(conn);
        CheckServiceMoney(conn, payReCalBL);
        unit.commit();
    });
    if (failure) return {false, *failure};
    return {};
}

} // namespace pricing
