// The deposit list's statement: the untimed list (the last 24 hours and
// every open deposit), the time window, status, operator and tag filters,
// the totals under its columns; the payment lines of one deposit.
#include "PricedVenue.h"
#include "TestDb.h"
#include "handtags/DepositList.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QtTest>

using namespace handtags;

namespace {

// Each query row lays out the same five deposits in a test database, runs one filter through
// QueryDeposits, and compares the tags in order, the balance of every row and the sums. The times
// of the deposits and of the filter derive from one cached reading of the server's clock, so a
// slow run cannot carry a deposit over an edge. The payment-line check uses the same Venue; the
// default range goes from string to string and needs no database.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share()) {}
    db::Database& db() { return t.db(); }

    QString now()
    {
        // Read once and kept: a second reading could be a second later, and times meant to be
        // equal would differ. The cut at 19 characters drops fractions of a second, which the
        // format in hoursAgo() would not parse.
        if (now_.isEmpty()) now_ = db().scalar("SELECT GETDATE()").toString().left(19);
        return now_;
    }
    QString hoursAgo(int hours)
    {
        return QDateTime::fromString(now(), "yyyy-MM-dd HH:mm:ss").addSecs(-hours * 3600).toString("yyyy-MM-dd HH:mm:ss");
    }
    qint64 deposit(const QString& tag, const char* recv, const char* returned, const QString& user, const QString& time)
    {
        db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney, UserCode, ModiTime, BG) "
                  "VALUES (?, ?, ?, ?, ?, '')",
                  {tag, Money::parse(recv).toDb(), Money::parse(returned).toDb(), user, time});
        // Must directly follow the insert on the same connection; another insert in between would
        // change the ID that the payment lines refer to.
        return db().lastInsertId();
    }

    // Declared before v, which is built from t.share(); members are initialised in the order of
    // declaration.
    TestDb t;
    UpgradedVenue v;
    QString now_;
};

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// selection.
QStringList tagsOf(const db::RecordSet& rows)
{
    QStringList tags;
    for (const db::Row& r : rows) tags << r.text("HandCode");
    return tags;
}

} // namespace

class TestDepositList : public QObject {
    Q_OBJECT
private slots:
    void query_data();
    void query();
    void defaultRange_data();
    void defaultRange();
    void paymentLines_data() { ENGINE_DATA(); }
    void paymentLines();
};

// Five deposits around the 24-hour edge: A01 open 1 h ago, A02 returned 2 h
// ago, A05 returned 23 h ago, A04 returned 25 h ago, A03 open 72 h ago.
void TestDepositList::query_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("from");       // hours ago; -1: untimed
    // Also hours ago, so a window has from larger than to: 30 and 20 run from 30 hours ago to 20
    // hours ago.
    QTest::addColumn<int>("to");
    // Cast to DepositStatus in query(): 0 keeps both kinds, 1 the open deposits, 2 the returned
    // ones.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("returned");
    QTest::addColumn<QString>("open");
    for (const QString& e : TestDb::engines()) {
        // A04, returned 25 hours ago, is the one left out. Received is 100.1 + 50 + 70.2 + 80 =
        // 300.3, returned 50 + 70.2 + 30 = 150.2, which leaves 150.1 open. The tags are expected
        // newest first.
        TestDb::newRow(e, "untimed: the last 24 hours and older open ones")
            << -1 << 0 << 0 << "" << "" << QStringList{"A01", "A02", "A05", "A03"} << "300.3" << "150.2" << "150.1";
        TestDb::newRow(e, "untimed, open") << -1 << 0 << 1 << "" << "" << QStringList{"A01", "A03"} << "180.1"
                                           << "30" << "150.1";
        // An open deposit is never returned: only the last 24 hours remain.
        TestDb::newRow(e, "untimed, returned") << -1 << 0 << 2 << "" << "" << QStringList{"A02", "A05"} << "120.2"
                                               << "120.2" << "0";
        TestDb::newRow(e, "untimed, operator") << -1 << 0 << 0 << "901" << "" << QStringList{"A02", "A05"} << "120.2"
                                               << "120.2" << "0";
        TestDb::newRow(e, "untimed, tag in another letter case") << -1 << 0 << 0 << "" << "a03" << QStringList{"A03"}
                                                                 << "80" << "30" << "50";
        // All five tags begin with A0, so a prefix or substring match would show up here at once.
        TestDb::newRow(e, "part of a tag finds nothing") << -1 << 0 << 0 << "" << "A0" << QStringList{} << "0" << "0"
                                                         << "0";
        TestDb::newRow(e, "a quoted tag is a value") << -1 << 0 << 0 << "" << "A01' OR '1'='1" << QStringList{} << "0"
                                                     << "0" << "0";
        // A given window replaces the 24-hour rule: 80 hours reach past A03 at 72, and A04 now
        // appears although it is returned and older than a day.
        TestDb::newRow(e, "time window over all") << 80 << 0 << 0 << "" << ""
                                                  << QStringList{"A01", "A02", "A05", "A04", "A03"} << "360.3"
                                                  << "210.2" << "150.1";
        // Between 30 and 20 hours ago lie just A05 at 23 and A04 at 25, and open A03 stays out:
        // the exception for older open deposits belongs to the untimed list.
        TestDb::newRow(e, "time window around the edge") << 30 << 20 << 0 << "" << "" << QStringList{"A05", "A04"}
                                                         << "130.2" << "130.2" << "0";
        TestDb::newRow(e, "time window, open") << 80 << 0 << 1 << "" << "" << QStringList{"A01", "A03"} << "180.1"
                                               << "30" << "150.1";
    }
}

void TestDepositList::query()
{
    QFETCH(QString, engine);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, status);
    QFETCH(QString, user);
    QFETCH(QString, tag);
    QFETCH(QStringList, tags);
    QFETCH(QString, received);
    QFETCH(QString, returned);
    QFETCH(QString, open);
    Venue v(engine);
    // Amounts that a double would not add exactly.
    v.deposit("A01", "100.1", "0", "101", v.hoursAgo(1));
    v.deposit("A02", "50", "50", "901", v.hoursAgo(2));
    v.deposit("A05", "70.2", "70.2", "901", v.hoursAgo(23));
    v.deposit("A04", "60", "60", "101", v.hoursAgo(25));
    v.deposit("A03", "80", "30", "101", v.hoursAgo(72));

    DepositListFilter f;
    // Untimed rows leave start and end unset; the list then has f.now alone to count its 24 hours
    // from.
    f.timed = from >= 0;
    if (f.timed) {
        f.start = v.hoursAgo(from);
        f.end = v.hoursAgo(to);
    }
    f.now = v.now();
    f.status = DepositStatus(status);
    f.userCode = user;
    f.handCode = tag;
    const db::RecordSet rows = QueryDeposits(v.db(), f);
    QCOMPARE(tagsOf(rows), tags);
    // The balance column comes from the statement, so it is held against the two amounts of its
    // own row; the totals below would not show which row is off.
    for (const db::Row& r : rows)
        QCOMPARE(r.money("SYMoney"), r.money("RecvMoney") - r.money("ReturnMoney"));
    // Summed from the rows just fetched, so the totals follow the filter; with no rows all three
    // must read 0.
    const DepositTotals t = SumDeposits(rows);
    QCOMPARE(t.received.toString(), received);
    QCOMPARE(t.returned.toString(), returned);
    QCOMPARE(t.open().toString(), open);
}

void TestDepositList::defaultRange_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    // The range runs from midnight of the day before to the last second of the day after, whatever
    // the time of day in now.
    QTest::newRow("within a month") << "2026-03-15 10:20:30" << "2026-03-14 00:00:00" << "2026-03-16 23:59:59";
    QTest::newRow("across months and years") << "2026-01-01 00:00:01" << "2025-12-31 00:00:00" << "2026-01-02 23:59:59";
    QTest::newRow("leap day") << "2028-03-01 23:59:59" << "2028-02-29 00:00:00" << "2028-03-02 23:59:59";
}

void TestDepositList::defaultRange()
{
    QFETCH(QString, now);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const DepositRange r = DefaultDepositRange(now);
    QCOMPARE(r.start, start);
    QCOMPARE(r.end, end);
}

// The lines of one deposit by time, then method; names of every method,
// those no longer offered included.
void TestDepositList::paymentLines()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled) VALUES ('09', '旧券', 1)");
    const qint64 id = v.deposit("A01", "300", "100", "101", v.hoursAgo(2));
    const qint64 other = v.deposit("A02", "10", "0", "101", v.hoursAgo(2));
    // Writes tag A01 on every line, even on those of the other deposit, so only SourceID tells the
    // two deposits apart.
    const auto line = [&](qint64 source, const char* pay, const char* money, int hours) {
        v.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, "
                    "Left_Money, UserCode, ModiTime, BG) VALUES (?, 'A01', ?, 1, ?, ?, '101', ?, '')",
                    {source, pay, Money::parse(money).toDb(), Money::parse(money).toDb(), v.hoursAgo(hours)});
    };
    // Inserted against the expected order: the latest line goes first, and 09 before 01 at the
    // same moment. Neither the order of insertion nor time alone gives the expected list; the
    // method code has to break the tie.
    line(id, "02", "-100", 1);
    line(id, "09", "100", 2);
    line(id, "01", "200", 2);
    line(other, "01", "10", 2);

    QStringList lines;
    for (const db::Row& r : QueryDepositLines(v.db(), id))
        lines << r.text("PayMentCode") + "|" + r.money("Cy_Money").toString() + "|" + r.money("Left_Money").toString();
    QCOMPARE(lines, (QStringList{"01|200|200", "09|100|100", "02|-100|-100"}));

    const auto names = PayMentNames(v.db());
    QVERIFY(names.contains(qMakePair(QString("09"), QString("旧券"))));
    QVERIFY(names.contains(qMakePair(TestVenue::Cash, QString("现金"))));
}

QTEST_MAIN(TestDepositList)
#include "tst_depositlist.moc"
