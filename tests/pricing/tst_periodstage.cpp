// The time-period stage of the repricing on the working-bill tables: price
// groups, reference modes, room price parts, room-fee lines, the hand-tag
// filter, and its mended faults. Every case runs on both engines.
#include "PeriodVenue.h"
#include "core/ServerTime.h"
#include "pricing/PeriodStage.h"

#include <QTest>

using pricing::PeriodStageInput;
using pricing::PriceLinesByPeriod;
using Line = PeriodVenue::Line;

namespace {

Money m(const QString& text) { return Money::parse(text); }

// The timed service S (120 a unit of 60 minutes, 70 a fraction) with the
// periods of Friday 2024-03-01: "day" 10:00–17:59:59 and "night"
// 18:00–01:59:59.
struct Periods {
    int day = 0;
    int night = 0;
    QHash<int, QString> names;

    explicit Periods(PeriodVenue& v)
    {
        v.item("S", "120", 60, 1, {}, "70");
        day = v.period("10:00:00", "17:59:59", 1, {}, "2024-03-01", "2024-03-01");
        night = v.period("18:00:00", "01:59:59", 2, ",5,/次日", "2024-03-01", "2024-03-01");
        v.tiers(day, "S", "1:100,2:180,4:320");
        v.tiers(night, "S", "1:90,2:150");
        names.insert(day, "day");
        names.insert(night, "night");
    }

    // "day/1/100 night/1/90": the line's period slots.
    QString slotsOf(const db::Row& r) const
    {
        QStringList s;
        for (int i = 1; i <= 3; ++i) {
            const int id = int(r.toInt(QString("MTID_%1").arg(i)));
            if (id == 0) continue;
            s << QString("%1/%2/%3").arg(names.value(id, QString::number(id)),
                                         r.money(QString("MTNum_%1").arg(i)).toString(),
                                         r.money(QString("MTMoney_%1").arg(i)).toString());
        }
        return s.join(u' ');
    }
};

QList<qint64> sorted(QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

template <typename Fill>
void perEngine(Fill fill)
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : TestDb::engines()) fill(e);
}

} // namespace

class TestPeriodStage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void referenceModes_data();
    void referenceModes();
    void linesWithoutTimes_data() { ENGINE_DATA(); }
    void linesWithoutTimes();
    void handTagFilter_data();
    void handTagFilter();
    void priceGroups_data() { ENGINE_DATA(); }
    void priceGroups();
    void roomPriceParts_data() { ENGINE_DATA(); }
    void roomPriceParts();
    void roomFeeLineFollowsItsService_data();
    void roomFeeLineFollowsItsService();
    void noPeriodWithTimesTakesRegularPrice_data() { ENGINE_DATA(); }
    void noPeriodWithTimesTakesRegularPrice();
    void pricingTwiceChangesNothing_data() { ENGINE_DATA(); }
    void pricingTwiceChangesNothing();
    void failureLeavesTheBillAsItWas_data() { ENGINE_DATA(); }
    void failureLeavesTheBillAsItWas();
};

void TestPeriodStage::referenceModes_data()
{
    perEngine([](const QString& e) {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("issued");   // the tag's issue time, empty: none
        QTest::addColumn<bool>("returned");    // the issue record is closed
        QTest::addColumn<QString>("first");    // money and slots of L1 (2 units from 17:00)
        QTest::addColumn<QString>("second");   // of L2 (1 unit from 19:00)
        auto row = [&](const char* name, int mode, const QString& issued, bool returned, const char* first,
                       const char* second) {
            QTest::newRow(qPrintable(e + ": " + name)) << e << mode << issued << returned << first << second;
        };
        // Every unit from 17:00: 3 units of "day", L1's two first.
        row("0 first start", 0, {}, false, "180 day/2/180", "70 day/1/70");
        // Units from their own start: L1 17:00 day and 18:00 night, L2 night.
        row("1 own start", 1, {}, false, "190 day/1/100 night/1/90", "60 night/1/60");
        // Now is in neither dated period: the all-day one takes the units.
        row("2 checkout time", 2, {}, false, "90 all/2/90", "35 all/1/35");
        row("3 issue time", 3, "2024-03-01 19:30:00", false, "150 night/2/150", "75 night/1/75");
        row("3 without open issue: first start", 3, {}, false, "180 day/2/180", "70 day/1/70");
        row("3 returned tag: first start", 3, "2024-03-01 19:30:00", true, "180 day/2/180", "70 day/1/70");
        // Unknown modes take the default, never empty times.
        row("7 counts as 1", 7, {}, false, "190 day/1/100 night/1/90", "60 night/1/60");
        row("-1 counts as 1", -1, {}, false, "190 day/1/100 night/1/90", "60 night/1/60");
    });
}

void TestPeriodStage::referenceModes()
{
    QFETCH(QString, engine);
    QFETCH(int, mode);
    QFETCH(QString, issued);
    QFETCH(bool, returned);
    QFETCH(QString, first);
    QFETCH(QString, second);
    PeriodVenue v(engine);
    Periods p(v);
    const int all = v.period("00:00:00", "00:00:00", 3);
    v.tiers(all, "S", "1:50,2:90,4:160");
    p.names.insert(all, "all");
    if (!issued.isEmpty())
        v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, BackTime) VALUES ('A01', ?, ?)",
                    {issued, returned ? QVariant("2024-03-01 21:00:00") : QVariant()});
    // An earlier, returned issue of the tag never counts.
    v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, BackTime)"
                " VALUES ('A01', '2024-03-01 11:00:00', '2024-03-01 12:00:00')");
    // Written out of start order: the stage sorts a tag's lines by start.
    const qint64 l2 = v.line({.hand = "A01", .item = "S", .num = "1", .start = "19:00", .end = "20:00"});
    const qint64 l1 = v.line({.hand = "A01", .item = "S", .num = "2", .start = "17:00", .end = "19:00"});

    const QList<qint64> priced = PriceLinesByPeriod(v.db(), v.workingSet(), {"A01", false, mode});

    QCOMPARE(sorted(priced), sorted({l1, l2}));
    QCOMPARE(v.priceMoney(l1).toString() + " " + p.slotsOf(v.order(l1)), first);
    QCOMPARE(v.priceMoney(l2).toString() + " " + p.slotsOf(v.order(l2)), second);
    for (const db::Row& r : v.db().query("SELECT StartTime, EndTime FROM OrderTemp_MT")) {
        QVERIFY2(r.text("StartTime") >= "2024-03-01", qPrintable(r.text("StartTime")));
        QVERIFY2(r.text("EndTime") >= r.text("StartTime"), qPrintable(r.text("EndTime")));
    }
}

void TestPeriodStage::linesWithoutTimes()
{
    // Mode 1: a running line ends now, a line without start starts now; in
    // mode 0 a tag whose lines have no start at all starts now as well.
    QFETCH(QString, engine);
    PeriodVenue v(engine);
    Periods p(v);
    const qint64 running = v.line({.hand = "A01", .item = "S", .num = "1", .start = "17:00"});
    const qint64 unstarted = v.line({.hand = "A01", .item = "S", .num = "1", .end = "17:00"});
    const qint64 other = v.line({.hand = "A02", .item = "S", .num = "1"});
    const QString before = QueryServerTime();
    PriceLinesByPeriod(v.db(), v.workingSet(), {"A01", false, 1});
    PriceLinesByPeriod(v.db(), v.workingSet(), {"A02", false, 0});
    const QString after = QueryServerTime();

    auto rowOf = [&](qint64 id) {
        return v.db().query("SELECT StartTime, EndTime FROM OrderTemp_MT WHERE OrderID = ?", {id});
    };
    // A02 was priced last: its row is there. A01's rows were cleared then.
    const db::RecordSet o = rowOf(other);
    QCOMPARE(o.size(), 1);
    QVERIFY(o.first().text("StartTime") >= before && o.first().text("StartTime") <= after);
    QCOMPARE(o.first().text("EndTime"), o.first().text("StartTime"));
    QVERIFY(rowOf(running).isEmpty());
    // A01's lines: the running one is 1 unit from 17:00 in "day"; the one
    // starting now is in no period (dated 2024-03-01) and costs 120.
    QCOMPARE(p.slotsOf(v.order(running)), QString("day/1/100"));
    QCOMPARE(v.priceMoney(unstarted), m("120"));
    QCOMPARE(v.priceMoney(other), m("120"));
}

void TestPeriodStage::handTagFilter_data()
{
    perEngine([](const QString& e) {
        QTest::addColumn<QString>("handCode");
        QTest::addColumn<bool>("wholeBill");
        QTest::addColumn<QString>("pricedTags");
        QTest::newRow(qPrintable(e + ": one tag")) << e << "A01" << false << "A01";
        QTest::newRow(qPrintable(e + ": letter case ignored")) << e << "a01" << false << "A01";
        QTest::newRow(qPrintable(e + ": whole bill")) << e << "A01" << true << "A01 A02 -";
        QTest::newRow(qPrintable(e + ": no tag given")) << e << "" << false << "A01 A02 -";
        QTest::newRow(qPrintable(e + ": a tag not in the bill")) << e << "A03" << false << "";
    });
}

void TestPeriodStage::handTagFilter()
{
    QFETCH(QString, engine);
    QFETCH(QString, handCode);
    QFETCH(bool, wholeBill);
    QFETCH(QString, pricedTags);
    PeriodVenue v(engine);
    Periods p(v);
    // "A01" and "a01" are one tag: their units count together (180 for 2).
    const qint64 upper = v.line({.hand = "A01", .item = "S", .num = "1", .start = "11:00", .end = "12:00",
                                 .priceMoney = "1"});
    const qint64 lower = v.line({.hand = "a01", .item = "S", .num = "1", .start = "11:30", .end = "12:30",
                                 .priceMoney = "1"});
    const qint64 other = v.line({.hand = "A02", .item = "S", .num = "1", .start = "12:00", .end = "13:00",
                                 .priceMoney = "1"});
    const qint64 none = v.line({.hand = "", .item = "S", .num = "1", .start = "13:00", .end = "14:00",
                                .priceMoney = "1"});
    v.db().exec("UPDATE OrderTemp SET MTID_1 = 77, MTNum_1 = 1, MTMoney_1 = 1");

    const QList<qint64> priced = PriceLinesByPeriod(v.db(), v.workingSet(), {handCode, wholeBill, 1});

    const QStringList tags = pricedTags.split(u' ', Qt::SkipEmptyParts);
    QList<qint64> expected;
    if (tags.contains("A01")) expected << upper << lower;
    if (tags.contains("A02")) expected << other;
    if (tags.contains("-")) expected << none;
    QCOMPARE(sorted(priced), sorted(expected));
    if (tags.contains("A01")) {
        QCOMPARE(p.slotsOf(v.order(upper)), QString("day/1/100"));
        QCOMPARE(p.slotsOf(v.order(lower)), QString("day/1/80"));
    }
    // Lines passed over keep the amounts and slots of an earlier run.
    for (qint64 id : {upper, lower, other, none}) {
        if (expected.contains(id)) continue;
        QCOMPARE(v.priceMoney(id), m("1"));
        QCOMPARE(p.slotsOf(v.order(id)), QString("77/1/1"));
    }
    if (expected.contains(other)) QCOMPARE(v.priceMoney(other), m("100"));
}

void TestPeriodStage::priceGroups()
{
    QFETCH(QString, engine);
    PeriodVenue v(engine);
    Periods p(v);
    // S01 and S05 are one group ("G" and "g" are one name): priced together
    // by the tiers and the regular price of S01, the group's first item.
    v.item("S01", "120", 60, 1, "G");
    v.item("S05", "200", 60, 1, "g");
    v.item("U", "150", 60, 1);          // alone: its own tiers
    v.item("N", "150", 60, 1);          // tiers only in a period that is gone
    v.item("D", "150", 60, QVariant()); // tiers, but not enabled
    v.tiers(p.day, "S01", "1:100,2:180,4:320");
    v.tiers(p.day, "S05", "1:500");
    v.tiers(p.day, "U", "1:60");
    v.tiers(p.day, "D", "1:60");
    v.tiers(999, "N", "1:60");

    const qint64 s01 = v.line({.hand = "A01", .item = "S01", .num = "1", .start = "11:00", .end = "12:00"});
    const qint64 s05 = v.line({.hand = "A01", .item = "S05", .num = "1", .start = "12:00", .end = "13:00"});
    const qint64 early = v.line({.hand = "A01", .item = "S05", .num = "1", .start = "09:00", .end = "10:00"});
    const qint64 zero = v.line({.hand = "A01", .item = "S01", .num = "0", .start = "11:00", .end = "12:00",
                                .priceMoney = "9"});
    const qint64 u = v.line({.hand = "A01", .item = "U", .num = "1", .start = "11:00", .end = "12:00"});
    const qint64 n = v.line({.hand = "A01", .item = "N", .num = "1", .start = "11:00", .end = "12:00",
                             .priceMoney = "5"});
    const qint64 d = v.line({.hand = "A01", .item = "D", .num = "1", .start = "11:00", .end = "12:00",
                             .priceMoney = "5"});
    const qint64 locked = v.line({.hand = "A01", .item = "S01", .num = "1", .start = "11:00", .end = "12:00",
                                  .locked = true, .priceMoney = "5"});

    const QList<qint64> priced = PriceLinesByPeriod(v.db(), v.workingSet(), {"A01", false, 1});

    QCOMPARE(sorted(priced), sorted({s01, s05, early, zero, u}));
    // Two units of the group in "day": 180, shared 100 and 80; the unit
    // before every period at S01's regular price.
    QCOMPARE(v.priceMoney(s01), m("100"));
    QCOMPARE(v.priceMoney(s05), m("80"));
    QCOMPARE(v.priceMoney(early), m("120"));
    QCOMPARE(p.slotsOf(v.order(early)), QString());
    QCOMPARE(v.priceMoney(zero), Money());
    QCOMPARE(v.priceMoney(u), m("60"));
    for (qint64 id : {n, d, locked}) QCOMPARE(v.priceMoney(id), m("5"));
}

void TestPeriodStage::roomPriceParts()
{
    QFETCH(QString, engine);
    PeriodVenue v(engine);
    Periods p(v);
    v.item("R1", "35", 0);
    v.item("R2", "40", 0);
    v.tiers(p.day, "R1", "1:30,2:50");
    // Room price parts: R1 for 2 of 3 units, R2, R1 for 1 unit (5 allowed);
    // R1's rows are split once, together.
    const qint64 a = v.line({.hand = "A01", .item = "S", .num = "3", .start = "11:00", .end = "14:00",
                             .roomPrice = "R1", .roomNum = "2"});
    const qint64 b = v.line({.hand = "A01", .item = "S", .num = "1", .start = "14:00", .end = "15:00",
                             .roomPrice = "R2", .roomNum = "1"});
    const qint64 c = v.line({.hand = "A01", .item = "S", .num = "1", .start = "15:00", .end = "16:00",
                             .roomPrice = "r1", .roomNum = "5"});
    // No room price part: the line keeps its room amount.
    const qint64 d = v.line({.hand = "A01", .item = "S", .num = "1", .start = "16:00", .end = "17:00",
                             .roomMoney = "7"});
    const qint64 e = v.line({.hand = "A01", .item = "S", .num = "1", .start = "16:30", .end = "17:30",
                             .roomPrice = "R1", .roomNum = "0", .roomMoney = "8"});

    PriceLinesByPeriod(v.db(), v.workingSet(), {"A01", false, 1});

    // R1: 3 units in "day" cost 75: 50 for a's two, 25 for c's one.
    QCOMPARE(v.order(a).money("HousePrice_Money"), m("50"));
    QCOMPARE(v.order(c).money("HousePrice_Money"), m("25"));
    QCOMPARE(v.order(b).money("HousePrice_Money"), m("40"));
    QCOMPARE(v.order(d).money("HousePrice_Money"), m("7"));
    QCOMPARE(v.order(e).money("HousePrice_Money"), m("8"));
    // The services: 7 units in "day" (320 for 4, 80 each beyond).
    Money services;
    for (qint64 id : {a, b, c, d, e}) services += v.priceMoney(id);
    QCOMPARE(services, m("560"));
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM OrderTemp_MT WHERE ComputerName = 'PC1_HPR1'").toInt(), 2);

    // The next tag priced clears the workstation's rows, room price parts
    // included, and no other workstation's.
    v.db().exec("INSERT INTO OrderTemp_MT (OrderID, UserCode, ComputerName) VALUES (1, ?, 'PC1XHPR1')", {CurUserCode});
    v.line({.hand = "A02", .item = "S", .num = "1", .start = "11:00", .end = "12:00"});
    PriceLinesByPeriod(v.db(), v.workingSet(), {"A02", false, 1});
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM OrderTemp_MT WHERE ComputerName <> 'PC1'").toInt(), 1);
}

void TestPeriodStage::roomFeeLineFollowsItsService_data()
{
    perEngine([](const QString& e) {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("fee");
        // F's own unit length is 0: both units would start at 17:30.
        QTest::newRow(qPrintable(e + ": service in the bill")) << e << "bill" << "15";
        QTest::newRow(qPrintable(e + ": service locked")) << e << "locked" << "15";
        QTest::newRow(qPrintable(e + ": service gone")) << e << "gone" << "18";
        QTest::newRow(qPrintable(e + ": bed fee")) << e << "bed" << "18";
    });
}

void TestPeriodStage::roomFeeLineFollowsItsService()
{
    QFETCH(QString, engine);
    QFETCH(QString, source);
    QFETCH(QString, fee);
    PeriodVenue v(engine);
    Periods p(v);
    v.item("F", "20", 0);
    v.tiers(p.day, "F", "1:10,2:18");
    v.tiers(p.night, "F", "1:5");
    const qint64 service = v.line({.hand = "A01", .item = "S", .num = "2", .start = "17:30", .end = "19:30",
                                   .locked = source == "locked"});
    const qint64 sourceId = source == "gone" ? service + 100 : source == "bed" ? -1 : service;
    const qint64 line = v.line({.hand = "A01", .item = "F", .num = "2", .start = "17:30", .end = "19:30",
                                .helpStr = source == "bed" ? "" : "房费(S)", .sourceId = sourceId});

    PriceLinesByPeriod(v.db(), v.workingSet(), {"A01", false, 1});

    QCOMPARE(v.priceMoney(line).toString(), fee);
}

void TestPeriodStage::noPeriodWithTimesTakesRegularPrice()
{
    // S has tiers only in periods without both times: never billed 0.
    QFETCH(QString, engine);
    PeriodVenue v(engine);
    v.item("S", "120", 60, 1, {}, "70");
    v.tiers(v.period("", "18:00:00", 1), "S", "1:10");
    v.tiers(v.period("10:00:00", "", 2), "S", "1:10");
    const qint64 line = v.line({.hand = "A01", .item = "S", .num = "2.5", .start = "11:00", .end = "14:00"});
    PriceLinesByPeriod(v.db(), v.workingSet(), {"A01", false, 1});
    QCOMPARE(v.priceMoney(line), m("310"));
}

void TestPeriodStage::pricingTwiceChangesNothing()
{
    QFETCH(QString, engine);
    PeriodVenue v(engine);
    Periods p(v);
    v.item("R1", "35", 0);
    v.tiers(p.day, "R1", "1:30,2:50");
    v.item("S05", "200", 60, 1);
    v.tiers(p.night, "S05", "1:90");
    v.line({.hand = "A01", .item = "S", .num = "2", .start = "17:00", .end = "19:00", .roomPrice = "R1",
            .roomNum = "1"});
    v.line({.hand = "A01", .item = "S05", .num = "1.5", .start = "18:00"});
    v.line({.hand = "A02", .item = "S", .num = "3", .start = "16:00", .end = "17:00"});
    v.line({.hand = "", .item = "S", .num = "1", .start = "12:00", .end = "13:00"});

    const QList<qint64> first = PriceLinesByPeriod(v.db(), v.workingSet(), {"", false, 1});
    const QStringList bill = v.snapshot();
    const QList<qint64> second = PriceLinesByPeriod(v.db(), v.workingSet(), {"", false, 1});
    QCOMPARE(second, first);
    QCOMPARE(v.snapshot(), bill);
}

void TestPeriodStage::failureLeavesTheBillAsItWas()
{
    // Z has no price: its unit outside every period cannot be charged. S
    // is priced first, then Z fails: nothing of the run stays.
    QFETCH(QString, engine);
    PeriodVenue v(engine);
    Periods p(v);
    v.item("Z", nullptr);
    v.tiers(p.day, "Z", "1:10");
    v.line({.hand = "A01", .item = "S", .num = "1", .start = "11:00", .end = "12:00", .priceMoney = "3"});
    v.line({.hand = "A01", .item = "Z", .num = "1", .start = "08:00", .end = "09:00", .priceMoney = "4"});
    v.db().exec("INSERT INTO OrderTemp_MT (OrderID, UserCode, ComputerName, ItemMoney) VALUES (1, ?, 'PC1', 5)",
                {CurUserCode});
    const QStringList bill = v.snapshot();
    const QStringList scratch = v.snapshot("OrderTemp_MT");

    QVERIFY_THROWS_EXCEPTION(db::DbError, PriceLinesByPeriod(v.db(), v.workingSet(), {"A01", false, 1}));

    QCOMPARE(v.snapshot(), bill);
    QCOMPARE(v.snapshot("OrderTemp_MT"), scratch);
    QVERIFY(!v.db().inTransaction());
}

QTEST_GUILESS_MAIN(TestPeriodStage)
#include "tst_periodstage.moc"
