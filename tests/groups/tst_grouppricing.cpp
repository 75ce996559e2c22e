// Group pricing on both engines: an item's price from the booking's quantity
// prices, its unit prices or the venue's prices with their roundings and the
// half-item rule; the working bill repriced with a quantity price shared over
// a tag's lines of a price group, the other lines one by one and the bill's
// totals, all in one transaction; the room fee (merged or a line of its own)
// within the room type's allowance whatever form the tag was passed in; and
// the room's one bed-fee line, growing with the clocks and never shrinking.
#include "GroupVenue.h"
#include "groups/GroupPricing.h"
#include "platform/db/DbError.h"

#include <QtTest>

using namespace groups;

namespace {

const QString Cashier = TestVenue::CashierCode;
const QString Massage = TestVenue::Massage;
const QString ExtraClock = PricedVenue::ExtraClock;
const QString RoomFee = PricedVenue::RoomFee;
const QString BedFee = PricedVenue::BedFee;
const QString Room = TestVenue::Room;
const QString Tech = TestVenue::Technician;

PriceColumn columnOf(const QString& name) { return name == "guide" ? PriceColumn::Guide : PriceColumn::Guest; }

void apply(GroupVenue& g, PriceColumn column, const QString& tag)
{
    ApplyGroupPrices(g.db(), GroupVenue::Booking, column, tag, Cashier);
}

void houseMoney(GroupVenue& g, qint64 orderId, const QString& tag, const QString& room = Room,
                const QString& item = Massage, PriceColumn column = PriceColumn::Guest)
{
    CalcuGroupHouseMoney(g.db(), orderId, tag, room, item, column, GroupVenue::Booking, Cashier);
}

// Fails the `failAt`-th write (INSERT, UPDATE or COMMIT) on the connection.
void failWrite(db::Database& db, int failAt)
{
    auto writes = std::make_shared<int>(0);
    db.setStatementObserver([=](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        if ((s.startsWith("INSERT") || s.startsWith("UPDATE") || s == "COMMIT") && ++*writes == failAt)
            throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
}

} // namespace

class TestGroupPricing : public QObject {
    Q_OBJECT
private slots:
    void groupPrice_data();
    void groupPrice();
    void sharedQuantityPrice_data();
    void sharedQuantityPrice();
    void linesPricedAloneAndTotals_data() { ENGINE_DATA(); }
    void linesPricedAloneAndTotals();
    void repricingIsOneTransaction_data() { ENGINE_DATA(); }
    void repricingIsOneTransaction();
    void roomFeeWithinAllowance_data();
    void roomFeeWithinAllowance();
    void roomFeeLineCopiesTheService_data() { ENGINE_DATA(); }
    void roomFeeLineCopiesTheService();
    void bedFeeLineGrowsNeverShrinks_data() { ENGINE_DATA(); }
    void bedFeeLineGrowsNeverShrinks();
    void roomChargesThenPricing_data() { ENGINE_DATA(); }
    void roomChargesThenPricing();
};

// Beside the venue's booking: a quantity price of 0 and one of a fractional
// quantity, an item with a unit price only for the guide, items with
// half-item prices and one priced in hundredths.
void TestGroupPricing::groupPrice_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("quantityPrices");
    QTest::addColumn<QString>("booking");
    QTest::addColumn<QString>("expected");
    const QString B = GroupVenue::Booking;
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "quantity price, guest") << Massage << "guest" << "2" << true << B << "160";
        TestDb::newRow(e, "quantity price, guide") << Massage << "guide" << "3" << true << B << "200";
        TestDb::newRow(e, "quantity price of a fraction") << ExtraClock << "guest" << "1.5" << true << B << "120";
        TestDb::newRow(e, "quantity prices off") << Massage << "guest" << "2" << false << B << "180";
        TestDb::newRow(e, "no quantity price for 4") << Massage << "guide" << "4" << true << B << "320";
        TestDb::newRow(e, "a quantity price of 0 is none") << ExtraClock << "guest" << "4" << true << B << "340";
        TestDb::newRow(e, "unit price 0: free") << TestVenue::Ticket << "guide" << "2" << true << B << "0";
        TestDb::newRow(e, "unit price rounded half up") << "306" << "guest" << "3" << false << B << "37.1";
        TestDb::newRow(e, "no unit price in this mode") << GroupVenue::Fruit << "guest" << "2" << false << B
                                                       << "76";
        TestDb::newRow(e, "unit price in the other mode") << GroupVenue::Fruit << "guide" << "2" << false << B
                                                         << "60";
        TestDb::newRow(e, "venue group price") << TestVenue::Goods << "guest" << "3" << true << B << "24";
        TestDb::newRow(e, "another booking's prices") << Massage << "guest" << "2" << true
                                                     << GroupVenue::OtherBooking << "196";
        TestDb::newRow(e, "half item 2.5") << "304" << "guest" << "2.5" << false << B << "146";
        TestDb::newRow(e, "half item 1.5") << "304" << "guest" << "1.5" << false << B << "88";
        TestDb::newRow(e, "half item 0.5") << "304" << "guest" << "0.5" << false << B << "30";
        TestDb::newRow(e, "half item price 0") << "305" << "guest" << "1.5" << false << B << "87";
        TestDb::newRow(e, "venue price rounded half up") << "307" << "guide" << "3" << false << B << "37.1";
        TestDb::newRow(e, "quantity 0") << Massage << "guest" << "0" << true << B << "0";
        TestDb::newRow(e, "unknown item") << "999" << "guest" << "1" << true << B << "0";
    }
}

void TestGroupPricing::groupPrice()
{
    QFETCH(QString, engine);
    QFETCH(QString, item);
    QFETCH(QString, column);
    QFETCH(QString, quantity);
    QFETCH(bool, quantityPrices);
    QFETCH(QString, booking);
    QFETCH(QString, expected);
    GroupVenue g(engine);
    g.addQuantityPrice(ExtraClock, "1.5", 120, 110);
    g.addQuantityPrice(ExtraClock, "4", 0, QVariant());
    g.addUnitPrice(GroupVenue::Fruit, QVariant(), 30);
    auto item_ = [&](const QString& id, const char* price, const char* half) {
        venue::PriceDef p;
        p.id = id, p.name = id, p.type = QStringLiteral("小吃"), p.price = Money::parse(price);
        p.halfItemPrice = Money::parse(half);
        venue::addPrice(g.db(), p);
        g.db().exec("UPDATE Prices SET GroupPrice = 0 WHERE PriceID = ?", {id});
    };
    item_("304", "58", "30");
    item_("305", "58", "0");
    item_("306", "40", "0");
    item_("307", "12.35", "0");
    g.addUnitPrice("306", "12.35", "12.35");

    const Money got = GetGroupPrice(g.db(), item, columnOf(column), Money::parse(quantity), booking, quantityPrices);
    QCOMPARE(got.toString(), expected);
}

// Lines "tag|item|quantity|PriceMoney|locked|start"; the amounts after
// repricing, in the order of the lines.
void TestGroupPricing::sharedQuantityPrice_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("expected");
    const QString T1 = GroupVenue::Tag1, T2 = GroupVenue::Tag2;
    const QString M = "|" + Massage + "|", X = "|" + ExtraClock + "|";
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "two items of a group share the price for 2")
            << QStringList{T1 + M + "1|0|0|", T1 + X + "1|0|0|"} << T1 << "guest" << QStringList{"80", "80"};
        TestDb::newRow(e, "no price for 4: the first item's unit price")
            << QStringList{T1 + M + "2|0|0|", T1 + X + "2|0|0|"} << T1 << "guest" << QStringList{"180", "180"};
        TestDb::newRow(e, "the rest to the latest start")
            << QStringList{T1 + M + "1|0|0|2024-03-15 10:00:00", T1 + X + "1|0|0|2024-03-15 10:30:00",
                           T1 + M + "1|0|0|2024-03-15 10:15:00"}
            << T1 << "guest" << QStringList{"76", "78", "76"};
        TestDb::newRow(e, "the rest to the largest quantity")
            << QStringList{T1 + X + "1|0|0|2024-03-15 11:00:00", T1 + M + "2|0|0|"} << T1 << "guide"
            << QStringList{"66", "134"};
        TestDb::newRow(e, "a fractional sum is cut half to even")
            << QStringList{T1 + X + "0.5|0|0|", T1 + M + "2|0|0|"} << T1 << "guest" << QStringList{"56", "169"};
        TestDb::newRow(e, "below one unit the first line takes all")
            << QStringList{T1 + M + "0.5|0|0|", T1 + X + "0|9|0|"} << T1 << "guest" << QStringList{"45", "0"};
        TestDb::newRow(e, "a locked line of a run is repriced")
            << QStringList{T1 + M + "1|98|1|", T1 + X + "1|0|0|"} << T1 << "guest" << QStringList{"80", "80"};
        TestDb::newRow(e, "a sum of 0 keeps the amounts")
            << QStringList{T1 + M + "1|98|0|", T1 + X + "-1|-88|0|"} << T1 << "guest"
            << QStringList{"98", "-88"};
        TestDb::newRow(e, "each tag its own sum, at the run's first item's prices")
            << QStringList{T1 + M + "1|0|0|", T2 + X + "1|0|0|", T1 + X + "1|0|0|"} << "" << "guest"
            << QStringList{"80", "90", "80"};
        TestDb::newRow(e, "other tags keep their amounts")
            << QStringList{T1 + M + "1|0|0|", T2 + M + "1|7|0|", T2 + X + "1|7|0|"} << T1 << "guide"
            << QStringList{"80", "7", "7"};
    }
}

void TestGroupPricing::sharedQuantityPrice()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, lines);
    QFETCH(QString, tag);
    QFETCH(QString, column);
    QFETCH(QStringList, expected);
    GroupVenue g(engine);
    for (const QString& l : lines) {
        const QStringList f = l.split('|');
        g.addLine({.hand = f[0], .price = f[1], .num = f[2], .priceMoney = f[3], .locked = f[4].toInt(),
                   .start = f[5].isEmpty() ? QVariant() : QVariant(f[5])});
    }
    apply(g, columnOf(column), tag);
    QCOMPARE(TestDb::rowsOf(g.db(), "SELECT PriceMoney FROM OrderTemp ORDER BY OrderID"), expected);
}

// Lines outside any run are priced alone unless locked or of no quantity;
// the totals of every line of the cashier follow, another cashier's bill
// stays as it is.
void TestGroupPricing::linesPricedAloneAndTotals()
{
    QFETCH(QString, engine);
    GroupVenue g(engine);
    const QString T1 = GroupVenue::Tag1, T2 = GroupVenue::Tag2;
    g.addLine({.hand = T1, .price = TestVenue::Goods, .num = "3"});
    g.addLine({.hand = T1, .price = TestVenue::Ticket, .num = "1", .priceMoney = "68", .locked = 1});
    g.addLine({.hand = T1, .price = GroupVenue::Fruit, .num = "0", .priceMoney = "5"});
    g.addLine({.hand = T1, .price = TestVenue::Ticket, .num = "1", .houseMoney = "25"});
    g.addLine({.hand = T2, .price = TestVenue::Goods, .num = "1", .priceMoney = "10"});
    g.addLine({.hand = T1, .price = TestVenue::Goods, .num = "1", .user = TestVenue::SupervisorCode});

    apply(g, PriceColumn::Guest, T1);
    QCOMPARE(g.amounts(), (QStringList{"005|301|3|24|24|0", "005|001|1|68|68|0", "005|303|0|5|5|0",
                                       "005|001|1|50|75|25", "012|301|1|10|10|0"}));
    QCOMPARE(TestDb::rowsOf(g.db(), "SELECT RecvMoney, PriceRecvMoney FROM OrderTemp WHERE UserCode = ? "
                                    "ORDER BY OrderID", {Cashier}),
             (QStringList{"24|24", "68|68", "5|5", "75|50", "10|10"}));
    QCOMPARE(g.amounts(TestVenue::SupervisorCode), QStringList{"005|301|1|0|null|0"});

    apply(g, PriceColumn::Guide, "");
    QCOMPARE(g.amounts(), (QStringList{"005|301|3|24|24|0", "005|001|1|68|68|0", "005|303|0|5|5|0",
                                       "005|001|1|0|25|25", "012|301|1|8|8|0"}));

    // An empty bill: nothing to write.
    g.db().exec("DELETE FROM OrderTemp WHERE UserCode = ?", {Cashier});
    int writes = 0;
    g.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (sql.trimmed().startsWith("UPDATE", Qt::CaseInsensitive)) ++writes;
    });
    apply(g, PriceColumn::Guest, "");
    g.db().setStatementObserver({});
    QCOMPARE(writes, 0);
}

// A failure at any write of a repricing leaves every amount as it was.
void TestGroupPricing::repricingIsOneTransaction()
{
    QFETCH(QString, engine);
    GroupVenue g(engine);
    g.addLine({.hand = GroupVenue::Tag1, .price = Massage, .num = "1"});
    g.addLine({.hand = GroupVenue::Tag1, .price = ExtraClock, .num = "1"});
    g.addLine({.hand = GroupVenue::Tag1, .price = TestVenue::Goods, .num = "2"});
    const QStringList before = g.amounts();
    for (int failAt = 1; failAt <= 5; ++failAt) {
        failWrite(g.db(), failAt);
        QVERIFY_THROWS_EXCEPTION(db::DbError, apply(g, PriceColumn::Guest, ""));
        g.db().setStatementObserver({});
        QVERIFY(!g.db().inTransaction());
        QCOMPARE(g.amounts(), before);
    }
    apply(g, PriceColumn::Guest, "");
    QCOMPARE(g.amounts(), (QStringList{"005|101|1|80|80|0", "005|102|1|80|80|0", "005|301|2|16|16|0"}));
}

// Service lines of a massage in room 101 (cap 2 units per tag), one after
// the other, each followed by its room fee; the caller passes the padded tag
// while the lines may store another form.
void TestGroupPricing::roomFeeWithinAllowance_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("merged");
    QTest::addColumn<QVariant>("cap");
    QTest::addColumn<QString>("storedTag");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("quantities");
    QTest::addColumn<QStringList>("expected"); // tag|item|qty|PriceMoney|HousePriceID|HousePrice_Num|HousePrice_Money|HelpStr
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "separate lines up to the cap")
            << false << QVariant(2) << "005" << "guest" << QStringList{"1", "2", "1"}
            << QStringList{"005|101|1|0|null|null|null|null", "005|901|1|25|null|null|null|房费(101)",
                           "005|101|2|0|null|null|null|null", "005|901|1|25|null|null|null|房费(101)",
                           "005|101|1|0|null|null|null|null"};
        TestDb::newRow(e, "separate, stored unpadded")
            << false << QVariant(2) << "5" << "guest" << QStringList{"2", "1"}
            << QStringList{"5|101|2|0|null|null|null|null", "5|901|2|45|null|null|null|房费(101)",
                           "5|101|1|0|null|null|null|null"};
        TestDb::newRow(e, "merged up to the cap")
            << true << QVariant(2) << "005" << "guide" << QStringList{"1", "3", "1"}
            << QStringList{"005|101|1|0|901|1|20|null", "005|101|3|0|901|1|20|null", "005|101|1|0|null|null|null|null"};
        TestDb::newRow(e, "merged, stored unpadded")
            << true << QVariant(2) << "5" << "guest" << QStringList{"1", "1", "1"}
            << QStringList{"5|101|1|0|901|1|25|null", "5|101|1|0|901|1|25|null", "5|101|1|0|null|null|null|null"};
        TestDb::newRow(e, "no cap: every unit")
            << false << QVariant() << "005" << "guest" << QStringList{"3"}
            << QStringList{"005|101|3|0|null|null|null|null", "005|901|3|75|null|null|null|房费(101)"};
    }
}

void TestGroupPricing::roomFeeWithinAllowance()
{
    QFETCH(QString, engine);
    QFETCH(bool, merged);
    QFETCH(QVariant, cap);
    QFETCH(QString, storedTag);
    QFETCH(QString, column);
    QFETCH(QStringList, quantities);
    QFETCH(QStringList, expected);
    GroupVenue g(engine);
    g.db().exec("DELETE FROM HouseType_Prices");
    g.v.addRoomFee(Massage, RoomFee, merged, cap);
    g.addQuantityPrice(RoomFee, "2", 45, QVariant());
    for (const QString& qty : quantities) {
        const qint64 id = g.addLine({.hand = storedTag, .price = Massage, .num = qty, .house = Room});
        houseMoney(g, id, GroupVenue::Tag1, Room, Massage, columnOf(column));
    }
    QCOMPARE(TestDb::rowsOf(g.db(), "SELECT HandCode, PriceID, ItemNum, PriceMoney, HousePriceID, HousePrice_Num, "
                                    "HousePrice_Money, HelpStr FROM OrderTemp ORDER BY OrderID"),
             expected);
    // No technician: no bed fee.
    QCOMPARE(g.db().scalar("SELECT COUNT(*) FROM OrderTemp WHERE SourceID = -1").toInt(), 0);
}

// A separate room-fee line belongs to its service line and carries its
// room, technician, batch and times; a vanished service line brings nothing.
void TestGroupPricing::roomFeeLineCopiesTheService()
{
    QFETCH(QString, engine);
    GroupVenue g(engine);
    const qint64 id = g.addLine({.hand = GroupVenue::Tag1, .price = Massage, .num = "1", .house = Room, .emp = Tech,
                                 .start = "2024-03-15 10:00:00"});
    g.db().exec("UPDATE OrderTemp SET WorkEndTime = '2024-03-15 11:00:00', BG = '7', WorkSele = 2 WHERE OrderID = ?",
                {id});
    houseMoney(g, id, GroupVenue::Tag1);
    QCOMPARE(TestDb::rowsOf(g.db(),
                            "SELECT F.HandCode, F.HouseCode, F.EmpCode, F.WorkSele, F.BG, F.Money_Locked, F.UserCode, "
                            "CASE WHEN F.WorkStartTime = S.WorkStartTime AND F.WorkEndTime = S.WorkEndTime AND "
                            "F.OrderTime = S.OrderTime THEN 'same times' ELSE 'other times' END "
                            "FROM OrderTemp F INNER JOIN OrderTemp S ON S.OrderID = F.SourceID WHERE F.PriceID = ?",
                            {RoomFee}),
             QStringList{"005|101|08|2|7|0|101|same times"});

    const QStringList before = g.amounts();
    houseMoney(g, id + 100, GroupVenue::Tag1);
    QCOMPARE(g.amounts(), before);
}

// Room 101 has 2 beds. Tags 005, 012 and 013 work there; the bed-fee line
// is the room's, opened by the first tag, raised by the add-clocks and never
// lowered.
void TestGroupPricing::bedFeeLineGrowsNeverShrinks()
{
    QFETCH(QString, engine);
    GroupVenue g(engine);
    g.db().exec("DELETE FROM HouseType_Prices");
    const auto bedLines = [&] {
        return TestDb::rowsOf(g.db(), "SELECT HandCode, HouseCode, PriceID, ItemNum, PriceMoney, EmpCode, WorkSele, "
                                      "Money_Locked, BG, CASE WHEN OrderTime IS NULL THEN 'no time' ELSE 'timed' END "
                                      "FROM OrderTemp WHERE SourceID = -1 ORDER BY OrderID");
    };
    const auto service = [&](const QString& tag, const QString& item, const char* num, const QString& emp,
                             const QString& room = Room) {
        const qint64 id = g.addLine({.hand = tag, .price = item, .num = num, .house = room, .emp = emp});
        g.db().exec("UPDATE OrderTemp SET BG = ? WHERE OrderID = ?", {tag == "005" ? "7" : "8", id});
        houseMoney(g, id, tag, room, item);
        return id;
    };

    service(GroupVenue::Tag1, Massage, "1", Tech);
    QCOMPARE(bedLines(), QStringList{"005|101|902|2|30||1|0|7|timed"});
    // Two add-clocks of one technician: 1 + 2 clocks, 6 units.
    const qint64 extra = service(GroupVenue::Tag2, ExtraClock, "2", Tech);
    QCOMPARE(bedLines(), QStringList{"005|101|902|6|90||1|0|7|timed"});
    // Another technician's massage: the count stays 3.
    service(GroupVenue::Tag3, Massage, "1", "09");
    QCOMPARE(bedLines(), QStringList{"005|101|902|6|90||1|0|7|timed"});
    // The add-clocks gone, a later count of 2 keeps the line's 6 units.
    g.db().exec("DELETE FROM OrderTemp WHERE OrderID = ?", {extra});
    service(GroupVenue::Tag2, Massage, "1", Tech);
    QCOMPARE(bedLines(), QStringList{"005|101|902|6|90||1|0|7|timed"});
    // A line without a technician brings no bed fee.
    service(GroupVenue::Tag1, Massage, "3", "", TestVenue::OtherRoom);
    QCOMPARE(bedLines().size(), 1);
    // Without add-clocks, the most clocks by one technician: 2 × 2 beds, at
    // the quantity price for 4 units.
    service(GroupVenue::Tag1, Massage, "2", Tech, TestVenue::OtherRoom);
    QCOMPARE(bedLines().last(), "005|102|902|4|50||1|0|7|timed");
    // A room of no beds has no bed fee.
    g.db().exec("DELETE FROM OrderTemp");
    g.db().exec("UPDATE Houses SET BedNum = NULL WHERE HouseCode = ?", {Room});
    service(GroupVenue::Tag1, Massage, "1", Tech);
    QCOMPARE(bedLines(), QStringList{});
}

// The charges of a taken-in line, then the repricing: the merged room fee
// adds to the line's amount, the bed-fee line is priced like any other, and
// a failure while charging leaves neither fee behind.
void TestGroupPricing::roomChargesThenPricing()
{
    QFETCH(QString, engine);
    GroupVenue g(engine);
    g.db().exec("UPDATE HouseType_Prices SET HeBingBL = 1");
    const qint64 id = g.addLine({.hand = GroupVenue::Tag1, .price = Massage, .num = "1", .house = Room, .emp = Tech,
                                 .priceMoney = "98", .locked = 1});
    for (int failAt = 1; failAt <= 3; ++failAt) {
        failWrite(g.db(), failAt);
        QVERIFY_THROWS_EXCEPTION(db::DbError, houseMoney(g, id, GroupVenue::Tag1));
        g.db().setStatementObserver({});
        QCOMPARE(g.amounts(), QStringList{"005|101|1|98|null|0"});
    }
    houseMoney(g, id, GroupVenue::Tag1);
    apply(g, PriceColumn::Guest, GroupVenue::Tag1);
    QCOMPARE(g.amounts(), (QStringList{"005|101|1|90|115|25", "005|902|2|30|30|0"}));
}

QTEST_MAIN(TestGroupPricing)
#include "tst_grouppricing.moc"
