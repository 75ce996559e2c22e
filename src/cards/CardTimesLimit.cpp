/*
 * Decides whether a card may be used again under its type's limit of uses per day, week or month.
 * CheckCardTimesLimit reads the limit, turns the current working day into the start of the period,
 * counts the uses since then and, at the limit, refuses or asks for authorisation. Periods begin
 * at the working day's start time, not at midnight. A limit that cannot be read does not block the
 * card.
 */
#include "cards/CardLoad.h"

#include "app/UserRole.h"
#include "core/BillCodes.h"
#include "core/LoginState.h"
#include "platform/db/DateMath.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDate>
#include <QStringList>

using namespace box;

namespace cards {

// Kind 1 is the day, 2 the week from Monday, 3 the month. An empty result means no period could be
// worked out, and the caller then lets the card through.
QString TimesLimitPeriodStart(int kind, const QString& workDayStart)
{
    const QDate day = QDate::fromString(workDayStart.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) return {};
    switch (kind) {
    case 1:
        return workDayStart;
    case 2: {
        bool ok = false;
        // dayOfWeek is 1 for Monday, so a Wednesday moves back 1 - 3 = -2 days and a Monday stays
        // put. The time of day is kept.
        const QString monday = db::datemath::dateAdd(QStringLiteral("day"), 1 - day.dayOfWeek(), workDayStart, &ok);
        return ok ? monday : QString();
    }
    case 3:
        // The text from position 10 on is the time of day: a working day starting at 06:00 gives a
        // month starting at 06:00 on the 1st.
        return day.toString(QStringLiteral("yyyy-MM-01")) + workDayStart.mid(10);
    default:
        return {};
    }
}

namespace {

// Uses of the card since `start`: its uses through the shared-card network
// less their cancellations (never below 0), and its bills with exactly one
// movement of the card.
qint64 usesSince(db::Database& db, const QString& cardNo, const QString& start)
{
    qint64 uses = 0;
    const db::RecordSet remote = db.query(
        QStringLiteral("SELECT BillCode FROM Card_UseList WHERE CardNo = ? AND RecvTime >= ? "
                       "AND (BillCode = ? OR BillCode = ?) ORDER BY ID"),
        {cardNo, start, QStringLiteral("远程消费"), QStringLiteral("远程消费撤消")});
    // Order matters because of the stop at 0. A cancellation that comes before any use in the
    // period is ignored: cancel, use, use, cancel counts 0, 1, 2, 1.
    for (const db::Row& r : remote) {
        if (r.text(QStringLiteral("BillCode")) == QStringLiteral("远程消费"))
            ++uses;
        else if (uses > 0)
            --uses;
    }
    // Bills are counted, not rows. If bill 7 has one row since the start and bill 8 has two, this
    // adds 1.
    uses += db.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT BillID FROM Card_UseList WHERE CardNo = ? "
                                     "AND RecvTime >= ? AND BillID > 0 GROUP BY BillID HAVING COUNT(ID) = 1) b"),
                      {cardNo, start})
                .toLongLong();
    return uses;
}

} // namespace

bool CheckCardTimesLimit(db::Database& db, CardReadView& view, const QString& cardType, const QString& cardNo)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT TimesLimit, TimesLimitRole FROM CardTypes WHERE CardType = ? "
                       "AND COALESCE(TimesLimit, '') <> ''"),
        {cardType});
    if (rs.isEmpty()) return true;
    const QString roles = rs.first().text(QStringLiteral("TimesLimitRole")).trimmed();
    // The setting is "kind,count": "2,5" means five uses a week. Anything but two parts, or a kind
    // outside 1 to 3, counts as no limit.
    const QStringList parts = rs.first().text(QStringLiteral("TimesLimit")).split(u',');
    if (parts.size() != 2) return true;
    const int kind = static_cast<int>(Money::parse(parts[0]).wholePart());
    static const QString periodNames[] = {QString(), QStringLiteral("日"), QStringLiteral("周"), QStringLiteral("月")};
    if (kind < 1 || kind > 3) return true;

    QString dayStart, dayEnd;
    GetWorkTimeRange(dayStart, dayEnd);
    const QString start = TimesLimitPeriodStart(kind, dayStart);
    if (start.isEmpty()) return true;

    const qint64 uses = usesSince(db, cardNo, start);
    // The count covers the uses already recorded. With a limit of 3, two earlier uses give 3 > 2
    // and pass; three give 3 > 3 and go on to the refusal or authorisation.
    if (Money::parse(parts[1]) > Money::fromInt(uses)) return true;

    const QString said = QStringLiteral("卡(") + cardNo + QStringLiteral(")在本") + periodNames[kind]
                         + QStringLiteral("已消费了") + QString::number(uses) + QStringLiteral("次，");
    if (roles.isEmpty()) {
        MsgBox(said + QStringLiteral("不允许再消费"), vbInformation, view.caption());
        return false;
    }
    // No is the default button, so pressing Enter by habit does not start an authorisation.
    if (MsgBox(said + QStringLiteral("是否要授权继续消费？"), vbYesNo | vbQuestion | vbDefaultButton2, view.caption())
        != vbYes)
        return false;
    // A cashier who holds one of the roles needs no supervisor; only otherwise is another user
    // asked for, and that user must pass the same role check.
    if (CheckUserRole(CurUserCode, roles, true)) return true;
    const QString supervisor = view.affirm();
    if (supervisor.isEmpty()) return false;
    if (CheckUserRole(supervisor, roles, true)) return true;
    MsgBox(QStringLiteral("你无确认的权限"), vbInformation, view.caption());
    return false;
}

} // namespace cards
