/*
 * Checks the room and bed fees that are charged when pending lines are selected onto a bill. A
 * test builds a fresh priced venue on one database engine, adds fee rules, queues service lines,
 * and runs the merge with the room-fee calculation as its callback. It then reads OrderTemp back.
 * A room fee shows up either inside the service line or as a separate line whose SourceID is the
 * service's OrderID, while a bed fee is a line with SourceID -1. Rules have to be in place before
 * the merge, because the fees are worked out during it.
 */
#include "PricedVenue.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "mainwin/WorkingBill.h"
#include "pricing/RoomFee.h"

#include <QTest>

namespace {

Money m(const char* text) { return Money::parse(QString::fromLatin1(text)); }

const QString Room = TestVenue::Room;

// Selects every pending line, charging room fees as the program does.
mainwin::MergeResult selectAll(db::Database& d)
{
    // The fee function is handed to the merge as a callback, so the tests using this helper cover
    // the merge and the fee together; startKindWithoutValue calls the function directly instead.
    return mainwin::PaySelect_SendPayMoney(d, {"SELECT * FROM Center_Orders WHERE OrderID = 0", {}},
                                           pricing::CalcuHouseMoney);
}

// A massage in the room, on an order batch of its own.
qint64 massage(PricedVenue& v, int batch, const char* num, const QVariant& sele = 1, const QString& emp = "08",
               const QString& item = TestVenue::Massage)
{
    // A null sele queues a line without a start kind. The money is left null, so only item and
    // quantity are given here.
    return v.addPending({.source = batch, .house = Room, .emp = emp, .price = item, .num = num, .money = QVariant(),
                         .workSele = sele});
}

db::Row lineOf(db::Database& d, qint64 orderId)
{
    // The first row is taken unchecked, so the id must belong to an existing line.
    return d.query("SELECT * FROM OrderTemp WHERE OrderID = ?", {orderId}).first();
}

} // namespace

// Qt Test runs each _data slot before the test slot of the same name. The test body then runs once
// per row and fetches the columns by name, so every table needs an "engine" column.
class TestRoomFee : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roomFee_data();
    void roomFee();
    void startKindWithoutValue_data() { ENGINE_DATA(); }
    void startKindWithoutValue();
    void bedFee_data();
    void bedFee();
    void bedFeeOnlyGrows_data() { ENGINE_DATA(); }
    void bedFeeOnlyGrows();
    void nothingToCharge_data() { ENGINE_DATA(); }
    void nothingToCharge();
};

void TestRoomFee::roomFee_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("merged");
    QTest::addColumn<QVariant>("payNum");
    QTest::addColumn<QVariant>("workSeleList");
    QTest::addColumn<QStringList>("services"); // "quantity start-kind" per service line, in order
    QTest::addColumn<QStringList>("fees");     // room-fee units charged for each ("-": none)

    struct Case {
        const char* name;
        bool merged;
        QVariant payNum, kinds;
        QStringList services, fees;
    };
    // With a cap of 3, three lines of 2 units get 2, then the 1 that is left, then nothing. A null
    // cap and a cap of 0 both mean unlimited. Start kinds are listed with a comma on either side,
    // so kind 2 is found in ",1,2," and kind 1 is not found in ",2,".
    const QList<Case> cases{
        {"separate, capped at 3 per tag and room", false, "3", {}, {"2 1", "2 1", "2 1"}, {"2", "1", "-"}},
        {"merged, capped at 3 per tag and room", true, "3", {}, {"2 1", "2 1", "2 1"}, {"2", "1", "-"}},
        {"cap 0 charges every unit", false, "0", {}, {"2 1", "2 1"}, {"2", "2"}},
        {"no cap charges every unit", true, {}, {}, {"2 1", "2 1"}, {"2", "2"}},
        {"listed start kind", false, {}, ",1,2,", {"1 2"}, {"1"}},
        {"start kind not listed", false, {}, ",2,", {"1 1"}, {"-"}},
        {"lines without start kind are in no list", false, {}, ",1,", {"1 -"}, {"-"}},
        {"fractional units", false, {}, {}, {"1.5 1"}, {"1.5"}},
    };
    // The engine name goes into the row name so that the same case can be told apart between
    // engines in the test output.
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name)) << e << c.merged << c.payNum << c.kinds << c.services << c.fees;
}

void TestRoomFee::roomFee()
{
    QFETCH(QString, engine);
    QFETCH(bool, merged);
    QFETCH(QVariant, payNum);
    QFETCH(QVariant, workSeleList);
    QFETCH(QStringList, services);
    QFETCH(QStringList, fees);
    TestDb t(engine);
    // The venue is declared after the TestDb it shares, so it is destroyed first.
    PricedVenue v(t.share());
    db::Database& d = v.db();
    v.addRoomFee(TestVenue::Massage, PricedVenue::RoomFee, merged, payNum, workSeleList);
    for (int i = 0; i < services.size(); ++i) {
        const QStringList f = services[i].split(u' ');
        // Each service goes into a batch of its own, numbered from 1. A "-" becomes a null start
        // kind, which is not the same as a kind of 0.
        massage(v, i + 1, qPrintable(f[0]), f[1] == u"-" ? QVariant() : QVariant(f[1].toInt()));
    }
    const mainwin::MergeResult r = selectAll(d);
    QCOMPARE(r.orderIds.size(), services.size());

    QStringList charged;
    // The results are compared with the expected fees by position, so the merge has to return its
    // ids in the order the services were queued.
    for (qint64 service : r.orderIds) {
        const db::Row s = lineOf(d, service);
        const db::RecordSet own =
            d.query("SELECT * FROM OrderTemp WHERE SourceID = ? ORDER BY OrderID", {service});
        if (merged) {
            // A merged fee lives in the HousePrice columns of the service line, so no line may
            // point back to it. An uncharged service keeps those columns null rather than zero.
            QVERIFY(own.isEmpty());
            if (s.isNull("HousePrice_Num")) {
                QVERIFY(s.isNull("HousePriceID"));
                charged << "-";
                continue;
            }
            QCOMPARE(s.text("HousePriceID"), PricedVenue::RoomFee);
            QCOMPARE(s.money("HousePrice_Money"), s.money("HousePrice_Num") * m("30"));
            charged << s.money("HousePrice_Num").toString();
            continue;
        }
        // In separate mode the service line stays untouched and the fee is at most one extra line,
        // priced at its units times 30: 1.5 units cost 45.
        QVERIFY(s.isNull("HousePrice_Num"));
        if (own.isEmpty()) {
            charged << "-";
            continue;
        }
        QCOMPARE(own.size(), 1);
        const db::Row& f = own.first();
        QCOMPARE(f.text("PriceId"), PricedVenue::RoomFee);
        QCOMPARE(f.text("HelpStr"), "房费(" + TestVenue::Massage + ")");
        QCOMPARE(f.money("PriceMoney"), f.money("ItemNum") * m("30"));
        QCOMPARE(f.toInt("Money_Locked"), 0);
        // The fee line takes over tag, room, technician, start kind and times from its service.
        // The user and workstation below are checked against the venue's constants instead.
        for (const char* c : {"HandCode", "HouseCode", "EmpCode", "WorkSele", "WorkStartTime", "WorkEndTime", "OrderTime", "BG"})
            QCOMPARE(f.value(c), s.value(c));
        QCOMPARE(f.text("UserCode"), TestVenue::CashierCode);
        QCOMPARE(f.text("ComputerName"), PricedVenue::Workstation);
        charged << f.money("ItemNum").toString();
    }
    QCOMPARE(charged, fees);
}

void TestRoomFee::startKindWithoutValue()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    // WorkSele is left out of the INSERT below, and the line is still charged under the list
    // ",1,". In roomFee a null start kind that came through the merge is charged nothing under the
    // same list.
    v.addRoomFee(TestVenue::Massage, PricedVenue::RoomFee, true, {}, ",1,");
    // A line written without a start kind (not by the merge) counts as kind 1.
    d.exec("INSERT INTO OrderTemp (UserCode, HandCode, HouseCode, EmpCode, PriceId, ItemNum) VALUES (?, 'A01', ?, '', ?, 2)",
           {TestVenue::CashierCode, Room, TestVenue::Massage});
    const qint64 line = d.lastInsertId();
    // Called directly, since the line is already in OrderTemp; tag, room and item repeat what was
    // inserted. The 2 units at 30 give 60.
    pricing::CalcuHouseMoney(d, line, "A01", Room, TestVenue::Massage);
    QCOMPARE(lineOf(d, line).money("HousePrice_Num"), m("2"));
    QCOMPARE(lineOf(d, line).money("HousePrice_Money"), m("60"));
}

void TestRoomFee::bedFee_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("services"); // "technician item quantity"
    QTest::addColumn<QString>("bedUnits");
    struct Case {
        const char* name;
        QStringList services;
        const char* units;
    };
    // Each unit counts as 2 bed units here, so 3 give 6. Technicians are not added together: 1 and
    // 2 units give 4. In the third case the largest clock count is 1 and the largest extra-clock
    // total is 2, so (1 + 2) x 2 = 6. Five goods still give 2, the figure for a single unit.
    const QList<Case> cases{
        {"timed units of one technician", {"08 101 3"}, "6"},
        {"the larger technician's units", {"08 101 1", "09 101 2"}, "4"},
        {"one clock plus the larger extra-clock total", {"08 101 1", "08 102 1", "09 102 2"}, "6"},
        {"goods do not count", {"08 301 5"}, "2"},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases) QTest::newRow(qPrintable(e + ": " + c.name)) << e << c.services << QString(c.units);
}

void TestRoomFee::bedFee()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, services);
    QFETCH(QString, bedUnits);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    v.addBedFee();
    for (const QString& s : services) {
        const QStringList f = s.split(u' ');
        massage(v, 1, qPrintable(f[2]), 1, f[0], f[1]);
    }
    // All services are merged in one go, and however many there are, a single bed-fee line must
    // result.
    selectAll(d);
    const db::RecordSet beds = d.query("SELECT * FROM OrderTemp WHERE SourceID = -1");
    QCOMPARE(beds.size(), 1);
    const db::Row& b = beds.first();
    QCOMPARE(b.money("ItemNum"), Money::parse(bedUnits));
    QCOMPARE(b.money("PriceMoney"), Money::parse(bedUnits) * m("20"));
    QCOMPARE(b.text("PriceId"), PricedVenue::BedFee);
    QCOMPARE(b.text("HouseCode"), Room);
    QCOMPARE(b.text("HandCode"), QString("A01"));
    QCOMPARE(b.value("EmpCode").toString(), QString(""));
    QCOMPARE(b.toInt("WorkSele"), 1);
    QCOMPARE(b.toInt("Money_Locked"), 0);
    QVERIFY(b.isNull("HelpStr"));
    QVERIFY(!b.text("OrderTime").isEmpty());
}

void TestRoomFee::bedFeeOnlyGrows()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    v.addBedFee();
    // Queries again on each call, so it shows the line as the latest merge left it.
    auto bedUnits = [&] { return Money::fromDb(d.scalar("SELECT ItemNum FROM OrderTemp WHERE SourceID = -1")); };
    massage(v, 1, "2", 1, "08");
    selectAll(d);
    QCOMPARE(bedUnits(), m("4"));
    massage(v, 2, "1", 1, "09"); // fewer clocks: unchanged
    selectAll(d);
    QCOMPARE(bedUnits(), m("4"));
    // Lines from earlier merges still count: 09 now has 1 + 2 = 3 units, more than the 2 of 08, so
    // the bed fee rises to 6 units and 6 x 20 = 120. The existing line is updated, which is why
    // the count stays at 1.
    massage(v, 3, "2", 1, "09"); // now 3 clocks for 09
    selectAll(d);
    QCOMPARE(bedUnits(), m("6"));
    QCOMPARE(Money::fromDb(d.scalar("SELECT PriceMoney FROM OrderTemp WHERE SourceID = -1")), m("120"));
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp WHERE SourceID = -1").toInt(), 1);

    // Another cashier in the same room gets a bed-fee line of their own.
    CurUserCode = TestVenue::SupervisorCode;
    massage(v, 4, "1", 1, "08");
    selectAll(d);
    CurUserCode = TestVenue::CashierCode;
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp WHERE SourceID = -1").toInt(), 2);
    QCOMPARE(bedUnits(), m("6"));
}

void TestRoomFee::nothingToCharge()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    v.addBedFee();
    v.addRoomFee(TestVenue::Massage, PricedVenue::RoomFee, false);
    // No technician: a room fee but no bed fee.
    massage(v, 1, "1", 1, "");
    // A room of a type without room-fee rows or beds.
    d.exec("INSERT INTO HouseTypes (HouseType, TypeName) VALUES ('09', '大厅')");
    d.exec("INSERT INTO Houses (HouseCode, HouseType, BedNum) VALUES ('H1', '09', 0)");
    v.addPending({.source = 2, .house = "H1", .emp = "08", .price = TestVenue::Massage});
    // A room whose type is not in HouseTypes.
    d.exec("INSERT INTO Houses (HouseCode, HouseType, BedNum) VALUES ('H2', '77', 2)");
    // Both fees are set up for type 77, so the missing HouseTypes row is what keeps this room from
    // being charged.
    v.addRoomFee(TestVenue::Massage, PricedVenue::RoomFee, false, {}, {}, "77");
    v.addBedFee(PricedVenue::BedFee, "77");
    v.addPending({.source = 3, .house = "H2", .price = TestVenue::Massage});
    selectAll(d);
    // A separate room fee fills HelpStr and a bed fee leaves it null, so this counts room fees
    // alone. The only one expected is for the line without a technician.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp WHERE HelpStr IS NOT NULL").toInt(), 1);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp WHERE SourceID = -1").toInt(), 0);
    QCOMPARE(d.scalar("SELECT HouseCode FROM OrderTemp WHERE HelpStr IS NOT NULL").toString(), Room);

    // A line that is gone ends quietly.
    pricing::CalcuHouseMoney(d, 999999, "A01", Room, TestVenue::Massage);
}

// The tests need no windows, so the GUI-less main is enough. The moc file is included because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRoomFee)
#include "tst_roomfee.moc"
