/*
 * Decides whether a charge may go to a hotel guest account, by a chain of checks that stops at the
 * first refusal and shows its message. The account check ends in the day-end check, which compares
 * the server time with a boundary built from the hotel's business date and its day-end setting.
 * Asking can also write: a missing setting row or system date is inserted on the way.
 */
#include "accounts/HotelCharge.h"

#include "core/ServerTime.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

QString HMSChargeItemCode(db::Database& db)
{
    return db.scalar(QStringLiteral("SELECT DCCode FROM HM_DCItem WHERE DCCode = 'QVRGZ' AND DCType = 0 LIMIT 1")).toString();
}

bool HMSCheckAccount(db::Database& db, qint64 acId)
{
    const db::RecordSet account = db.query(QStringLiteral("SELECT Status FROM HM_Accounts WHERE AcID = ?"), {acId});
    const QString title = QStringLiteral("检查客单");
    if (account.isEmpty()) {
        box::MsgBox(QStringLiteral("未找到酒店的客单 ") + QString::number(acId) + QStringLiteral("，操作无效！"),
                    box::vbOKOnly | box::vbInformation, title);
        return false;
    }
    // A null status is not refused.
    const db::Row& row = account.first();
    // HMSCheckDayEnd is reached only past this test, so true means that both the account and the
    // hotel's day allow the charge.
    if (!row.isNull(QStringLiteral("Status")) && row.text(QStringLiteral("Status")) != QStringLiteral("N")) {
        box::MsgBox(QStringLiteral("该酒店客房非正常入住状态，不允许操作!"), box::vbOKOnly | box::vbInformation, title);
        return false;
    }
    return HMSCheckDayEnd(db);
}

bool HMSCheckDayEnd(db::Database& db)
{
    // With the business date on the 1st, next day set, 06:00:00 and 30 minutes, the boundary is
    // 06:30:00 on the 2nd. A charge at exactly that moment still passes; one second later it is
    // refused.
    const QString boundary = HMSDayEndTime(db, true);
    const QString now = QueryServerTime();
    const QString title = QStringLiteral("日结检查");
    // Both are "yyyy-mm-dd hh:mm:ss": text order is time order.
    if (boundary < now) {
        box::MsgBox(QStringLiteral("酒店客房系统当日还没有日结，请日结之后再操作！"), box::vbOKOnly | box::vbInformation, title);
        return false;
    }
    if (!db.query(QStringLiteral("SELECT SystemDate FROM HM_SystemDate WHERE LockTime IS NOT NULL LIMIT 1")).isEmpty()) {
        box::MsgBox(QStringLiteral("酒店客房系统日结进行中，请稍后再操作！"), box::vbOKOnly | box::vbInformation, title);
        return false;
    }
    return true;
}

QString HMSDayEndTime(db::Database& db, bool addGrace)
{
    // These starting values equal the row inserted below, so the call that creates the setting
    // returns the same boundary as later calls that read it.
    QString endTime = QStringLiteral("06:00:00");
    bool nextDay = true;
    qint64 minutes = 30;
    const db::RecordSet set =
        db.query(QStringLiteral("SELECT EndDayTime, NextDay, LimitMinute FROM HM_SystemDate_Set LIMIT 1"));
    if (set.isEmpty()) {
        db.exec(QStringLiteral("INSERT INTO HM_SystemDate_Set (EndDayTime, NextDay, LimitMinute) VALUES ('06:00:00', 1, 30)"));
    } else {
        const db::Row& row = set.first();
        // The time of day, whatever form it is stored in ("6:00:00", "06:00:00", a full moment).
        const QString stored = row.text(QStringLiteral("EndDayTime")).trimmed();
        // Only the part after the last blank counts. It is rewritten with two-digit hours because
        // the boundary is compared as text: "6:00:00" would sort after "10:00:00". A time that
        // cannot be read becomes midnight.
        const QString timePart = stored.contains(u' ') ? stored.section(u' ', -1) : stored;
        const QTime t = QTime::fromString(timePart, QStringLiteral("H:mm:ss"));
        endTime = t.isValid() ? t.toString(QStringLiteral("hh:mm:ss")) : QStringLiteral("00:00:00");
        nextDay = row.toBool(QStringLiteral("NextDay"));
        minutes = row.toInt(QStringLiteral("LimitMinute"));
    }

    QDate date = QDate::fromString(HMSSystemDate(db), QStringLiteral("yyyy-MM-dd"));
    if (nextDay) date = date.addDays(1);
    const QString boundary = date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + endTime;
    if (!addGrace) return boundary;
    // The grace is added to the full moment, not to the time of day, so it may cross midnight:
    // 23:45:00 plus 30 minutes is 00:15:00 on the following date.
    return wsclock::format(wsclock::parse(boundary).addSecs(minutes * 60));
}

QString HMSSystemDate(db::Database& db)
{
    const db::RecordSet dates = db.query(
        QStringLiteral("SELECT SystemDate FROM HM_SystemDate WHERE SystemDate IS NOT NULL ORDER BY SystemDate LIMIT 1"));
    if (!dates.isEmpty()) return dates.first().text(QStringLiteral("SystemDate")).left(10);
    const QString date = GetServerTime().left(10);
    db.exec(QStringLiteral("INSERT INTO HM_SystemDate (SystemDate, EndOptUser, EndOptTime) VALUES (?, 'sys', ?)"),
            {date + QStringLiteral(" 00:00:00"), GetServerTime()});
    return date;
}
