#include "core/BillCodes.h"

#include "core/ErrorLog.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "core/TextCodes.h"
#include "platform/db/Database.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/money/Money.h"

QString TickStartCode;

namespace {

const QString kDefaultStart = QStringLiteral("08:00:00");
const QString kDefaultEnd = QStringLiteral("07:59:59");

bool isAdoConn(db::Database& conn)
{
    return db::hasAdoConn() && &db::AdoConn() == &conn;
}

bool isOne(const QString& value)
{
    bool ok = false;
    return Money::parse(value, &ok) == Money::fromInt(1) && ok;
}

// A time of day "hh:mm:ss" (also "h:mm", or a full moment whose time is taken).
QTime timeOfDay(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* f : {"H:mm:ss", "H:mm", "H:m:s"}) {
        const QTime time = QTime::fromString(t, QString::fromLatin1(f));
        if (time.isValid()) return time;
    }
    const QDateTime moment = wsclock::parse(t);
    if (moment.isValid()) return moment.time();
    return QTime();
}

QTime timeOrDefault(const QString& text, const QString& def)
{
    const QTime t = timeOfDay(text);
    return t.isValid() ? t : timeOfDay(def);
}

QTime toSecond(const QTime& t)
{
    return QTime(t.hour(), t.minute(), t.second());
}

struct WorkDay {
    QDate date;
    QDateTime start;
    QDateTime end;
};

// The one rule of the business day (see the header).
WorkDay workDayOf(const QDateTime& moment, const QTime& workStart, const QTime& workEnd)
{
    const QTime ws = toSecond(workStart);
    const QTime we = toSecond(workEnd);
    const bool withinOneDay = we > ws;
    QDate date = moment.date();
    if (!withinOneDay && toSecond(moment.time()) < ws) date = date.addDays(-1);
    return {date, QDateTime(date, ws), QDateTime(withinOneDay ? date : date.addDays(1), we)};
}

struct WorkTimes {
    QTime start;
    QTime end;
};

// WorkStart and WorkEnd on a connection; the values last read when reading fails.
WorkTimes workTimes(db::Database* conn, bool remember)
{
    QString start;
    QString end;
    try {
        db::Database& c = conn ? *conn : db::AdoConn();
        start = GetSystemSetup(c, QStringLiteral("WorkTime"), QStringLiteral("WorkStart"), kDefaultStart);
        end = GetSystemSetup(c, QStringLiteral("WorkTime"), QStringLiteral("WorkEnd"), kDefaultEnd);
        if (remember) {
            WorkDayStart = start;
            WorkDayEnd = end;
        }
    } catch (const std::exception& e) {
        start = WorkDayStart;
        end = WorkDayEnd;
        const QString text = QStringLiteral("读取营业日起止时间时出错，沿用上次读到的时间：") + QString::fromUtf8(e.what());
        // On the connection asked for: a thread's own never touches the shared one.
        if (conn)
            WriteErrorLog(*conn, text);
        else
            WriteErrorLog(text);
    }
    return {timeOrDefault(start, kDefaultStart), timeOrDefault(end, kDefaultEnd)};
}

QString serverTimeOn(db::Database& conn)
{
    if (isAdoConn(conn)) return GetServerTime();
    try {
        const QString t = conn.scalar(QStringLiteral("SELECT GETDATE() AS Now")).toString().left(19);
        if (wsclock::parse(t).isValid()) return t;
    } catch (const db::DbError& e) {
        // The workstation's clock keeps the server's offset.
        WriteErrorLog(conn, QStringLiteral("读取服务器时间时出错，改用本机时间：") + e.reason());
    }
    return wsclock::nowText();
}

} // namespace

QString GetWorkDate(const QDateTime& moment)
{
    const bool shared = db::hasAdoConn();
    const WorkTimes t = workTimes(shared ? &db::AdoConn() : nullptr, shared);
    return workDayOf(moment, t.start, t.end).date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString GetWorkDate(const QString& moment)
{
    const QDateTime m = wsclock::parse(moment.trimmed());
    return m.isValid() ? GetWorkDate(m) : QString();
}

QString GetWorkDate(db::Database& conn, const QString& moment)
{
    const QDateTime m = wsclock::parse(moment.trimmed());
    if (!m.isValid()) return {};
    const QTime ws = timeOrDefault(GetSystemSetup(conn, QStringLiteral("WorkTime"), QStringLiteral("WorkStart"), kDefaultStart),
                                   kDefaultStart);
    const QTime we = timeOrDefault(GetSystemSetup(conn, QStringLiteral("WorkTime"), QStringLiteral("WorkEnd"), kDefaultEnd),
                                   kDefaultEnd);
    return workDayOf(m, ws, we).date.toString(QStringLiteral("yyyy-MM-dd"));
}

void GetWorkTimeRangeAt(const QDateTime& moment, QString& start, QString& end)
{
    db::Database& conn = db::AdoConn();
    const QTime ws = timeOrDefault(GetSystemSetup(conn, QStringLiteral("WorkTime"), QStringLiteral("WorkStart"), kDefaultStart),
                                   kDefaultStart);
    const QTime we = timeOrDefault(GetSystemSetup(conn, QStringLiteral("WorkTime"), QStringLiteral("WorkEnd"), kDefaultEnd),
                                   kDefaultEnd);
    const WorkDay day = workDayOf(moment, ws, we);
    start = wsclock::format(day.start);
    end = wsclock::format(day.end);
}

void GetWorkTimeRange(QString& start, QString& end)
{
    db::AdoConn(); // no connection: the caller hears of it before the clock is asked
    const QDateTime now = wsclock::parse(GetServerTime());
    GetWorkTimeRangeAt(now.isValid() ? now : wsclock::now(), start, end);
}

QString GetNewBillCode()
{
    return GetNewBillCode(db::AdoConn());
}

QString GetNewBillCode(db::Database& conn)
{
    return GetNewBillCode(conn, 0);
}

QString GetNewBillCode(db::Database& conn, qint64 ownBillId)
{
    const bool shared = isAdoConn(conn);
    const QString mode = GetSystemSetup(conn, QStringLiteral("Ticket"), QStringLiteral("TickSele"), QStringLiteral("0"));
    QString first = GetSystemSetup(conn, QStringLiteral("Ticket"), QStringLiteral("TickCode"), QStringLiteral("1"));
    if (shared) {
        TickSeleMode = mode;
        TickStartCode = first;
    }
    const bool perDay = isOne(mode);
    const QDateTime now = wsclock::parse(serverTimeOn(conn));
    const WorkTimes times = workTimes(&conn, shared);
    const QString date = workDayOf(now.isValid() ? now : wsclock::now(), times.start, times.end)
                             .date.toString(QStringLiteral("yyyy-MM-dd"));
    if (first.size() <= 2) first = QStringLiteral("000001");
    if (shared) TickStartCode = first;
    const bool neverReuse = isOne(GetSystemSetup(conn, QStringLiteral("收银"), QStringLiteral("结帐单流水号模式"), QStringLiteral("0"),
                                              QStringLiteral("为1时流水号只使用一次，撤消单据后不再恢复")));
    db::Transaction unit(conn);
    // Touching the numbering setting locks its row until the unit (or the
    // caller's transaction) ends; a second workstation waits here and then
    // reads what the first one wrote. The row exists from the first start-up
    // (LoadSystemSet), so two transactions never lock two different new rows.
    conn.exec(QStringLiteral("UPDATE System_Setup SET Item_Value = Item_Value WHERE Main_Item = ? AND Sub_Item = ?"),
              {QStringLiteral("Ticket"), QStringLiteral("TickSele")});
    const QString saved = GetSystemSetup(conn, QStringLiteral("BillCode"), QStringLiteral("BillCode"), QString()).trimmed();
    const QString savedDate = GetSystemSetup(conn, QStringLiteral("BillCode"), QStringLiteral("BillDate"), QString()).trimmed();

    // The caller's own bill, written but without its code yet, is not the last one.
    QString sql = QStringLiteral("SELECT BillCode FROM Bills WHERE BillID <> ?");
    QVariantList params{ownBillId};
    if (perDay) {
        sql += QStringLiteral(" AND BillDate = ?");
        params << date;
    }
    sql += QStringLiteral(" ORDER BY BillID DESC LIMIT 1");
    const QVariant last = conn.scalar(sql, params);
    QString base = last.isNull() ? QString() : last.toString().trimmed();

    if (neverReuse) {
        if (!perDay) {
            if (!saved.isEmpty()) base = saved;
        } else if (!saved.isEmpty() && !savedDate.isEmpty()) {
            const QDate d = QDate::fromString(savedDate.left(10), QStringLiteral("yyyy-MM-dd"));
            if (d.isValid() && d.toString(QStringLiteral("yyyy-MM-dd")) == date) base = saved;
        }
    }

    const auto next = [](const QString& code) {
        const QString n = NextNumCode(code);
        return n.isEmpty() ? NextCode(code) : n;
    };
    QString code = base.isEmpty() ? first : next(base);
    if (ownBillId > 0) {
        // Bills written before their codes are taken get their BillIDs in
        // another order than their codes: the newest bill by BillID may have
        // had its code before another bill. A code a bill holds (of this
        // business day, numbered per day) is never given again.
        QString held = QStringLiteral("SELECT 1 FROM Bills WHERE BillCode = ? AND BillID <> ?");
        if (perDay) held += QStringLiteral(" AND BillDate = ?");
        held += QStringLiteral(" LIMIT 1");
        for (;;) {
            QVariantList p{code, ownBillId};
            if (perDay) p << date;
            if (conn.query(held, p).isEmpty()) break;
            const QString after = next(code);
            if (after == code) break; // a code that does not count on ("ABZ") stays as the rule gives it
            code = after;
        }
    }

    SaveSystemSetup(conn, QStringLiteral("BillCode"), QStringLiteral("BillCode"), code);
    SaveSystemSetup(conn, QStringLiteral("BillCode"), QStringLiteral("BillDate"), date);
    unit.commit();
    return code;
}
