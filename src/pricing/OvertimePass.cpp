#include "pricing/OvertimePass.h"

#include "core/LoginState.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "pricing/PricingLines.h"
#include "pricing/RuleTables.h"
#include "pricing/PassFailure.h"

#include <QStringList>
#include <optional>

namespace pricing {

namespace {

const QString kLabel = QStringLiteral("逗留或离开超时");
const QString kBreak = QStringLiteral("\r\n");
constexpr int kMaxUnits = 1000;

struct OvertimeRule {
    QString priceId;
    Money threshold; // OverTime_Hours
    Money unit;      // MaxNum
    QString priceRule;
};

// A length of time on or off the premises, "yyyy-mm-dd hh:mm:ss" at both ends.
struct Period {
    QString from;
    QString to;
};

// What one kind of overtime charged.
struct Charge {
    int units = 0;
    QStringList text; // one line per period that reached the threshold
};

// "03-05 14:20" of a moment text.
QString shortMoment(const QString& moment)
{
    return moment.mid(5, 11);
}

// The first rule of the kind, in the order read; a rule of another type or
// without a kind is never one.
std::optional<OvertimeRule> ruleOfKind(const db::RecordSet& rules, const QString& handType, int stayType)
{
    for (const db::Row& r : rules) {
        if (r.isNull(QStringLiteral("StayType")) || r.toInt(QStringLiteral("StayType")) != stayType) continue;
        if (!HandTypeApplies(r.text(QStringLiteral("HandTypeList")), handType)) continue;
        return OvertimeRule{r.text(QStringLiteral("PriceID")), r.money(QStringLiteral("OverTime_Hours")),
                            r.money(QStringLiteral("MaxNum")), r.text(QStringLiteral("PriceRule"))};
    }
    return std::nullopt;
}

// Every period of at least the threshold, in order; `what` names the time
// in the period's line ("离开", "逗留").
Charge charge(const OvertimeRule& rule, const QList<Period>& periods, const QString& what)
{
    Charge c;
    for (const Period& p : periods) {
        const Money hours = HoursBetween(p.from, p.to);
        if (hours < rule.threshold) continue;
        c.text << shortMoment(p.from) + QStringLiteral(" 至 ") + shortMoment(p.to) + QStringLiteral("  ") + what
                + QStringLiteral("共 ") + hours.toFixed(2) + QStringLiteral(" 小时");
        c.units = GetOverTimeNum(c.units, hours, rule.threshold, rule.unit);
    }
    return c;
}

// Writes the charges and returns the message for the cashier ("" when
// nothing was charged).
QString chargeOvertime(db::Database& conn, const QString& handCode)
{
    const QString handType = GetHandType(handCode);
    // Rules without a hand-type list (null, then empty) come first.
    const db::RecordSet rules = conn.query(
        QStringLiteral("SELECT PriceID, StayType, HandTypeList, OverTime_Hours, MaxNum, PriceRule"
                       " FROM Prices_Stay_OverTime WHERE COALESCE(PriceID, '') <> '' ORDER BY ")
        + NullsFirst(QStringLiteral("HandTypeList")) + QStringLiteral(", ID"));
    const std::optional<OvertimeRule> leaveRule = ruleOfKind(rules, handType, 1);
    const std::optional<OvertimeRule> stayRule = ruleOfKind(rules, handType, 0);
    if (!leaveRule && !stayRule) return {};

    // A tag is charged once while its overtime line is in the bill.
    const db::RecordSet lines = conn.query(
        QStringLiteral("SELECT PriceID, ItemNum, HelpStr FROM OrderTemp WHERE HandCode = ? AND UserCode = ?"
                       " ORDER BY OrderID"),
        {handCode, CurUserCode});
    for (const db::Row& l : lines)
        if (l.text(QStringLiteral("HelpStr")) == kLabel) return {};
    const QList<RuleLine> ruleLines = RuleLinesOf(lines);

    const db::RecordSet issue = conn.query(
        QStringLiteral("SELECT SendTime, LeaveTime, ArriveCode FROM Hand_Send_Recv WHERE BackTime IS NULL"
                       " AND HandCode = ? ORDER BY CASE WHEN SendTime IS NULL THEN 1 ELSE 0 END, SendTime DESC"
                       " LIMIT 1"),
        {handCode});
    if (issue.isEmpty()) return {};
    const db::Row& visit = issue.first();
    const QString arrival = visit.text(QStringLiteral("SendTime")).left(19);
    const QString stayEnd = visit.isNull(QStringLiteral("LeaveTime"))
        ? GetServerTime()
        : visit.text(QStringLiteral("LeaveTime")).left(19);

    // Leaves of this visit; one not yet returned runs until now.
    const db::RecordSet leaveRows = conn.query(
        QStringLiteral("SELECT Leave_ModiTime, COALESCE(Return_ModiTime, GETDATE()) AS ReturnTime"
                       " FROM Hand_Leave_Return WHERE COALESCE(ArriveCode, '') = ? AND Source_HandCode = ?"
                       " AND Leave_ModiTime IS NOT NULL ORDER BY Leave_ModiTime, ID"),
        {visit.text(QStringLiteral("ArriveCode")), handCode});
    QList<Period> leaves;
    for (const db::Row& r : leaveRows)
        leaves.append({r.text(QStringLiteral("Leave_ModiTime")).left(19), r.text(QStringLiteral("ReturnTime")).left(19)});

    Charge leave;
    if (leaveRule && !PriceRuleTest(leaveRule->priceRule, ruleLines)) {
        leave = charge(*leaveRule, leaves, QStringLiteral("离开"));
        if (leave.units > 0) {
            // From the first charged leave to the latest return among them.
            QString first, last;
            for (const Period& p : leaves)
                if (HoursBetween(p.from, p.to) >= leaveRule->threshold) {
                    if (first.isEmpty()) first = p.from;
                    if (p.to > last) last = p.to;
                }
            InsertOrderTemp(conn, handCode, QString(), leaveRule->priceId, Money::fromInt(leave.units), kLabel, first,
                            last);
        }
    }

    Charge stay;
    if (stayRule && !PriceRuleTest(stayRule->priceRule, ruleLines)) {
        // The time on the premises between arrival, every leave and return, and the end of the stay.
        QList<Period> segments;
        QString from = arrival;
        for (const Period& l : leaves) {
            segments.append({from, l.from});
            from = l.to;
        }
        segments.append({from, stayEnd});
        stay = charge(*stayRule, segments, QStringLiteral("逗留"));
        if (stay.units > 0)
            InsertOrderTemp(conn, handCode, QString(), stayRule->priceId, Money::fromInt(stay.units), kLabel, arrival,
                            GetServerTime());
    }

    if (leave.units <= 0 && stay.units <= 0) return {};
    QString message = handCode + QStringLiteral("客人从 ") + shortMoment(arrival)
        + QStringLiteral(" 到达到今,已有逗留或临时离开超时的收费记录,具体如下：") + kBreak + kBreak;
    if (stay.units > 0)
        message += QStringLiteral("逗留超时，共收取超时项目数量 ") + QString::number(stay.units)
            + QStringLiteral(" ，收取记录如下：") + kBreak + stay.text.join(kBreak);
    if (stay.units > 0 && leave.units > 0) message += kBreak + kBreak;
    if (leave.units > 0)
        message += QStringLiteral("临时离开超时，共收取超时项目数量 ") + QString::number(leave.units)
            + QStringLiteral(" ，收取记录如下：") + kBreak + leave.text.join(kBreak);
    return message;
}

} // namespace

QString OvertimeResult::message() const
{
    return box::withReason(QStringLiteral("计算逗留或离开超时时出错，帐单仍是计算之前的样子。"), reason);
}

int GetOverTimeNum(int count, Money hours, Money threshold, Money maxNum)
{
    const Money excess = hours - threshold;
    qint64 units = count;
    if (excess > Money()) {
        ++units;
        // Whole units of maxNum in the excess, counted exactly (0.3 hours hold three units of 0.1).
        if (maxNum > Money() && maxNum < Money::fromInt(100)) units += excess.units() / maxNum.units();
    }
    return int(units > kMaxUnits ? kMaxUnits : units);
}

OvertimeResult CalcuOverTimeMoney(db::Database& conn, const QString& handCode)
{
    QString message;
    const auto failure = FailureOf([&] {
        db::Transaction run(conn);
        message = chargeOvertime(conn, handCode);
        run.commit();
    });
    if (failure) return {false, *failure};
    // Told once the lines are stored, so that no transaction waits for the cashier.
    if (!message.isEmpty())
        box::ShowMessageBox(message, QStringLiteral("vbOKOnly"), QStringLiteral("提示信息"), QStringLiteral("vbExclamation"),
                            false);
    return {};
}

} // namespace pricing
