/*
 * Decides, rule by rule, whether a hand tag owes a rest fee, and writes the fee lines. The
 * server's time is first turned into a reference moment, possibly the time the tag left, and each
 * window is dated from it. A rule then passes through a chain of tests, and a failed one moves on
 * to the next rule. The rules share the tag's lines, which are read again once a rule has written,
 * so that later rules judge the bill with the earlier fees on it.
 */
#include "pricing/RestFeePass.h"

#include "core/LoginState.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "pricing/PricingLines.h"
#include "pricing/RuleTables.h"

#include <QDateTime>
#include <QStringList>

namespace pricing {

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Moments as UTC, so that no change of summer time moves a window.
QDateTime moment(const QString& text)
{
    const QString t = text.trimmed().left(19);
    QDateTime m = QDateTime::fromString(t, kFormat);
    if (!m.isValid()) m = QDateTime::fromString(t.left(16), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!m.isValid()) return {};
    return QDateTime(m.date(), m.time(), Qt::UTC);
}

QString textOf(const QDateTime& m)
{
    return m.toString(kFormat);
}

// Takes a full date-time, of which only the clock part is kept, or a bare time: 9:05 becomes
// 09:05:00. Unreadable text counts as midnight, so a bound built from it is still a valid moment.
QString timeOfDayText(const QString& text)
{
    const QDateTime m = moment(text);
    if (m.isValid()) return m.time().toString(QStringLiteral("HH:mm:ss"));
    QTime t = QTime::fromString(text.trimmed(), QStringLiteral("H:mm:ss"));
    if (!t.isValid()) t = QTime::fromString(text.trimmed(), QStringLiteral("H:mm"));
    return (t.isValid() ? t : QTime(0, 0)).toString(QStringLiteral("HH:mm:ss"));
}

// Half-open, so two windows that meet at 22:00 never both hold that moment, and one whose start
// equals its end holds none.
struct Window {
    QDateTime start, end;
    bool contains(const QDateTime& m) const { return m.isValid() && start <= m && m < end; }
};

// The column names are put together: for Recv the start comes from StartRecvTimeType and
// StartRecvTime. Each bound has its own day code, so a window can run over midnight.
Window windowOf(const db::Row& rule, const QString& name, const QString& reference)
{
    auto bound = [&](const QString& side) {
        return moment(GetXiuXiFeiTime(int(rule.toInt(side + name + QStringLiteral("TimeType"))),
                                      rule.text(side + name + QStringLiteral("Time")), reference));
    };
    return {bound(QStringLiteral("Start")), bound(QStringLiteral("End"))};
}

// The moment the tag is judged at: the server's time, or the time a tag on an
// open boss-tag record left, while it is away.
QString referenceTime(db::Database& conn, const QString& handCode, const QString& now)
{
    const db::RecordSet treats = conn.query(
        QStringLiteral("SELECT Treat_HandList FROM Hand_Treat WHERE RecvTime IS NULL AND CancelTime IS NULL "
                       "AND Treat_HandList LIKE ? ORDER BY ModiTime DESC"),
        {QStringLiteral("%/") + handCode + QStringLiteral("/%")});
    bool treated = false;
    // LIKE only narrows the search: a tag holding "_" or "%" must still stand
    // in the list as it is.
    for (const db::Row& t : treats)
        if (InFramedList(t.text(QStringLiteral("Treat_HandList")), handCode, u'/')) treated = true;
    if (!treated) return now;
    const db::RecordSet issue = conn.query(
        QStringLiteral("SELECT LeaveTime FROM Hand_Send_Recv WHERE HandCode = ? AND BackTime IS NULL "
                       "ORDER BY SendTime DESC, ID DESC LIMIT 1"),
        {handCode});
    if (issue.isEmpty()) return now;
    const QDateTime left = moment(issue.first().text(QStringLiteral("LeaveTime")));
    return left.isValid() ? textOf(left) : now;
}

// A fee line as the regular-price stage leaves a priced line (no room price
// part: 0), so that the next repricing finds nothing to write on it.
void addFeeLine(db::Database& conn, const QString& handCode, const QString& priceId, qint64 quantity,
                const QString& label, const QString& now)
{
    const qint64 id = InsertOrderTemp(conn, handCode, QString(), priceId, Money::fromInt(quantity), label, now, now);
    conn.exec(QStringLiteral("UPDATE OrderTemp SET HousePrice_Money = 0 WHERE OrderID = ?"), {id});
}

} // namespace

QString GetXiuXiFeiTime(int dayCode, const QString& timeOfDay, const QString& reference)
{
    // Day codes count from the reference's date: for a reference at 01:30, code 0 with 22:00 means
    // 22:00 on the evening before.
    QDate day = QDate::fromString(reference.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    if (dayCode == 0) day = day.addDays(-1);
    else if (dayCode != 1) day = day.addDays(1);
    return day.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + timeOfDayText(timeOfDay);
}

void CalcuXiuXiFeiMoney(db::Database& conn, const QString& handCode)
{
    CalcuXiuXiFeiMoneyAt(conn, handCode, GetServerTime());
}

void CalcuXiuXiFeiMoneyAt(db::Database& conn, const QString& handCode, const QString& now)
{
    const QString referenceText = referenceTime(conn, handCode, now);
    const QDateTime reference = moment(referenceText);
    const db::RecordSet rules = conn.query(QStringLiteral("SELECT * FROM Prices_XiuXiFei ORDER BY Tno, ID"));
    if (rules.isEmpty() || !reference.isValid()) return;

    QString added;
    db::RecordSet lines;
    bool reread = true;
    for (const db::Row& rule : rules) {
        // Every line of the tag: a rule's label on a line made free counts as
        // charged too, so the fee is never charged twice.
        if (reread) {
            lines = conn.query(QStringLiteral("SELECT HelpStr, EmpCode, PriceID, ItemNum, FreeNum, PriceMoney, "
                                              "HousePrice_Money, WorkStartTime, WorkEndTime FROM OrderTemp "
                                              "WHERE UserCode = ? AND HandCode = ? ORDER BY OrderID"),
                               {CurUserCode, handCode});
            reread = false;
        }
        // Holds pointers into `lines`, so it is built anew for each rule, after any rereading, and
        // must not be kept past the next one.
        QList<const db::Row*> paid;
        for (const db::Row& l : lines)
            if (l.money(QStringLiteral("ItemNum")) > Money()) paid << &l;
        // With no paid line no rule can charge, and as nothing is written the later rules would
        // find the same, so the loop ends.
        if (paid.isEmpty()) break;

        const QString label = QStringLiteral("休息费") + QString::number(rule.toInt(QStringLiteral("ID")));
        bool charged = false;
        for (const db::Row& l : lines)
            if (l.text(QStringLiteral("HelpStr")) == label) charged = true;
        if (charged) continue;

        // The end of the latest technician service, plus TimeOut.
        QList<const db::Row*> services;
        // A service without a readable end still counts for the service window below but cannot
        // set the latest end; if none has one, the rule is passed over.
        QDateTime lastEnd;
        for (const db::Row* l : paid) {
            if (l->text(QStringLiteral("EmpCode")).isEmpty()) continue;
            services << l;
            const QDateTime end = moment(l->text(QStringLiteral("WorkEndTime")));
            if (end.isValid() && (!lastEnd.isValid() || end > lastEnd)) lastEnd = end;
        }
        if (!lastEnd.isValid()) continue;
        // With a last end of 20:00 and a TimeOut of 30 the fee starts at 20:30: a reference of
        // 20:29:59 is too early, 20:30:00 is not.
        const QDateTime feeStart = lastEnd.addSecs(60 * rule.toInt(QStringLiteral("TimeOut")));
        if (reference < feeStart) continue;

        if (!windowOf(rule, QStringLiteral("Recv"), referenceText).contains(reference)) continue;

        const Window serviceWindow = windowOf(rule, QStringLiteral("Order"), referenceText);
        bool served = false;
        for (const db::Row* s : services)
            if (serviceWindow.contains(moment(s->text(QStringLiteral("WorkStartTime"))))) served = true;
        if (!served) continue;

        QList<RuleLine> ruleLines;
        for (const db::Row* l : paid) ruleLines.append({l->text(QStringLiteral("PriceID")), l->money(QStringLiteral("ItemNum"))});
        // A true result waives the fee. The test sees only lines with a paid quantity, which can
        // include fees added by earlier rules of this run.
        if (PriceRuleTest(rule.text(QStringLiteral("PriceRule")), ruleLines)) continue;

        // Spent in the money window: a line by its start, a technician's
        // service also by its end less an hour.
        const Window moneyWindow = windowOf(rule, QStringLiteral("Money"), referenceText);
        const QString include = rule.text(QStringLiteral("Include_PriceList"));
        const bool byQuantity = rule.toInt(QStringLiteral("MoneyType")) != 0;
        Money spent;
        for (const db::Row* l : paid) {
            const QDateTime start = moment(l->text(QStringLiteral("WorkStartTime")));
            if (!start.isValid()) continue;
            const QDateTime end = moment(l->text(QStringLiteral("WorkEndTime")));
            // A technician's service from 21:30 to 23:10 counts in a window that opens at 22:00,
            // because its end less an hour is 22:10. A line without a readable start was skipped
            // above, whatever its end.
            const bool inWindow = moneyWindow.contains(start)
                || (!l->text(QStringLiteral("EmpCode")).isEmpty() && end.isValid() && moneyWindow.contains(end.addSecs(-3600)));
            if (!inWindow) continue;
            if (!include.isEmpty() && !InItemList(include, l->text(QStringLiteral("PriceID")))) continue;
            // By quantity, the free units of a partly paid line count along with its paid ones; a
            // line made wholly free is not in `paid` and adds nothing.
            spent += byQuantity ? l->money(QStringLiteral("ItemNum")) + l->money(QStringLiteral("FreeNum"))
                                : LineAmount(l->value(QStringLiteral("PriceMoney")), l->value(QStringLiteral("HousePrice_Money")));
        }
        if (spent < rule.money(QStringLiteral("StartMoney")) || spent > rule.money(QStringLiteral("EndMoney"))) continue;

        // After-time units: one for every started stretch since the after time.
        const QString priceId = rule.text(QStringLiteral("PriceID"));
        const QString afterPriceId = rule.text(QStringLiteral("AfterPriceID"));
        const qint64 afterMinute = rule.toInt(QStringLiteral("AfterMinute"));
        qint64 afterUnits = 0;
        // A null type, an empty item or a stretch of 0 switches the after-time part off; the check
        // on the stretch also keeps the division below from dividing by zero.
        if (!rule.isNull(QStringLiteral("AfterTimeType")) && afterMinute > 0 && !afterPriceId.isEmpty()) {
            QDateTime afterStart;
            if (rule.toInt(QStringLiteral("AfterTimeType")) == 0) afterStart = feeStart;
            else if (!rule.isNull(QStringLiteral("AfterTimeSet")))
                afterStart = moment(referenceText.left(10) + u' ' + timeOfDayText(rule.text(QStringLiteral("AfterTimeSet"))));
            // From 20:30 to 22:00 are 90 minutes; with stretches of 60 that is 90 / 60 = 1 whole
            // stretch plus the started one, so 2 units. At the after time itself it is already 1.
            if (afterStart.isValid() && afterStart <= reference)
                afterUnits = MinutesBetween(textOf(afterStart), referenceText) / afterMinute + 1;
        }
        qint64 quantity = 1;
        // When both items are the same the units go on one line: 2 after-time units make a
        // quantity of 3. Clearing afterUnits keeps a second line from being written as well.
        if (afterUnits > 0 && afterPriceId.compare(priceId, Qt::CaseInsensitive) == 0) {
            quantity += afterUnits;
            afterUnits = 0;
        }

        addFeeLine(conn, handCode, priceId, quantity, label, now);
        added += QStringLiteral("增加休息费：") + GetPriceName(priceId) + QStringLiteral("  数量: ") + QString::number(quantity)
            + QStringLiteral("\r\n");
        if (afterUnits > 0) {
            // Bears the same label as the first line, so either of them marks the rule as charged.
            addFeeLine(conn, handCode, afterPriceId, afterUnits, label, now);
            added += QStringLiteral("增加休息费：") + GetPriceName(afterPriceId) + QStringLiteral(" 数量: ")
                + QString::number(afterUnits) + QStringLiteral("\r\n");
        }
        reread = true;
    }

    if (!added.isEmpty())
        box::ShowMessageBox(QStringLiteral("系统自动生成客人 ") + handCode + QStringLiteral(" 的休息费，具体如下：\r\n\r\n") + added,
                            QStringLiteral("vbOKOnly"), QStringLiteral("提示信息"), QStringLiteral("vbExclamation"), false);
}

} // namespace pricing
