/*
 * Checks how moments map to business days and how new bill codes are numbered, against real test
 * databases on each configured engine. A typical test opens a TestDb, shares it so that the
 * routines under test find their settings there, writes rows to System_Setup and Bills, then
 * compares what the routines return and store. The business day feeds the numbering: per-day codes
 * and the saved code are both dated by GetWorkDate, so tests that depend on today pin the clock or
 * move the day's turn out of reach. The last test runs two threads on separate connections to show
 * that codes stay distinct and without gaps under contention.
 */
#include "TestDb.h"
#include "TestVenue.h"
#include "core/BillCodes.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"

#include <QSet>
#include <QTest>
#include <functional>
#include <thread>

namespace {

// Updates first and inserts only when the update touched no row, so it works whether or not the
// setting already exists and doesn't add a second row for the same pair of keys.
void setSetting(db::Database& d, const QString& main, const QString& sub, const QString& value)
{
    if (d.exec("UPDATE System_Setup SET Item_Value = ? WHERE Main_Item = ? AND Sub_Item = ?", {value, main, sub}) == 0)
        d.exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES (?, ?, ?)", {main, sub, value});
}

QString setting(db::Database& d, const QString& main, const QString& sub)
{
    return d.scalar("SELECT Item_Value FROM System_Setup WHERE Main_Item = ? AND Sub_Item = ?", {main, sub}).toString();
}

// The text must match the format exactly, seconds included; otherwise Qt returns an invalid
// QDateTime.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd hh:mm:ss");
}

} // namespace

// QTest runs the private slots in the order declared here and calls a slot ending in _data first,
// to build the rows for its namesake. businessDayWithoutDatabase has no such partner and runs
// once.
class TestBillCodes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void businessDay_data();
    void businessDay();
    void businessDayNow_data() { ENGINE_DATA(); }
    void businessDayNow();
    void businessDayWithoutDatabase();
    void newBillCode_data();
    void newBillCode();
    void codesMoveOnWithoutBills_data() { ENGINE_DATA(); }
    void codesMoveOnWithoutBills();
    void codeForWrittenBill_data();
    void codeForWrittenBill();
    void twoWorkstationsAtOnce_data();
    void twoWorkstationsAtOnce();
};

void TestBillCodes::businessDay_data()
{
    QTest::addColumn<QString>("workStart");
    QTest::addColumn<QString>("workEnd");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("rangeStart");
    QTest::addColumn<QString>("rangeEnd");
    // The end lies one second before the start, so the range runs over midnight and covers 24
    // hours: 08:00:00 on one date to 07:59:59 on the next.
    const QString s = "08:00:00", e = "07:59:59";
    QTest::newRow("default: 07:59:58 is yesterday's") << s << e << at("2024-03-02 07:59:58") << "2024-03-01"
                                                      << "2024-03-01 08:00:00" << "2024-03-02 07:59:59";
    QTest::newRow("default: 07:59:59 ends yesterday's") << s << e << at("2024-03-02 07:59:59") << "2024-03-01"
                                                        << "2024-03-01 08:00:00" << "2024-03-02 07:59:59";
    QTest::newRow("default: 08:00:00 starts today's") << s << e << at("2024-03-02 08:00:00") << "2024-03-02"
                                                      << "2024-03-02 08:00:00" << "2024-03-03 07:59:59";
    QTest::newRow("default: 10:00") << s << e << at("2024-03-02 10:00:00") << "2024-03-02"
                                    << "2024-03-02 08:00:00" << "2024-03-03 07:59:59";
    QTest::newRow("default: 03:00") << s << e << at("2024-03-02 03:00:00") << "2024-03-01"
                                    << "2024-03-01 08:00:00" << "2024-03-02 07:59:59";
    QTest::newRow("default: new year's night") << s << e << at("2024-01-01 00:00:00") << "2023-12-31"
                                               << "2023-12-31 08:00:00" << "2024-01-01 07:59:59";
    // With the start before the end, the range stays inside one calendar date. Moments outside it
    // are not moved to a neighbouring day: 03:00 is before the 09:00 start and still counts as 2
    // March.
    QTest::newRow("same day: early morning") << "09:00:00" << "23:00:00" << at("2024-03-02 03:00:00") << "2024-03-02"
                                             << "2024-03-02 09:00:00" << "2024-03-02 23:00:00";
    QTest::newRow("same day: late night") << "09:00:00" << "23:00:00" << at("2024-03-02 23:30:00") << "2024-03-02"
                                          << "2024-03-02 09:00:00" << "2024-03-02 23:00:00";
    // Equal times count as a range over midnight, not an empty one, so 05:59:59 falls before the
    // turn and belongs to 1 March, whose range ends at 06:00:00 on the 2nd.
    QTest::newRow("start equals end crosses midnight") << "06:00:00" << "06:00:00" << at("2024-03-02 05:59:59")
                                                       << "2024-03-01" << "2024-03-01 06:00:00" << "2024-03-02 06:00:00";
    QTest::newRow("start that is no time counts as 08:00:00") << "abc" << e << at("2024-03-02 07:59:59") << "2024-03-01"
                                                              << "2024-03-01 08:00:00" << "2024-03-02 07:59:59";
    QTest::newRow("end that is no time counts as 07:59:59") << s << "" << at("2024-03-02 09:00:00") << "2024-03-02"
                                                            << "2024-03-02 08:00:00" << "2024-03-03 07:59:59";
}

void TestBillCodes::businessDay()
{
    QFETCH(QString, workStart);
    QFETCH(QString, workEnd);
    QFETCH(QDateTime, moment);
    QFETCH(QString, date);
    QFETCH(QString, rangeStart);
    QFETCH(QString, rangeEnd);
    TestDb t(TestDb::engines().first());
    t.share();
    TestVenue v(t.db());
    setSetting(t.db(), "WorkTime", "WorkStart", workStart);
    setSetting(t.db(), "WorkTime", "WorkEnd", workEnd);

    QCOMPARE(GetWorkDate(moment), date);
    // The overload taking text must agree with the one taking a QDateTime.
    QCOMPARE(GetWorkDate(moment.toString("yyyy-MM-dd hh:mm:ss")), date);
    QString start, end;
    GetWorkTimeRangeAt(moment, start, end);
    QCOMPARE(start, rangeStart);
    QCOMPARE(end, rangeEnd);
    // The date of a moment is the date its range starts on.
    QCOMPARE(start.left(10), date);
    // WorkDayStart holds the setting's text as it was read, not the time used in its place: in the
    // row with "abc" it is "abc", although the range starts at 08:00:00.
    QCOMPARE(WorkDayStart, workStart);
}

void TestBillCodes::businessDayNow()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    // Pinned: the range is of the routine's own reading of the clock.
    const QString now = wsclock::format(t.pinClock());
    QString start, end;
    GetWorkTimeRange(start, end);
    // These are text comparisons, which follow time order because the format runs from year down
    // to second. The range ends on a whole second, so ".999" lets a reading with a fraction in
    // that last second still pass: 07:59:59.500 sorts after 07:59:59 but before 07:59:59.999.
    QVERIFY2(start <= now && now <= end + ".999", qPrintable(start + " / " + now + " / " + end));
    QCOMPARE(start.left(10), GetWorkDate(now));
    // A missing setting is created with its default.
    QCOMPARE(setting(t.db(), "WorkTime", "WorkStart"), QStringLiteral("08:00:00"));
}

void TestBillCodes::businessDayWithoutDatabase()
{
    // Settings out of reach: the values read last decide.
    WorkDayStart = "09:00:00";
    WorkDayEnd = "08:59:59";
    // 08:30 tells the two sources apart: with a turn at 09:00 it belongs to 1 March, while the
    // default turn at 08:00 would give 2 March.
    QCOMPARE(GetWorkDate(at("2024-03-02 08:30:00")), QStringLiteral("2024-03-01"));
    QCOMPARE(GetWorkDate(at("2024-03-02 09:00:00")), QStringLiteral("2024-03-02"));
    // Text that is no moment gives an empty date, not today's.
    QCOMPARE(GetWorkDate(QStringLiteral("no moment")), QString());
}

void TestBillCodes::newBillCode_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("tickSele");
    QTest::addColumn<QString>("tickCode");
    QTest::addColumn<QString>("neverReuse");
    QTest::addColumn<QString>("saved");    // "" for none
    QTest::addColumn<int>("savedDay");     // 0 today's business date, -1 the day before
    QTest::addColumn<QStringList>("bills"); // "code@day", oldest first
    QTest::addColumn<QString>("expected");
    struct Case {
        const char* name; const char* sele; const char* first; const char* never; const char* saved; int day;
        QStringList bills; const char* expected;
    };
    // The new code is the last one plus one, with its width and letters kept: 000123 gives 000124,
    // A0099 gives A0100. With no code to follow, a first code of one or two characters gives
    // 000001, while one of three, 100, is used as it stands. When codes are never reused, the
    // saved code counts beside the last bill: saved 000124 and last bill 000123 give 000125.
    // Numbering per day ignores bills and saved codes of other days, so yesterday's 000050 does
    // not stop today from starting at 000001.
    const Case cases[] = {
        {"no bill: first code", "0", "1", "0", "", 0, {}, "000001"},
        {"first code of two characters", "0", "10", "0", "", 0, {}, "000001"},
        {"first code of three characters", "0", "100", "0", "", 0, {}, "100"},
        {"after the last bill", "0", "1", "0", "", 0, {"000122@-1", "000123@0"}, "000124"},
        {"last bill by identity, not by code", "0", "1", "0", "", 0, {"000500@-1", "000123@0"}, "000124"},
        {"code with letters", "0", "1", "0", "", 0, {"A0099@0"}, "A0100"},
        {"width grows at the end", "0", "1", "0", "", 0, {"999999@0"}, "1000000"},
        {"reuse: a removed last bill's code comes back", "0", "1", "0", "000124", 0, {"000123@0"}, "000124"},
        {"per day: first bill of the day", "1", "1", "0", "", 0, {"000050@-1"}, "000001"},
        {"per day: numeric value 1.0 counts", "1.0", "1", "0", "", 0, {"000050@-1"}, "000001"},
        {"per day: today's last bill", "1", "1", "0", "", 0, {"000007@0", "000050@-1"}, "000008"},
        {"never reuse: saved code passes a removed bill", "0", "1", "1", "000124", 0, {"000123@0"}, "000125"},
        {"never reuse: saved code of any date counts", "0", "1", "1", "000124", -1, {"000123@0"}, "000125"},
        {"never reuse: no bill left, saved code still counts", "0", "1", "1", "000124", 0, {}, "000125"},
        {"never reuse per day: yesterday's saved code ignored", "1", "1", "1", "000099", -1, {"000003@0"}, "000004"},
        {"never reuse per day: yesterday's saved code, new day", "1", "1", "1", "000099", -1, {}, "000001"},
        {"never reuse per day: today's saved code", "1", "1", "1", "000009", 0, {"000003@0"}, "000010"},
        {"never reuse per day: today's first bill removed", "1", "1", "1", "000001", 0, {}, "000002"},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name))
                << e << c.sele << c.first << c.never << c.saved << c.day << c.bills << c.expected;
}

void TestBillCodes::newBillCode()
{
    QFETCH(QString, engine);
    QFETCH(QString, tickSele);
    QFETCH(QString, tickCode);
    QFETCH(QString, neverReuse);
    QFETCH(QString, saved);
    QFETCH(int, savedDay);
    QFETCH(QStringList, bills);
    QFETCH(QString, expected);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    db::Database& d = t.db();
    // Pinned: the code dates its numbering on its own reading of the clock.
    const QDate today = QDate::fromString(GetWorkDate(t.pinClock()), "yyyy-MM-dd");
    setSetting(d, "Ticket", "TickSele", tickSele);
    setSetting(d, "Ticket", "TickCode", tickCode);
    setSetting(d, "收银", "结帐单流水号模式", neverReuse);
    // The saved code and its date are written as a pair, because with numbering per day the date
    // decides whether the code still counts.
    if (!saved.isEmpty()) {
        setSetting(d, "BillCode", "BillCode", saved);
        setSetting(d, "BillCode", "BillDate", today.addDays(savedDay).toString("yyyy-MM-dd"));
    }
    // Bills go in one by one, so their identities rise in list order and the last entry is the
    // newest bill. "000122@-1" becomes code 000122 on the day before today's business date.
    for (const QString& b : bills) {
        const QStringList parts = b.split(u'@');
        d.exec("INSERT INTO Bills (BillCode, BillDate) VALUES (?, ?)",
               {parts.at(0), today.addDays(parts.at(1).toInt()).toString("yyyy-MM-dd")});
    }

    QCOMPARE(GetNewBillCode(), expected);
    // The code handed out is saved with today's business date in every case, including those where
    // reuse is allowed and the saved code is not consulted.
    QCOMPARE(setting(d, "BillCode", "BillCode"), expected);
    QCOMPARE(setting(d, "BillCode", "BillDate"), today.toString("yyyy-MM-dd"));
    // The mode is kept as the setting's text, so "1.0" stays "1.0" even though it selects
    // numbering per day just as "1" does.
    QCOMPARE(TickSeleMode, tickSele);
    QCOMPARE(setting(d, "Ticket", "TickCode"), tickCode); // the setting keeps its value
}

void TestBillCodes::codesMoveOnWithoutBills()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    setSetting(t.db(), "收银", "结帐单流水号模式", "1");
    // No bill is ever inserted here, so the second call can reach 000002 only through the code
    // that the first call saved.
    QCOMPARE(GetNewBillCode(), QStringLiteral("000001"));
    QCOMPARE(GetNewBillCode(), QStringLiteral("000002"));
    // Reuse allowed: with no bill written the first code comes again.
    setSetting(t.db(), "收银", "结帐单流水号模式", "0");
    QCOMPARE(GetNewBillCode(), QStringLiteral("000001"));
}

// A bill written before its code is taken: the code follows the other
// bills, never its own row, and no code a bill holds comes again, whatever
// order the bills' BillIDs give.
void TestBillCodes::codeForWrittenBill_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("tickSele");
    QTest::addColumn<QStringList>("bills"); // code@day offset, in BillID order
    QTest::addColumn<QString>("expected");
    for (const QString& e : TestDb::engines()) {
        // TestDb::newRow is given the engine, so the rows stream only the remaining three columns,
        // in the order they were added.
        TestDb::newRow(e, "the first bill") << "0" << QStringList{} << "000001";
        TestDb::newRow(e, "after the newest bill") << "0" << QStringList{"000001@0", "000002@0"} << "000003";
        // The newest row holds 000002, and one past it would be 000003, which the second bill
        // already has. The expected 000004 lies past the highest code instead.
        TestDb::newRow(e, "the newest bill by BillID had its code first")
            << "0" << QStringList{"000001@0", "000003@0", "000002@0"} << "000004";
        TestDb::newRow(e, "per day: another day's codes are free")
            << "1" << QStringList{"000002@-1", "000001@0"} << "000002";
    }
}

void TestBillCodes::codeForWrittenBill()
{
    QFETCH(QString, engine);
    QFETCH(QString, tickSele);
    QFETCH(QStringList, bills);
    QFETCH(QString, expected);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    LoadSystemSet();
    db::Database& d = t.db();
    setSetting(d, "Ticket", "TickSele", tickSele);
    const QDate today = QDate::fromString(GetWorkDate(t.pinClock()), "yyyy-MM-dd");
    for (const QString& b : bills) {
        const QStringList parts = b.split(u'@');
        d.exec("INSERT INTO Bills (BillCode, BillDate) VALUES (?, ?)",
               {parts.at(0), today.addDays(parts.at(1).toInt()).toString("yyyy-MM-dd")});
    }
    db::Transaction tx(d);
    // This row gets the newest BillID but has no code yet. Its id is passed to GetNewBillCode so
    // that the row is left out when the code to follow is looked up; lastInsertId has to be read
    // before another insert on this connection.
    d.exec("INSERT INTO Bills (BillCode, BillDate) VALUES ('', ?)", {today.toString("yyyy-MM-dd")});
    QCOMPARE(GetNewBillCode(d, d.lastInsertId()), expected);
}

void TestBillCodes::twoWorkstationsAtOnce_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("how");
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + ": never reuse, codes only")) << e << "codes only";
        QTest::newRow(qPrintable(e + ": reuse allowed, bills written")) << e << "code first";
        QTest::newRow(qPrintable(e + ": reuse allowed, bills written before their codes")) << e << "code last";
    }
}

void TestBillCodes::twoWorkstationsAtOnce()
{
    QFETCH(QString, engine);
    QFETCH(QString, how);
    // Stations that write no bills need codes that are never reused: with reuse allowed and no
    // bill in the table, every call would return 000001 again.
    const bool settle = how != "codes only";
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    LoadSystemSet(); // as every workstation does at start-up
    setSetting(t.db(), "Ticket", "TickSele", settle ? "1" : "0");
    setSetting(t.db(), "收银", "结帐单流水号模式", settle ? "0" : "1");
    // Each station reads the clock on a connection of its own: the business
    // day turns half a day from now, so that all of them number one day.
    const QTime turn = wsclock::parse(GetServerTime()).time().addSecs(12 * 3600);
    // QTime wraps at midnight: at 14:20:00 the day runs from 02:20:00 to 02:19:59, and at 12:00:00
    // from 00:00:00 to 23:59:59. Either way it covers 24 hours.
    setSetting(t.db(), "WorkTime", "WorkStart", turn.toString("hh:mm:ss"));
    setSetting(t.db(), "WorkTime", "WorkEnd", turn.addSecs(-1).toString("hh:mm:ss"));
    const db::ConnectionInfo info = t.info();
    const QString businessDate = GetWorkDate(GetServerTime());
    // The total of both stations must have two digits, because the check on the last code below
    // puts four zeros in front of it to make six characters.
    const int perStation = 15;

    // Each thread writes only the entry with its own number, and the entries are read after both
    // joins, so no lock is needed.
    QStringList codes[2];
    QString failures[2];
    auto station = [&](int n) {
        // An exception that leaves a std::thread's function ends the whole process, so a database
        // error is kept as text and reported by the main thread.
        try {
            // Opened inside the thread and kept for all its rounds, so the two stations compete as
            // separate connections.
            auto conn = db::Database::open(info);
            for (int i = 0; i < perStation; ++i) {
                if (!settle) {
                    codes[n] << GetNewBillCode(*conn);
                    continue;
                }
                // With reuse allowed, only a written bill keeps its code from being given out
                // again. Taking the code and writing the bill therefore share one transaction; if
                // they were apart, the other station could number from the same last bill in
                // between.
                db::Transaction tx(*conn);
                QString code;
                if (how == "code first") {
                    code = GetNewBillCode(*conn);
                    conn->exec("INSERT INTO Bills (BillCode, BillDate, RecvTime) VALUES (?, ?, GETDATE())",
                               {code, businessDate});
                } else {
                    // The bill goes in without a code, its id is read on the same connection, and
                    // the update then fills in exactly that row.
                    conn->exec("INSERT INTO Bills (BillCode, BillDate, RecvTime) VALUES ('', ?, GETDATE())", {businessDate});
                    const qint64 bill = conn->lastInsertId();
                    code = GetNewBillCode(*conn, bill);
                    conn->exec("UPDATE Bills SET BillCode = ? WHERE BillID = ?", {code, bill});
                }
                tx.commit();
                // Recorded only after the commit, so the list holds no code whose bill failed to
                // be written.
                codes[n] << code;
            }
        } catch (const db::DbError& e) {
            failures[n] = e.reason();
        }
    };
    std::thread a(station, 0);
    std::thread b(station, 1);
    // Both joins come before any check: a failed QVERIFY2 returns from the function, and
    // destroying a thread that is still joinable ends the process.
    a.join();
    b.join();
    QVERIFY2(failures[0].isEmpty() && failures[1].isEmpty(), qPrintable(failures[0] + failures[1]));

    const QStringList all = codes[0] + codes[1];
    // A code given out twice would collapse in the set and leave fewer than 30 entries.
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 2 * perStation);
    QStringList sorted = all;
    // The codes have equal width, so text order is number order. Thirty distinct codes with 000001
    // first and 000030 last leave no room for a gap.
    sorted.sort();
    QCOMPARE(sorted.first(), QStringLiteral("000001"));
    QCOMPARE(sorted.last(), QStringLiteral("0000%1").arg(2 * perStation));
    // Checks the stored rows too, since the lists only show what the stations were told.
    if (settle) QCOMPARE(t.db().scalar("SELECT COUNT(DISTINCT BillCode) FROM Bills").toInt(), 2 * perStation);
}

// The tests need no GUI, so a core application is enough. The moc output is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBillCodes)
#include "tst_billcodes.moc"
