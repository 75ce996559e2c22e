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

// The child rows of every rule: by rule, then by item code in upper case;
// the first of several counts.
using ChildRates = QHash<qint64, QHash<QString, Money>>;

ChildRates loadChildRates(db::Database& conn)
{
    ChildRates out;
    const db::RecordSet children = conn.query(
        QStringLiteral("SELECT SourceID, PriceID, Rate FROM Prices_ServiceSet WHERE COALESCE(PriceID, '') <> '' "
                       "AND SourceID IS NOT NULL ORDER BY ID"));
    for (const db::Row& c : children) {
        QHash<QString, Money>& rates = out[c.toInt(QStringLiteral("SourceID"))];
        const QString item = keyOf(c.text(QStringLiteral("PriceID")));
        if (!rates.contains(item)) rates.insert(item, c.money(QStringLiteral("Rate")));
    }
    return out;
}

ServiceRule ruleOf(const db::Row& row, const ChildRates& children)
{
    ServiceRule r;
    const qint64 id = row.toInt(QStringLiteral("ID"));
    r.id = QString::number(id);
    r.priceId = row.text(QStringLiteral("PriceID"));
    r.rate = row.money(QStringLiteral("Rate"));
    r.priceRule = row.text(QStringLiteral("PriceRule"));
    r.handTypeList = row.text(QStringLiteral("HandTypeList"));
    r.moneyRule = row.text(QStringLiteral("MoneyRule"));
    r.bounds = MoneyBounds::of(row);
    r.calcuMode = int(row.toInt(QStringLiteral("Calcu_Mode")));
    r.perBill = row.toInt(QStringLiteral("RecvType")) == 1;
    r.childRates = children.value(id);
    return r;
}

// The bill's lines with a quantity; `handTypes` keeps the tags' types
// between reads, by tag in upper case as its first line spells it.
QList<ServiceLine> loadLines(db::Database& conn, bool checkout, QHash<QString, QString>& handTypes)
{
    const QString chargeColumn = checkout ? QStringLiteral("RecvMoney") : QStringLiteral("PriceMoney");
    const db::RecordSet rows = conn.query(
        QStringLiteral("SELECT OrderID, HandCode, PriceID, ItemNum, HelpStr, PriceMoney, HousePrice_Money, ShouldMoney, "
                       "RecvMoney, Money_Locked FROM OrderTemp WHERE ItemNum > 0 AND UserCode = ? ORDER BY HandCode, OrderID"),
        {CurUserCode});
    QList<ServiceLine> out;
    for (const db::Row& r : rows) {
        ServiceLine l;
        l.orderId = r.toInt(QStringLiteral("OrderID"));
        l.hand = r.text(QStringLiteral("HandCode"));
        l.item = r.text(QStringLiteral("PriceID"));
        l.helpStr = r.text(QStringLiteral("HelpStr"));
        l.itemNum = r.money(QStringLiteral("ItemNum"));
        l.amount = checkout ? r.money(QStringLiteral("RecvMoney"))
                            : LineAmount(r.value(QStringLiteral("PriceMoney")), r.value(QStringLiteral("HousePrice_Money")));
        if (l.helpStr.contains(kMark)) {
            l.changedAtCheckout = checkout && r.money(QStringLiteral("ShouldMoney")) != r.money(QStringLiteral("RecvMoney"));
            l.locked = r.toInt(QStringLiteral("Money_Locked")) == 1;
            if (!r.isNull(chargeColumn)) l.charge = r.money(chargeColumn);
        } else {
            // Only counted lines need the type of their tag.
            const QString key = keyOf(l.hand);
            auto it = handTypes.find(key);
            if (it == handTypes.end()) it = handTypes.insert(key, l.hand.isEmpty() ? QString() : GetHandType(l.hand));
            l.handType = *it;
        }
        out << l;
    }
    return out;
}

// Writes one rule's steps; true when a line came or went.
bool writeSteps(db::Database& conn, const ServiceRule& rule, const QList<ServiceStep>& steps,
                const QString& chargeColumn, QSet<qint64>& kept)
{
    const QString setCharge = QStringLiteral("UPDATE OrderTemp SET Money_Locked = 1, %1 = ? WHERE OrderID = ?").arg(chargeColumn);
    bool linesChanged = false;
    for (const ServiceStep& s : steps) {
        switch (s.kind) {
        case ServiceStep::Keep: kept << s.orderId; break;
        case ServiceStep::Write:
            kept << s.orderId;
            conn.exec(setCharge, {s.charge.toDb(), s.orderId});
            break;
        case ServiceStep::Add: {
            const QString now = GetServerTime();
            const qint64 id = InsertOrderTemp(conn, s.tag, QString(), rule.priceId, Money::fromInt(1), s.label, now, now);
            conn.exec(setCharge, {s.charge.toDb(), id});
            kept << id;
            linesChanged = true;
            break;
        }
        case ServiceStep::Drop:
            dropLine(conn, s.orderId);
            linesChanged = true;
            break;
        }
    }
    return linesChanged;
}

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

QList<ServiceStep> PlanServiceCharge(const ServiceRule& rule, const QList<ServiceLine>& lines)
{
    // Groups: per tag (lines without one together), or the whole bill.
    struct Group {
        QString tag; // as the group's first line spells it
        QList<const ServiceLine*> lines;
    };
    QList<Group> groups;
    QHash<QString, int> groupOf;
    for (const ServiceLine& l : lines) {
        const QString key = rule.perBill ? QString() : keyOf(l.hand);
        auto it = groupOf.find(key);
        if (it == groupOf.end()) {
            it = groupOf.insert(key, int(groups.size()));
            groups.append({rule.perBill ? QString() : l.hand, {}});
        }
        groups[*it].lines << &l;
    }
    // The same order on both engines, whichever end their nulls sort to.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return keyOf(a.tag) < keyOf(b.tag); });

    // Tags the rule's PriceRule waives, each by its own lines.
    QHash<QString, QList<RuleLine>> byTag;
    for (const ServiceLine& l : lines)
        if (!l.hand.isEmpty()) byTag[keyOf(l.hand)].append({l.item, l.itemNum});
    QSet<QString> waived;
    for (auto it = byTag.cbegin(); it != byTag.cend(); ++it)
        if (PriceRuleTest(rule.priceRule, it.value())) waived << it.key();

    QList<ServiceStep> steps;
    auto step = [&](ServiceStep::Kind kind, qint64 orderId, Money charge = Money()) -> ServiceStep& {
        ServiceStep& s = steps.emplace_back();
        s.kind = kind;
        s.orderId = orderId;
        s.charge = charge;
        return s;
    };
    for (const Group& g : groups) {
        const QString label = QStringLiteral("附加费用-") + rule.id + (rule.perBill ? QString() : u'-' + g.tag);
        Money base, childCharges, rangeBase;
        const ServiceLine* found = nullptr;
        for (const ServiceLine* l : g.lines) {
            if (l->helpStr.contains(kMark)) {
                if (!found && l->helpStr.compare(label, Qt::CaseInsensitive) == 0) found = l;
                continue;
            }
            if (HandTypeApplies(rule.handTypeList, l->handType) && !waived.contains(keyOf(l->hand))) {
                const auto child = rule.childRates.constFind(keyOf(l->item));
                if (child == rule.childRates.cend()) base += l->amount;
                else childCharges += *child > Money::fromInt(1) ? *child : l->amount * *child;
            }
            if (rule.moneyRule.isEmpty() || InItemList(rule.moneyRule, l->item)) rangeBase += l->amount;
        }

        // The checkout changed this group's line: it stays as it is.
        if (found && found->changedAtCheckout) {
            step(ServiceStep::Keep, found->orderId);
            continue;
        }

        Money charge;
        if (base + childCharges > Money()) charge = rule.rate > Money::fromInt(1) ? rule.rate : base * rule.rate + childCharges;
        if (!rule.bounds.contains(rangeBase)) charge = Money();
        charge = RoundServiceCharge(charge, rule.calcuMode);

        if (charge <= Money()) {
            if (found) step(ServiceStep::Drop, found->orderId);
        } else if (!found) {
            ServiceStep& s = step(ServiceStep::Add, 0, charge);
            s.tag = rule.perBill ? QString() : g.tag;
            s.label = label;
        } else if (found->locked && found->charge && *found->charge == charge) {
            step(ServiceStep::Keep, found->orderId);
        } else {
            step(ServiceStep::Write, found->orderId, charge);
        }
    }
    return steps;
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
    // Counted, not the first one taken: for a LIMIT 1 PostgreSQL reads the
    // table from its start, expecting a match soon, and passes every other
    // cashier's lines before this cashier's, which were written last.
    const bool anyTag = !rules.isEmpty()
        && conn.scalar(QStringLiteral("SELECT COUNT(*) FROM OrderTemp WHERE UserCode = ? AND ItemNum > 0 "
                                      "AND COALESCE(HandCode, '') <> '' AND COALESCE(HelpStr, '') NOT LIKE ?"),
                       {CurUserCode, QStringLiteral("%附加费用%")})
                   .toLongLong()
            > 0;

    if (anyTag) {
        const ChildRates children = loadChildRates(conn);
        QHash<QString, QString> handTypes;
        QList<ServiceLine> lines;
        bool reread = true;
        for (const db::Row& row : rules) {
            // Read again after a line came or went, so that each rule sees
            // what the rules before it wrote.
            if (reread) lines = loadLines(conn, checkout, handTypes);
            const ServiceRule rule = ruleOf(row, children);
            reread = writeSteps(conn, rule, PlanServiceCharge(rule, lines), chargeColumn, kept);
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
