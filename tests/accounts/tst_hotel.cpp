// The hotel link: the one-line guest text, the account and day-end checks at
// their boundaries, the lines posted into the hotel's account bills, and the
// hotel system's stand-in playing its day end (as a library and through
// cashier-venue).
#include "ScriptedBoxes.h"
#include "tst_hotel_venue.h"

#include "accounts/HotelCharge.h"
#include "accounts/HotelGuests.h"
#include "accounts/HotelPosting.h"
#include "core/ServerTime.h"
#include "platform/clock/WorkstationClock.h"

#include <QProcess>
#include <QtTest>

namespace {

// The refusal tests compare these texts with the box character for character, so a changed
// full-width mark fails them as surely as a changed word. NotEnded is for a boundary that has
// passed, Running for a day end under lock; the two must stay distinct, because both appear under
// the same title.
const QString NotEnded = QStringLiteral("酒店客房系统当日还没有日结，请日结之后再操作！");
const QString Running = QStringLiteral("酒店客房系统日结进行中，请稍后再操作！");
const QString DayEndTitle = QStringLiteral("日结检查");
const QString AccountTitle = QStringLiteral("检查客单");

// The statements run in list order on the venue's own connection, so a later one can build on an
// earlier one, and an empty list leaves the demo data as it is.
void runAll(db::Database& db, const QStringList& statements)
{
    for (const QString& s : statements) db.exec(s);
}

} // namespace

// A slot with a matching _data function runs once per row, and the rows repeat the cases for each
// engine. The test bodies build their own TestDb and venue, so a row may delete or rewrite hotel
// tables without affecting the next one. The tests climb from single readings (text, boundary,
// date) through the two checks to posting, and end with a whole day end that relies on all of
// these.
class TestHotel : public QObject {
    Q_OBJECT
private slots:
    void guestText_data();
    void guestText();
    void dayEndTime_data();
    void dayEndTime();
    void businessDateCreatedWhenMissing_data() { ENGINE_DATA(); }
    void businessDateCreatedWhenMissing();
    void dayEndCheckAtTheBoundary_data();
    void dayEndCheckAtTheBoundary();
    void accountCheck_data();
    void accountCheck();
    void postedLines_data();
    void postedLines();
    void standInDayEnd_data() { ENGINE_DATA(); }
    void standInDayEnd();
    void standInCommandLine_data() { ENGINE_DATA(); }
    void standInCommandLine();
};

void TestHotel::guestText_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("account");
    QTest::addColumn<QString>("text");
    for (const QString& e : TestDb::engines()) {
        // The expected text is room, name, then balance and credit limit. Here -250.5 is the
        // balance and 2000 the limit, both from the demo account 1001.
        TestDb::newRow(e, "guest with name") << QStringList{} << venue::DemoHotelGuest
                                             << QStringLiteral("8201 刘建国 --> 结余/信用额：-250.5/2000");
        TestDb::newRow(e, "empty name") << QStringList{} << venue::DemoHotelNameless
                                        << QStringLiteral("8202 无名称 --> 结余/信用额：0/1000");
        // A null name reads like an empty one, while a null room or balance leaves its place
        // blank. The text therefore starts with the space that follows the room, and only the
        // limit of 1000 remains after the slash.
        TestDb::newRow(e, "null name, balance and room")
            << QStringList{"UPDATE HM_Accounts SET GuestName = NULL, Balance = NULL, HouseCode = NULL WHERE AcID = 1002"}
            << venue::DemoHotelNameless << QStringLiteral(" 无名称 --> 结余/信用额：/1000");
        // The balance is written with four decimals on purpose: 12.3400 must come out as 12.34,
        // whatever scale the engine hands back.
        TestDb::newRow(e, "fractions without trailing zeros")
            << QStringList{"UPDATE HM_Accounts SET Balance = 12.3400, CreditMoney = 0.05 WHERE AcID = 1001"}
            << venue::DemoHotelGuest << QStringLiteral("8201 刘建国 --> 结余/信用额：12.34/0.05");
        TestDb::newRow(e, "checked out still described") << QStringList{} << venue::DemoHotelCheckedOut
                                                         << QStringLiteral("8205 赵强 --> 结余/信用额：0/1000");
        // An account that cannot be described yields an empty text and no error. Account 1010
        // exists but has AcType 2, so it ends like the unknown number 4040.
        TestDb::newRow(e, "group account is not of type 1") << QStringList{} << venue::DemoHotelGroup << QString();
        TestDb::newRow(e, "no such account") << QStringList{} << 4040 << QString();
    }
}

void TestHotel::guestText()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, setup);
    QFETCH(int, account);
    QFETCH(QString, text);
    TestDb t(engine);
    HotelVenue v(t);
    runAll(v.db(), setup);
    QCOMPARE(HMSGuestText(v.db(), account), text);
}

// The boundary with and without the grace, from the hotel's setting and its
// earliest business date; an empty setting is created with its defaults.
void TestHotel::dayEndTime_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("withGrace");
    QTest::addColumn<QString>("without");
    QTest::addColumn<QStringList>("settingAfter");
    const QString day = QStringLiteral("UPDATE HM_SystemDate SET SystemDate = '2026-03-14 00:00:00'");
    // The placeholders take SQL literals, not values: a time must bring its own single quotes, and
    // NULL goes in bare so that it reaches the column as a real null.
    const QString set = QStringLiteral("UPDATE HM_SystemDate_Set SET EndDayTime = %1, NextDay = %2, LimitMinute = %3");
    for (const QString& e : TestDb::engines()) {
        // With the defaults 06:00:00, next day and 30 minutes, business date 14 March ends on 15
        // March at 06:00, or 06:30 with the grace. The last column shows the row that the reading
        // itself has written.
        TestDb::newRow(e, "no setting: defaults created")
            << QStringList{day, "DELETE FROM HM_SystemDate_Set"} << "2026-03-15 06:30:00" << "2026-03-15 06:00:00"
            << QStringList{"06:00:00|1|30"};
        // NextDay 0 keeps the end on the business date itself, and a null LimitMinute counts as no
        // grace, so both results are 22:00 on the 14th. The null stays null in the table.
        TestDb::newRow(e, "same day, no grace")
            << QStringList{day, set.arg("'22:00:00'", "0", "NULL")} << "2026-03-14 22:00:00" << "2026-03-14 22:00:00"
            << QStringList{"22:00:00|0|null"};
        // The grace is added to the full date and time, not to the time alone: 23:45 on the 14th
        // plus 30 minutes is 00:15 on the 15th, although NextDay is 0.
        TestDb::newRow(e, "grace over midnight")
            << QStringList{day, set.arg("'23:45:00'", "0", "30")} << "2026-03-15 00:15:00" << "2026-03-14 23:45:00"
            << QStringList{"23:45:00|0|30"};
        // The result is padded to 06:05:00 while the stored text stays 6:05:00. The padding
        // matters wherever such times are compared as text, since "6" sorts after "1".
        TestDb::newRow(e, "time without leading zero")
            << QStringList{day, set.arg("'6:05:00'", "1", "0")} << "2026-03-15 06:05:00" << "2026-03-15 06:05:00"
            << QStringList{"6:05:00|1|0"};
        // The hotel has no end time: the day ends at midnight.
        TestDb::newRow(e, "no end time")
            << QStringList{day, set.arg("NULL", "1", "30")} << "2026-03-15 00:30:00" << "2026-03-15 00:00:00"
            << QStringList{"null|1|30"};
        // The dates are the 14th, the 13th and a null. The null is passed over and the 13th wins,
        // so the end falls on the 14th at 06:00. The setup does not touch the setting, so the
        // venue's own row is expected back.
        TestDb::newRow(e, "earliest of two dates")
            << QStringList{day, "INSERT INTO HM_SystemDate (SystemDate) VALUES ('2026-03-13 00:00:00'), (NULL)"}
            << "2026-03-14 06:30:00" << "2026-03-14 06:00:00" << QStringList{"06:00:00|1|30"};
    }
}

void TestHotel::dayEndTime()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, setup);
    QFETCH(QString, withGrace);
    QFETCH(QString, without);
    QFETCH(QStringList, settingAfter);
    TestDb t(engine);
    HotelVenue v(t);
    runAll(v.db(), setup);
    // Both calls run on the same database. In the row without a setting the first call has to
    // create it and the second must find it; the single row expected afterwards shows that no
    // second one was added.
    QCOMPARE(HMSDayEndTime(v.db(), true), withGrace);
    QCOMPARE(HMSDayEndTime(v.db(), false), without);
    QCOMPARE(v.rows("SELECT EndDayTime, NextDay, LimitMinute FROM HM_SystemDate_Set"), settingAfter);
}

// Without a dated row the hotel's business date is the server's, recorded
// by "sys" at the server's time; later readings take that row.
void TestHotel::businessDateCreatedWhenMissing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    HotelVenue v(t);
    v.db().exec("DELETE FROM HM_SystemDate");
    // The undated row stays in the table to show that the date is looked for in dated rows, not
    // merely in an existing row.
    v.db().exec("INSERT INTO HM_SystemDate (SystemDate, LockTime) VALUES (NULL, NULL)");
    const QString before = QueryServerTime();
    const QString date = HMSSystemDate(v.db());
    const QString after = QueryServerTime();
    // The server's time is read before and after the call, and either day is accepted, so a
    // midnight between the readings does not fail the test.
    QVERIFY(date == before.left(10) || date == after.left(10));
    const db::RecordSet rows =
        v.db().query("SELECT SystemDate, EndOptUser, EndOptTime FROM HM_SystemDate WHERE SystemDate IS NOT NULL");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().text("SystemDate").left(10), date);
    QCOMPARE(rows.first().text("EndOptUser"), QStringLiteral("sys"));
    // These are text comparisons. They order correctly because the time is written from year down
    // to second in fixed widths.
    QVERIFY(rows.first().text("EndOptTime") >= before && rows.first().text("EndOptTime") <= after);
    QCOMPARE(HMSSystemDate(v.db()), date);
    // Two rows are the undated one from the setup and the one created by the first reading. A
    // third would mean that the second reading had recorded the date again.
    QCOMPARE(v.rows("SELECT COUNT(*) FROM HM_SystemDate"), QStringList{"2"});
}

// The boundary (grace included) placed `offset` seconds from the server's
// present second: on it the charge passes, one second past it is refused;
// a running day end refuses even before the boundary.
void TestHotel::dayEndCheckAtTheBoundary_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("nextDay");
    // A QVariant lets a row bind a real SQL NULL for the grace, which an int could not express.
    QTest::addColumn<QVariant>("graceMinutes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("refusal");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "next day, 30 minutes: at the boundary") << true << QVariant(30) << 0 << false << QString();
        TestDb::newRow(e, "next day, 30 minutes: a second past") << true << QVariant(30) << -1 << false << NotEnded;
        TestDb::newRow(e, "same day, no grace: at the boundary") << false << QVariant() << 0 << false << QString();
        TestDb::newRow(e, "same day, no grace: a second past") << false << QVariant() << -1 << false << NotEnded;
        // The boundary lies an hour ahead, so the lock is the only thing that can refuse here, and
        // the text must be Running instead of NotEnded.
        TestDb::newRow(e, "locked long before the boundary") << true << QVariant(30) << 3600 << true << Running;
    }
}

void TestHotel::dayEndCheckAtTheBoundary()
{
    QFETCH(QString, engine);
    QFETCH(bool, nextDay);
    QFETCH(QVariant, graceMinutes);
    QFETCH(int, offset);
    QFETCH(bool, locked);
    QFETCH(QString, refusal);
    TestDb t(engine);
    HotelVenue v(t);
    ScriptedBoxes boxes;
    // The check reads the pinned moment the boundary is laid out from.
    const QString now = QueryServerTime();
    // The grace is taken off first because the check adds it again. With 30 minutes, offset -1 and
    // a present time of 12:00:00, the stored end is 11:29:59 and the end with grace 11:59:59, one
    // second past. A null grace converts to 0.
    const QDateTime boundary = wsclock::parse(now).addSecs(offset - graceMinutes.toInt() * 60);
    v.db().exec("DELETE FROM HM_SystemDate_Set");
    v.db().exec("INSERT INTO HM_SystemDate_Set (EndDayTime, NextDay, LimitMinute) VALUES (?, ?, ?)",
                {boundary.time().toString("hh:mm:ss"), nextDay ? 1 : 0, graceMinutes});
    // The business date is derived from the boundary's date, not from today, because subtracting
    // the grace shortly after midnight lands on the day before. With NextDay it is one day
    // earlier, so that date plus one day plus end time gives the boundary again. An unlocked row
    // binds a null LockTime.
    v.db().exec("UPDATE HM_SystemDate SET SystemDate = ?, LockTime = ?",
                {boundary.date().addDays(nextDay ? -1 : 0).toString("yyyy-MM-dd 00:00:00"),
                 locked ? QVariant(now) : QVariant()});
    // The answer has to be queued before the check, because the box is raised and answered inside
    // that call.
    if (!refusal.isEmpty()) boxes.answer(box::vbOK);
    const bool passed = HMSCheckDayEnd(v.db());
    QCOMPARE(passed, refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.texts(), QStringList{refusal});
        QCOMPARE(boxes.last().title, DayEndTitle);
        QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    }
    VERIFY_BOXES(boxes);
}

// The account check: the account of any type must exist and be in normal
// stay (a missing status passes), then the day must be open.
void TestHotel::accountCheck_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("account");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("title");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "in normal stay") << venue::DemoHotelGuest << QString() << QString() << QString();
        // Account 1010 has AcType 2. HMSGuestText describes nothing for it, yet the check accepts
        // it, so an empty guest text must not be taken to mean that an account cannot be charged.
        TestDb::newRow(e, "group account, any type") << venue::DemoHotelGroup << QString() << QString() << QString();
        TestDb::newRow(e, "no status") << venue::DemoHotelGuest
                                       << "UPDATE HM_Accounts SET Status = NULL WHERE AcID = 1001" << QString()
                                       << QString();
        TestDb::newRow(e, "checked out") << venue::DemoHotelCheckedOut << QString()
                                         << "该酒店客房非正常入住状态，不允许操作!" << AccountTitle;
        // The status is compared with case: 'n' is not 'N' and is refused with the same text as a
        // guest who has checked out.
        TestDb::newRow(e, "lower-case n") << venue::DemoHotelGuest
                                          << "UPDATE HM_Accounts SET Status = 'n' WHERE AcID = 1001"
                                          << "该酒店客房非正常入住状态，不允许操作!" << AccountTitle;
        TestDb::newRow(e, "unknown account") << 4040 << QString() << "未找到酒店的客单 4040，操作无效！" << AccountTitle;
        // The lock time is set to the business date's own midnight to show that any value in
        // LockTime means a running day end; how old it is does not matter.
        TestDb::newRow(e, "day end running") << venue::DemoHotelGuest
                                             << "UPDATE HM_SystemDate SET LockTime = SystemDate" << Running
                                             << DayEndTitle;
    }
}

void TestHotel::accountCheck()
{
    QFETCH(QString, engine);
    QFETCH(int, account);
    QFETCH(QString, setup);
    QFETCH(QString, refusal);
    QFETCH(QString, title);
    TestDb t(engine);
    // The passing rows need a business date that is still open. The venue starts on the server's
    // current day, as standInDayEnd confirms, so the boundary lies ahead and only the row's own
    // setup can cause a refusal.
    HotelVenue v(t);
    if (!setup.isEmpty()) v.db().exec(setup);
    ScriptedBoxes boxes;
    if (!refusal.isEmpty()) boxes.answer(box::vbOK);
    QCOMPARE(HMSCheckAccount(v.db(), account), refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.texts(), QStringList{refusal});
        QCOMPARE(boxes.last().title, title);
    }
    VERIFY_BOXES(boxes);
}

// The lines posted: a guest under a parent is charged on the parent with the
// guest as child; otherwise on the guest with no child. A reversal's negated
// amount stands beside the charge; an unknown account writes nothing.
void TestHotel::postedLines_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("account");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("amounts");
    QTest::addColumn<QStringList>("lines"); // AcID|Child_AcID|HouseCode|Deb_ShouldMoney|Deb_RecvMoney|Remark
    for (const QString& e : TestDb::engines()) {
        // The guest's ParentID is 0, which counts as no parent: the line goes on 1001 itself and
        // the child column is null, not 0.
        TestDb::newRow(e, "own account") << venue::DemoHotelGuest << QString() << QStringList{"120"}
                                         << QStringList{"1001|null|8201|120|120|帐单:1"};
        // Account 1011 belongs to 1010, so 1010 is charged and 1011 becomes the child. The room is
        // still the guest's 8203; the group account has none of its own.
        TestDb::newRow(e, "under a parent") << venue::DemoHotelGroupGuest << QString() << QStringList{"88.5"}
                                            << QStringList{"1010|1011|8203|88.5|88.5|帐单:1"};
        // A null parent is treated like 0. The null room is written as an empty text, which is why
        // nothing stands between the two bars where a null column would print "null".
        TestDb::newRow(e, "parent null, no room")
            << venue::DemoHotelNameless << "UPDATE HM_Accounts SET ParentID = NULL, HouseCode = NULL WHERE AcID = 1002"
            << QStringList{"60"} << QStringList{"1002|null||60|60|帐单:1"};
        TestDb::newRow(e, "charge and its reversal")
            << venue::DemoHotelGroupGuest << QString() << QStringList{"120", "-120"}
            << QStringList{"1010|1011|8203|120|120|帐单:1", "1010|1011|8203|-120|-120|帐单:2"};
        TestDb::newRow(e, "unknown account") << 4040 << QString() << QStringList{"120"} << QStringList{};
    }
}

void TestHotel::postedLines()
{
    QFETCH(QString, engine);
    QFETCH(int, account);
    QFETCH(QString, setup);
    QFETCH(QStringList, amounts);
    QFETCH(QStringList, lines);
    TestDb t(engine);
    HotelVenue v(t);
    if (!setup.isEmpty()) v.db().exec(setup);
    // The business date is the 14th while the posting time below is early on the 15th. This keeps
    // the two apart: SysDate must follow the hotel's date and ModiTime the time passed in.
    v.db().exec("UPDATE HM_SystemDate SET SystemDate = '2026-03-14 00:00:00'");
    const QString at = QStringLiteral("2026-03-15 01:02:03");
    QList<qint64> ids;
    // The remark is numbered from 1 by position, so a charge and its reversal can be told apart in
    // the expected lines.
    for (int i = 0; i < amounts.size(); ++i)
        ids << HMSPostCharge(v.db(), account, "QVRGZ", Money::parse(amounts.at(i)), at, QStringLiteral("帐单:%1").arg(i + 1));
    QCOMPARE(v.rows("SELECT AcID, Child_AcID, HouseCode, Deb_ShouldMoney, Deb_RecvMoney, Remark FROM HM_AC_Bills "
                    "ORDER BY ID"),
             lines);
    // For an unknown account the result is 0 and the table stays empty. Real lines return their
    // ID, so callers can read 0 as "nothing posted".
    if (lines.isEmpty()) {
        QCOMPARE(ids, QList<qint64>{0});
        return;
    }
    // Each result is the new line's own ID; the fixed columns as the hotel expects them.
    QCOMPARE(v.rows("SELECT ID FROM HM_AC_Bills ORDER BY ID"),
             [&] { QStringList s; for (qint64 id : ids) s << QString::number(id); return s; }());
    // DISTINCT folds the lines into one row only if these columns agree in all of them, so this
    // one comparison also covers the charge with its reversal. BillCode is expected empty, not
    // null.
    QCOMPARE(v.rows("SELECT DISTINCT DCCode, DCType, ItemNum, OrderType, SysDate, BillCode, UserCode, ModiTime, "
                    "Modi_ClassNo FROM HM_AC_Bills"),
             QStringList{"QVRGZ|0|1|99|2026-03-14 00:00:00||SYS|2026-03-15 01:02:03|0"});
}

// The stand-in's day end: locked, the charge waits; the date moves on only
// under the lock; unlocked, the charge passes again. A business date long
// past leaves the day end overdue.
void TestHotel::standInDayEnd()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    HotelVenue v(t);
    ScriptedBoxes boxes;
    using Step = venue::HotelDayEndStep;
    // The demo hotel is already in this venue, so adding it a second time must be refused with a
    // reason.
    QCOMPARE(venue::demoHotelRefusal(v.db()), QStringLiteral("the hotel holds guest accounts already"));
    QCOMPARE(HMSSystemDate(v.db()), QueryServerTime().left(10));
    QVERIFY(HMSCheckAccount(v.db(), venue::DemoHotelGuest));
    // A refusal function only answers whether a step may be taken; hotelDayEnd takes it. Without a
    // lock, neither moving on nor unlocking is allowed.
    QVERIFY(!venue::hotelDayEndRefusal(v.db(), Step::MoveOn).isEmpty());
    QVERIFY(!venue::hotelDayEndRefusal(v.db(), Step::Unlock).isEmpty());

    const QString today = HMSSystemDate(v.db());
    QCOMPARE(venue::hotelDayEndRefusal(v.db(), Step::Lock), QString());
    // Locking returns the business date unchanged. From here until the unlock, a second lock and a
    // directly set date are both refused.
    QCOMPARE(venue::hotelDayEnd(v.db(), Step::Lock), today);
    QVERIFY(!venue::hotelDayEndRefusal(v.db(), Step::Lock).isEmpty());
    QVERIFY(!venue::hotelDateRefusal(v.db()).isEmpty());
    boxes.answer(box::vbOK);
    QVERIFY(!HMSCheckAccount(v.db(), venue::DemoHotelGuest));
    QCOMPARE(boxes.texts(), QStringList{Running});

    const QString tomorrow = QDate::fromString(today, "yyyy-MM-dd").addDays(1).toString("yyyy-MM-dd");
    QCOMPARE(venue::hotelDayEndRefusal(v.db(), Step::MoveOn), QString());
    // Moving on adds one day and keeps the lock; the returned date must agree with what
    // HMSSystemDate then reads.
    QCOMPARE(venue::hotelDayEnd(v.db(), Step::MoveOn), tomorrow);
    QCOMPARE(HMSSystemDate(v.db()), tomorrow);
    QCOMPARE(venue::hotelDayEnd(v.db(), Step::Unlock), tomorrow);
    QCOMPARE(v.rows("SELECT COUNT(*) FROM HM_SystemDate WHERE LockTime IS NOT NULL"), QStringList{"0"});
    // The date is now tomorrow, so its boundary lies further ahead than before and the charge
    // passes as soon as the lock is gone.
    QVERIFY(HMSCheckAccount(v.db(), venue::DemoHotelGuest));

    QCOMPARE(venue::hotelDateRefusal(v.db()), QString());
    // Two days back is the least that is overdue at any hour. With the end at 06:00 next day plus
    // 30 minutes, yesterday's date would still be open until 06:30 today, and the test would
    // depend on when it runs.
    venue::setHotelBusinessDate(v.db(), wsclock::now().date().addDays(-2));
    boxes.answer(box::vbOK);
    QVERIFY(!HMSCheckAccount(v.db(), venue::DemoHotelGroupGuest));
    QCOMPARE(boxes.last().text, NotEnded);
    VERIFY_BOXES(boxes);
}

// cashier-venue: the demo venue with the hotel, then its day end step by step.
void TestHotel::standInCommandLine()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    // The tool runs as a separate process, so it has to be told which database this test has open,
    // in the form its engine needs.
    const QStringList target = t.db().engine() == db::Engine::Sqlite ? QStringList{"--sqlite", t.info().database}
                                                                     : QStringList{"--pg", t.info().toConninfo()};
    QString out, err;
    // The exit code is returned, or -1 when the tool does not finish within a minute or crashes.
    // The output goes into the shared out and err, so they must be read before the next run
    // overwrites them.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(CASHIER_VENUE_BIN), target + args);
        if (!p.waitForFinished(60000)) return -1;
        out = QString::fromUtf8(p.readAllStandardOutput());
        err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    // No hotel yet.
    QVERIFY2(run({"--demo"}) == 0, qPrintable(err));
    QVERIFY(run({"--hotel-day-end", "lock"}) != 0);
    QVERIFY2(err.contains("no hotel"), qPrintable(err));

    // The hotel venue gets a database of its own, because the first one already holds a demo venue
    // without a hotel.
    TestDb hotel(engine);
    const QStringList second = hotel.db().engine() == db::Engine::Sqlite
                                   ? QStringList{"--sqlite", hotel.info().database}
                                   : QStringList{"--pg", hotel.info().toConninfo()};
    // This is the same as run, but on the second database. It fills the same out and err.
    auto runOn = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(CASHIER_VENUE_BIN), second + args);
        if (!p.waitForFinished(60000)) return -1;
        out = QString::fromUtf8(p.readAllStandardOutput());
        err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QVERIFY2(runOn({"--demo", "--with", "hotel"}) == 0, qPrintable(err));
    QVERIFY2(out.contains("1001"), qPrintable(out));
    db::Database& db = hotel.db();
    // Account 1003 is checked out (O), 1010 is the group without a room, and 1011 is its guest.
    // The other tests rely on these numbers and states through the venue's constants.
    QCOMPARE(TestDb::rowsOf(db, "SELECT AcID, AcType, HouseCode, Status, ParentID FROM HM_Accounts ORDER BY AcID"),
             (QStringList{"1001|1|8201|N|0", "1002|1|8202|N|0", "1003|1|8205|O|0", "1010|2||N|0", "1011|1|8203|N|1010"}));
    QCOMPARE(TestDb::rowsOf(db, "SELECT DCCode, DCType FROM HM_DCItem"), QStringList{"QVRGZ|0"});
    // The day is read back from the table, not from the clock, so a run across midnight still
    // compares with the date the tool recorded.
    const QString today = TestDb::rowsOf(db, "SELECT SystemDate FROM HM_SystemDate").first().left(10);
    const QString tomorrow = QDate::fromString(today, "yyyy-MM-dd").addDays(1).toString("yyyy-MM-dd");

    QVERIFY(runOn({"--hotel-day-end", "next"}) != 0);   // not locked
    QVERIFY2(runOn({"--hotel-day-end", "lock"}) == 0, qPrintable(err));
    QCOMPARE(TestDb::rowsOf(db, "SELECT COUNT(*) FROM HM_SystemDate WHERE LockTime IS NOT NULL"), QStringList{"1"});
    QVERIFY(runOn({"--hotel-date", "2026-01-01"}) != 0); // not while locked
    QVERIFY2(runOn({"--hotel-day-end", "next"}) == 0, qPrintable(err));
    QVERIFY2(out.contains(tomorrow), qPrintable(out));
    QVERIFY2(runOn({"--hotel-day-end", "unlock"}) == 0, qPrintable(err));
    // After the unlock one row remains, moved on by a day, with the lock cleared and "sys" as the
    // user who ended the day.
    QCOMPARE(TestDb::rowsOf(db, "SELECT SystemDate, LockTime, EndOptUser FROM HM_SystemDate"),
             QStringList{tomorrow + " 00:00:00|null|sys"});
    // The same command was refused under the lock and now succeeds. A date in the past is accepted
    // here.
    QVERIFY2(runOn({"--hotel-date", "2026-01-01"}) == 0, qPrintable(err));
    QCOMPARE(TestDb::rowsOf(db, "SELECT SystemDate FROM HM_SystemDate"), QStringList{"2026-01-01 00:00:00"});
    // Wrong use.
    QVERIFY(runOn({"--hotel-day-end", "close"}) != 0);
    QVERIFY(runOn({"--hotel-date", "2026-13-01"}) != 0);
    QVERIFY(runOn({"--hotel-date", "2026-01-01", "--demo"}) != 0);
}

QTEST_MAIN(TestHotel)
#include "tst_hotel.moc"
