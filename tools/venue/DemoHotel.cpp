/*
 * Writes a small hotel into the HM_ tables and drives its business date from there. The two tables
 * named in hasHotel decide whether there is a hotel at all. HM_SystemDate is the state the day-end
 * functions share: its earliest SystemDate is the business date, and a LockTime in it means the
 * day end is running. Each refusal function only reads and returns a reason; the function that
 * writes does not repeat those checks, so callers ask for the refusal first.
 */
#include "DemoHotel.h"

#include "platform/db/Database.h"
#include "platform/money/Money.h"

namespace venue {

namespace {

QVariant money(const char* text) { return QVariant::fromValue(Money::parse(QString::fromLatin1(text))); }

QString dateTime(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); }

bool hasHotel(db::Database& db)
{
    return db.tableExists(QStringLiteral("HM_Users")) && db.tableExists(QStringLiteral("HM_SystemDate"));
}

const QString NoHotel = QStringLiteral("the database holds no hotel system (create the venue with --with hotel)");

// The business date: the earliest date the hotel holds; invalid when none.
QDate businessDate(db::Database& db)
{
    // MIN over an empty table yields NULL, which becomes an empty text and so an invalid date.
    // Otherwise the first ten characters drop the time: "2024-05-31 00:00:00" is read as
    // 2024-05-31.
    const QString d = db.scalar(QStringLiteral("SELECT MIN(SystemDate) FROM HM_SystemDate")).toString();
    return QDate::fromString(d.left(10), QStringLiteral("yyyy-MM-dd"));
}

bool locked(db::Database& db)
{
    // One row with a LockTime is enough to count as locked, whichever date it carries.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM HM_SystemDate WHERE LockTime IS NOT NULL")).toInt() > 0;
}

} // namespace

QString demoHotelRefusal(db::Database& db)
{
    if (!hasHotel(db)) return NoHotel;
    // The accounts have fixed numbers, so a single existing account is reason enough to refuse.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM HM_Accounts")).toInt() > 0)
        return QStringLiteral("the hotel holds guest accounts already");
    return {};
}

void addDemoHotel(db::Database& db)
{
    db::Transaction t(db);
    for (const char* room : {"8201", "8202", "8203", "8205", "8206"})
        db.exec(QStringLiteral("INSERT INTO HM_Houses (HouseCode) VALUES (?)"), {QString::fromLatin1(room)});
    const QString account = QStringLiteral(
        "INSERT INTO HM_Accounts (AcID, AcType, HouseCode, Status, ParentID, GuestName, Balance, CreditMoney) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    db.exec(account, {DemoHotelGuest, 1, QStringLiteral("8201"), QStringLiteral("N"), 0, QStringLiteral("刘建国"),
                      money("-250.5"), money("2000")});
    db.exec(account, {DemoHotelNameless, 1, QStringLiteral("8202"), QStringLiteral("N"), 0, QStringLiteral(""),
                      money("0"), money("1000")});
    db.exec(account, {DemoHotelCheckedOut, 1, QStringLiteral("8205"), QStringLiteral("O"), 0, QStringLiteral("赵强"),
                      money("0"), money("1000")});
    db.exec(account, {DemoHotelGroup, 2, QStringLiteral(""), QStringLiteral("N"), 0, QStringLiteral("华美旅行团"),
                      money("-1200"), money("10000")});
    // ParentID ties this guest to the group's account entered just before; the other accounts have
    // 0 there.
    db.exec(account, {DemoHotelGroupGuest, 1, QStringLiteral("8203"), QStringLiteral("N"), DemoHotelGroup,
                      QStringLiteral("王芳"), money("0"), money("0")});
    db.exec(QStringLiteral("INSERT INTO HM_DCItem (DCCode, DCType) VALUES ('QVRGZ', 0)"));
    db.exec(QStringLiteral("INSERT INTO HM_SystemDate_Set (EndDayTime, NextDay, LimitMinute) VALUES ('06:00:00', 1, 30)"));
    // The day comes from the database server's clock, not from that of the machine running the
    // tool.
    const QString today = db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(10);
    db.exec(QStringLiteral("INSERT INTO HM_SystemDate (SystemDate, EndOptUser, EndOptTime) VALUES (?, 'sys', GETDATE())"),
            {today + QStringLiteral(" 00:00:00")});
    t.commit();
}

QString hotelDayEndRefusal(db::Database& db, HotelDayEndStep step)
{
    // This test comes first because the checks below query HM_SystemDate, which must exist by
    // then.
    if (!hasHotel(db)) return NoHotel;
    if (!businessDate(db).isValid()) return QStringLiteral("the hotel has no business date yet (set one with --hotel-date)");
    const bool isLocked = locked(db);
    if (step == HotelDayEndStep::Lock && isLocked) return QStringLiteral("the hotel's day end is running already");
    // MoveOn and Unlock both need the lock, but neither requires the other: a locked day end may
    // be unlocked without moving on, and each further MoveOn under the same lock adds another day.
    if (step != HotelDayEndStep::Lock && !isLocked)
        return QStringLiteral("the hotel's day end has not begun (lock it first)");
    return {};
}

QString hotelDayEnd(db::Database& db, HotelDayEndStep step)
{
    db::Transaction t(db);
    // Lock and Unlock return this date unchanged; only MoveOn replaces it.
    const QDate date = businessDate(db);
    QDate after = date;
    // The business date is the earliest dated row: the day end works on that one.
    const QString current = QStringLiteral("SystemDate = (SELECT MIN(SystemDate) FROM HM_SystemDate)");
    switch (step) {
    case HotelDayEndStep::Lock:
        db.exec(QStringLiteral("UPDATE HM_SystemDate SET LockTime = GETDATE() WHERE ") + current);
        break;
    case HotelDayEndStep::MoveOn:
        // With 2024-05-31 as the business date, "2024-06-01 00:00:00" is stored and "2024-06-01"
        // returned. LockTime is left alone, so the hotel stays locked until Unlock.
        after = date.addDays(1);
        db.exec(QStringLiteral("UPDATE HM_SystemDate SET SystemDate = ?, EndOptUser = 'sys', EndOptTime = GETDATE() "
                               "WHERE ")
                    + current,
                {dateTime(after)});
        break;
    case HotelDayEndStep::Unlock:
        // There is no WHERE because locked() looks at every row; a lock left on any of them would
        // keep the day end running.
        db.exec(QStringLiteral("UPDATE HM_SystemDate SET LockTime = NULL"));
        break;
    }
    t.commit();
    return after.toString(QStringLiteral("yyyy-MM-dd"));
}

QString hotelDateRefusal(db::Database& db)
{
    if (!hasHotel(db)) return NoHotel;
    if (locked(db)) return QStringLiteral("the hotel's day end is running (unlock it first)");
    return {};
}

void setHotelBusinessDate(db::Database& db, const QDate& date)
{
    db::Transaction t(db);
    // Old rows must go first, since the earliest date wins: with 2024-05-01 left in the table,
    // setting 2024-05-10 would change nothing.
    db.exec(QStringLiteral("DELETE FROM HM_SystemDate"));
    db.exec(QStringLiteral("INSERT INTO HM_SystemDate (SystemDate, EndOptUser, EndOptTime) VALUES (?, 'sys', GETDATE())"),
            {dateTime(date)});
    t.commit();
}

} // namespace venue
