/*
 * Checks the pricing helpers in two halves. The first runs tables of inputs through functions that
 * need no database: item lists, price rules, amount bounds, the split of free units, and lengths
 * of time. The second opens a TestDb for the engine named by the data row, puts a PricedVenue on
 * it, and follows rows through OrderTemp and OrderTemp_Calculate. There a grant moves units from
 * ItemNum to FreeNum and leaves a row behind, and giving back reads that row to undo the move.
 * Lines and grants belong to the cashier in the global CurUserCode, so its value at the time of a
 * call decides what is found.
 */
#include "PricedVenue.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "pricing/PricingLines.h"
#include "pricing/RuleTables.h"

#include <QTest>

using namespace pricing;

namespace {

// Amounts are written as text so that a value such as 99.99 never passes through a binary
// floating-point number. Latin-1 is enough for digits, sign and point.
Money m(const char* text) { return Money::parse(QString::fromLatin1(text)); }

// "item:qty item:qty" → lines
QList<RuleLine> lines(const QString& text)
{
    // The item is the text before the first colon and the quantity is what follows, so "A:1 B:-1"
    // gives A with 1 and B with -1. Empty text gives no lines.
    QList<RuleLine> out;
    for (const QString& l : text.split(u' ', Qt::SkipEmptyParts))
        out.append({l.section(u':', 0, 0), Money::parse(l.section(u':', 1))});
    return out;
}

// Keeps the order of the text, since AllotFreeUnits is compared position by position: "6 4"
// becomes 6, then 4.
QVector<Money> amounts(const QString& text)
{
    QVector<Money> out;
    for (const QString& a : text.split(u' ', Qt::SkipEmptyParts)) out << Money::parse(a);
    return out;
}

// Writes a line straight into the table, past InsertOrderTemp, so a test can choose ItemNum and
// FreeNum freely. The amount is always 0; a test that needs another sets it afterwards. Leaving
// out freeNum stores NULL, which is not the same starting point as 0.
qint64 workingLine(db::Database& d, const QString& item, const char* num, const QVariant& freeNum = {},
                   const QString& user = TestVenue::CashierCode)
{
    // The byte array made from freeNum is a temporary that lives until the whole statement ends,
    // so m() can still read its constData() here.
    d.exec("INSERT INTO OrderTemp (UserCode, HandCode, HouseCode, PriceId, ItemNum, FreeNum, PriceMoney) "
           "VALUES (?, 'A01', '', ?, ?, ?, 0)",
           {user, item, m(num).toDb(), freeNum.isNull() ? QVariant() : m(freeNum.toByteArray().constData()).toDb()});
    // Must follow the insert directly on the same connection, as another insert would change the
    // id.
    return d.lastInsertId();
}

} // namespace

// QtTest runs each private slot as a test and pairs it with the slot of the same name plus _data,
// which supplies its rows. Rename the two together, or the test loses its data and QFETCH fails.
class TestPricingLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemLists_data();
    void itemLists();
    void priceRule_data();
    void priceRule();
    void countsByLists_data();
    void countsByLists();
    void moneyBounds_data();
    void moneyBounds();
    void allotFreeUnits_data();
    void allotFreeUnits();
    void lengthsOfTime_data();
    void lengthsOfTime();

    // From here on the rows name database engines; the body fetches "engine" and builds its own
    // TestDb from it.
    void insertOrderTemp_data() { ENGINE_DATA(); }
    void insertOrderTemp();
    void freeNumAndHouseType_data() { ENGINE_DATA(); }
    void freeNumAndHouseType();
    void labelledLines_data() { ENGINE_DATA(); }
    void labelledLines();
    void grantsAndGiveBack_data() { ENGINE_DATA(); }
    void grantsAndGiveBack();
    void ruleRowsInOrder_data() { ENGINE_DATA(); }
    void ruleRowsInOrder();
};

void TestPricingLines::itemLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("inItems");
    QTest::addColumn<bool>("handTypeApplies");
    QTest::newRow("listed") << ",01,02," << "02" << true << true;
    // An item matches when it has a separator on both sides: ",01,02" does not contain ",02,". The
    // next row fails likewise, as ",012," does not contain ",01,".
    QTest::newRow("last item without closing comma") << ",01,02" << "02" << false << false;
    QTest::newRow("part of an item") << ",012," << "01" << false << false;
    QTest::newRow("letter case ignored") << ",ab,VIP," << "vip" << true << true;
    // Here the two functions part: an empty or blank list names no item, yet as a restriction on
    // hand types it restricts nothing.
    QTest::newRow("empty list") << "" << "01" << false << true;
    QTest::newRow("blank list") << "  " << "01" << false << true;
    // The list contains ",,", so a bare search for the framed empty value would find it. An empty
    // value has to be turned away before the search.
    QTest::newRow("empty value") << ",01,,02," << "" << false << false;
    QTest::newRow("tag without type, list set") << ",01," << "" << false << false;
}

void TestPricingLines::itemLists()
{
    QFETCH(QString, list);
    QFETCH(QString, value);
    QFETCH(bool, inItems);
    QFETCH(bool, handTypeApplies);
    QCOMPARE(InItemList(list, value), inItems);
    QCOMPARE(HandTypeApplies(list, value), handTypeApplies);
    // The same list framed by slashes.
    QString slashed = list;
    // replace() changes slashed in place and returns it, so the list and the separator passed
    // along agree.
    QCOMPARE(InFramedList(slashed.replace(u',', u'/'), value, u'/'), inItems);
}

void TestPricingLines::priceRule_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<bool>("test");
    QTest::addColumn<bool>("condition");
    // The one row where the two results differ: an empty rule is not met by any line, but as a
    // condition it holds.
    QTest::newRow("empty rule") << "" << "B:1" << false << true;
    QTest::newRow("comma item present") << ",B," << "A:1 B:1" << true << true;
    QTest::newRow("comma item absent") << ",B," << "A:1" << false << false;
    QTest::newRow("slash item drops it") << ",B,/C/" << "B:1 C:2" << false << false;
    // With the row above it, this shows that line order does not matter: a slash item drops the
    // rule even when the comma item comes after it.
    QTest::newRow("slash item before the comma item") << ",B,/C/" << "C:1 B:1" << false << false;
    QTest::newRow("slash item alone") << ",B,/C/" << "C:1" << false << false;
    // Presence means a quantity above zero. A wholly free line has 0 and a returned one is
    // negative, so neither can meet a rule, nor can a line at 0 drop one.
    QTest::newRow("wholly free comma item does not raise") << ",B," << "B:0" << false << false;
    QTest::newRow("wholly free slash item does not drop") << ",B,/C/" << "B:1 C:0" << true << true;
    QTest::newRow("returned units do not count") << ",B," << "B:-1" << false << false;
    QTest::newRow("letter case ignored") << ",b,/c/" << "B:1" << true << true;
    // "0" has no separators around it, so even an item called 0 does not match, and since the rule
    // is not empty the condition fails too.
    QTest::newRow("the service charge's null rule") << "0" << "0:1" << false << false;
}

void TestPricingLines::priceRule()
{
    QFETCH(QString, rule);
    QFETCH(QString, lines);
    QFETCH(bool, test);
    QFETCH(bool, condition);
    // The fetched variable lines hides the helper of the same name; the leading :: reaches the
    // function.
    QCOMPARE(PriceRuleTest(rule, ::lines(lines)), test);
    QCOMPARE(PriceRuleCondition(rule, ::lines(lines)), condition);
}

void TestPricingLines::countsByLists_data()
{
    QTest::addColumn<QString>("include");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("counts");
    QTest::newRow("no lists") << "" << "" << "01" << true;
    // The item is on both lists and still counts, so the include list wins over the exclude list.
    QTest::newRow("included") << ",01," << ",01," << "01" << true;
    QTest::newRow("not included") << ",02," << "" << "01" << false;
    QTest::newRow("excluded") << "" << ",01," << "01" << false;
    QTest::newRow("not excluded") << "" << ",02," << "01" << true;
}

void TestPricingLines::countsByLists()
{
    QFETCH(QString, include);
    QFETCH(QString, exclude);
    QFETCH(QString, item);
    QFETCH(bool, counts);
    QCOMPARE(CountsByLists(include, exclude, item), counts);
}

void TestPricingLines::moneyBounds_data()
{
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("contains");
    QTest::newRow("within") << QVariant("100") << QVariant("200") << "150" << true;
    QTest::newRow("at the lower bound") << QVariant("100") << QVariant("200") << "100" << true;
    QTest::newRow("at the upper bound") << QVariant("100") << QVariant("200") << "200" << true;
    QTest::newRow("below") << QVariant("100") << QVariant("200") << "99.99" << false;
    QTest::newRow("above") << QVariant("100") << QVariant("200") << "200.01" << false;
    // Both bounds must be set before either takes effect: 5 passes a lone minimum of 100, and 500
    // passes a lone maximum of 100.
    QTest::newRow("only a lower bound bounds nothing") << QVariant("100") << QVariant() << "5" << true;
    QTest::newRow("only an upper bound bounds nothing") << QVariant() << QVariant("100") << "500" << true;
}

void TestPricingLines::moneyBounds()
{
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);
    QFETCH(QString, base);
    QFETCH(bool, contains);
    // The row is built in memory, its values in the same order as the column names.
    const db::Row rule(db::ColumnIndex::of({"moneyrule_minmoney", "moneyrule_maxmoney"}), {min, max});
    QCOMPARE(MoneyBounds::of(rule).contains(Money::parse(base)), contains);
}

void TestPricingLines::allotFreeUnits_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("paid");
    QTest::addColumn<QString>("taken");
    // The first line gives all its 6, leaving 7 - 6 = 1 for the second, which keeps 3 paid units.
    QTest::newRow("first line wholly, the rest from the next") << "7" << "6 4" << "6 1";
    QTest::newRow("one line enough") << "2" << "1 3" << "1 1";
    // The 0 and -1 lines take nothing and leave the wanted 3 unchanged. Counting -1 as taken would
    // raise the remainder to 4.
    QTest::newRow("lines that may not receive are passed over") << "3" << "0 -1 5" << "0 0 3";
    QTest::newRow("fractions") << "1.5" << "0.5 2" << "0.5 1";
    // Only 5 units are there to take; the other 4 wanted are dropped without an error.
    QTest::newRow("more wanted than paid") << "9" << "2 3" << "2 3";
    QTest::newRow("nothing wanted") << "0" << "2" << "0";
}

void TestPricingLines::allotFreeUnits()
{
    QFETCH(QString, wanted);
    QFETCH(QString, paid);
    QFETCH(QString, taken);
    QCOMPARE(AllotFreeUnits(Money::parse(wanted), amounts(paid)), amounts(taken));
}

void TestPricingLines::lengthsOfTime_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("hours");
    QTest::newRow("whole hours") << "2024-03-15 14:00:00" << "2024-03-15 17:00:00" << 180 << "3";
    // Seconds are cut off both times before subtracting, so one second across a minute mark counts
    // as a full minute. 1 / 60 is then rounded to four places, 0.0167.
    QTest::newRow("seconds ignored") << "2024-03-15 14:00:59" << "2024-03-15 14:01:00" << 1 << "0.0167";
    QTest::newRow("within one minute") << "2024-03-15 14:00:00" << "2024-03-15 14:00:59" << 0 << "0";
    // 30 minutes to midnight and 110 after it make 140; 140 / 60 = 2.3333.
    QTest::newRow("over midnight") << "2024-03-15 23:30:00" << "2024-03-16 01:50:30" << 140 << "2.3333";
    QTest::newRow("backwards") << "2024-03-15 15:00:00" << "2024-03-15 14:20:00" << -40 << "-0.6667";
    // The times are plain clock readings without a zone, so a night on which clocks are moved
    // still gives 3 hours.
    QTest::newRow("summer time does not count") << "2024-03-31 01:00:00" << "2024-03-31 04:00:00" << 180 << "3";
    QTest::newRow("no moment") << "" << "2024-03-15 14:00:00" << 0 << "0";
}

void TestPricingLines::lengthsOfTime()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, minutes);
    QFETCH(QString, hours);
    QCOMPARE(MinutesBetween(from, to), qint64(minutes));
    QCOMPARE(HoursBetween(from, to), Money::parse(hours));
}

void TestPricingLines::labelledLines()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    QCOMPARE(FindLabelledLine(d, "最低消费"), qint64(0));
    // InsertOrderTemp takes the owner from this global. It is set back right after the insert, or
    // the searches below would look among the supervisor's lines.
    CurUserCode = TestVenue::SupervisorCode;
    InsertOrderTemp(d, "A01", "", TestVenue::Goods, m("1"), "最低消费", "", ""); // another cashier's
    CurUserCode = TestVenue::CashierCode;
    const qint64 a01 = InsertOrderTemp(d, "a01", "", TestVenue::Goods, m("1"), "最低消费", "", "");
    const qint64 room = InsertOrderTemp(d, "", TestVenue::Room, TestVenue::Goods, m("1"), "最低消费", "", "");
    // The room line carries the label too, but without a hand tag given the earlier a01 line is
    // returned. The supervisor's line, older still, is passed over.
    QCOMPARE(FindLabelledLine(d, "最低消费"), a01);
    QCOMPARE(FindLabelledLine(d, "最低消费", QString("A01")), a01);
    QCOMPARE(FindLabelledLine(d, "最低消费", QString("A02")), qint64(0));
    // An empty hand tag is not the same as none given: it asks for a line without a tag, here the
    // room's.
    QCOMPARE(FindLabelledLine(d, "最低消费", QString(""), TestVenue::Room), room);
    QCOMPARE(FindLabelledLine(d, "最低消费-1"), qint64(0));

    FixLineAmount(d, a01, m("120.5"));
    const db::Row r = d.query("SELECT PriceMoney, Money_Locked FROM OrderTemp WHERE OrderID = ?", {a01}).first();
    QCOMPARE(r.money("PriceMoney"), m("120.5"));
    QCOMPARE(r.toInt("Money_Locked"), 1);
}

void TestPricingLines::insertOrderTemp()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();

    // The database clock is read before and after the inserts, so the stored time can be checked
    // without trusting the test machine's clock. The text form sorts by time, so comparing strings
    // is enough.
    const QString before = d.scalar("SELECT GETDATE()").toString();
    const qint64 now = InsertOrderTemp(d, "A01", "", TestVenue::Massage, m("2.5"), "门票", "", "");
    const qint64 given = InsertOrderTemp(d, "", TestVenue::Room, TestVenue::Goods, m("3"), "房间套餐-1-101",
                                         "2024-03-15 14:00:00", "2024-03-15 15:00:00");
    // A quantity of zero and an unknown item are both accepted and stored with an amount of 0.
    const qint64 none = InsertOrderTemp(d, "A01", "", TestVenue::Goods, Money(), "x", "", "");
    const qint64 unknown = InsertOrderTemp(d, "A01", "", "NOPE", m("2"), "x", "", "");
    const QString after = d.scalar("SELECT GETDATE()").toString();

    auto row = [&](qint64 id) { return d.query("SELECT * FROM OrderTemp WHERE OrderID = ?", {id}).first(); };
    const db::Row a = row(now);
    // Two whole units at 98 and the half-item price for the fraction.
    for (const char* c : {"PriceMoney", "PriceRecvMoney", "ShouldMoney", "RecvMoney"}) QCOMPARE(a.money(c), m("246"));
    QCOMPARE(a.text("HandCode"), QString("A01"));
    QCOMPARE(a.value("HouseCode").toString(), QString(""));
    // A NULL also reads as an empty string, so the comparison above cannot tell the two apart
    // without this check.
    QVERIFY(!a.isNull("HouseCode"));
    QCOMPARE(a.value("EmpCode").toString(), QString(""));
    QVERIFY(!a.isNull("EmpCode"));
    QCOMPARE(a.toInt("WorkSele"), 1);
    QCOMPARE(a.text("HelpStr"), QString("门票"));
    QCOMPARE(a.text("UserCode"), TestVenue::CashierCode);
    QCOMPARE(a.text("ComputerName"), PricedVenue::Workstation);
    QVERIFY(a.text("WorkStartTime") >= before && a.text("WorkStartTime") <= after);
    // Empty start and end times mean now, and one single moment fills all three columns.
    QCOMPARE(a.text("WorkEndTime"), a.text("WorkStartTime"));
    QCOMPARE(a.text("OrderTime"), a.text("WorkStartTime"));
    for (const char* c : {"FreeNum", "SourceID", "Money_Locked", "HousePriceID", "HousePrice_Num", "HousePrice_Money"})
        QVERIFY2(a.isNull(c), c);

    const db::Row b = row(given);
    QCOMPARE(b.text("WorkStartTime"), QString("2024-03-15 14:00:00"));
    QCOMPARE(b.text("WorkEndTime"), QString("2024-03-15 15:00:00"));
    QCOMPARE(b.text("HouseCode"), TestVenue::Room);
    QCOMPARE(b.money("PriceMoney"), m("30"));
    QCOMPARE(row(none).money("ShouldMoney"), Money());
    QVERIFY(!row(none).isNull("ShouldMoney"));
    QCOMPARE(row(unknown).money("PriceMoney"), Money());
    QVERIFY(!row(unknown).isNull("PriceMoney"));
}

void TestPricingLines::freeNumAndHouseType()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    QCOMPARE(GetCalcuFreeNum(d, ",01,", 7, "门票"), Money());

    // OrderID is fixed at 1, so rows differ just in the columns the sum filters by.
    auto grant = [&](const QVariant& list, qint64 source, const QString& type, const char* num, const QString& user) {
        d.exec("INSERT INTO OrderTemp_Calculate (OrderID, PriceList, FreeNum, Source_OrderID, FreeType, UserCode) "
               "VALUES (1, ?, ?, ?, ?, ?)",
               {list, m(num).toDb(), source, type, user});
    };
    grant(",01,", 7, "门票", "1", TestVenue::CashierCode);
    grant(",01,", 7, "门票", "0.5", TestVenue::CashierCode);
    grant(",01,", 7, "门票", "4", TestVenue::SupervisorCode); // another cashier's
    grant(",01,", 8, "门票", "4", TestVenue::CashierCode);    // another source
    grant(",02,", 7, "门票", "4", TestVenue::CashierCode);    // another list
    grant(QVariant(), 3, "减免套餐-3-a01", "2", TestVenue::CashierCode);
    // 1 + 0.5; each of the three rows of 4 misses in one column: cashier, source or list.
    QCOMPARE(GetCalcuFreeNum(d, ",01,", 7, "门票"), m("1.5"));
    // A reduction's grants have no list; the hand tag in the label compares ignoring case.
    QCOMPARE(GetCalcuFreeNum(d, "", 3, "减免套餐-3-A01"), m("2"));

    QCOMPARE(GetHouseType(d, TestVenue::Room), TestVenue::RoomType);
    QCOMPARE(GetHouseType(d, "999"), QString());
    QCOMPARE(GetHouseType(d, ""), QString());
}

void TestPricingLines::grantsAndGiveBack()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    const qint64 a = workingLine(d, TestVenue::Goods, "6");
    const qint64 b = workingLine(d, TestVenue::Goods, "4", "1");
    // Just a source number; no package row with this id is inserted.
    const qint64 package = 99;

    WriteGrant(d, a, "3", m("6"), package, "房间套餐");
    WriteGrant(d, b, "3", m("1"), package, "房间套餐");
    WriteGrant(d, b, "", m("2"), 5, "减免套餐-5-A01");
    // Paid and free units as "ItemNum/FreeNum". Line b starts at 4/1, goes to 3/2 with the first
    // grant of 1 and to 1/4 with the grant of 2.
    auto qty = [&](qint64 id) {
        const db::Row r = d.query("SELECT ItemNum, FreeNum FROM OrderTemp WHERE OrderID = ?", {id}).first();
        return r.money("ItemNum").toString() + "/" + r.money("FreeNum").toString();
    };
    QCOMPARE(qty(a), QString("0/6"));
    QCOMPARE(qty(b), QString("1/4"));
    QCOMPARE(GetCalcuFreeNum(d, "3", package, "房间套餐"), m("7"));
    const db::Row g = d.query("SELECT * FROM OrderTemp_Calculate WHERE OrderID = ? AND Source_OrderID = ?", {a, package}).first();
    QCOMPARE(g.text("UserCode"), TestVenue::CashierCode);
    QVERIFY(!g.text("ModiTime").isEmpty());

    // Another cashier's grant of the same source is not theirs to give back.
    d.exec("INSERT INTO OrderTemp_Calculate (OrderID, PriceList, FreeNum, Source_OrderID, FreeType, UserCode) "
           "VALUES (?, '3', 1, ?, '房间套餐', ?)",
           {b, package, TestVenue::SupervisorCode});
    // Line b gets back the 1 unit of this source, 1/4 to 2/3; the 2 units from source 5 and the 1
    // it had free from the start remain.
    const QList<GivenBack> back = GiveBackGrants(d, {.sourceOrderId = package});
    QCOMPARE(back.size(), 2);
    QCOMPARE(qty(a), QString("6/0"));
    QCOMPARE(qty(b), QString("2/3"));
    QCOMPARE(GetCalcuFreeNum(d, "3", package, "房间套餐"), Money());
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp_Calculate WHERE UserCode = ?", {TestVenue::SupervisorCode}).toInt(), 1);

    // By label; nothing left to give back the second time.
    QCOMPARE(GiveBackGrants(d, {.freeType = QString("减免套餐-5-a01")}).size(), 1);
    QCOMPARE(qty(b), QString("4/1"));
    // Giving back removes the grant rows, which keeps a repeated call from returning the same
    // units twice.
    QVERIFY(GiveBackGrants(d, {.freeType = QString("减免套餐-5-A01")}).isEmpty());
    // An empty filter is refused, so a forgotten field cannot give back every grant of the
    // cashier.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, GiveBackGrants(d, {}));

    // A line whose FreeNum was null gets a number.
    const qint64 c = workingLine(d, TestVenue::Goods, "2");
    WriteGrant(d, c, "", m("2"), 1, "x");
    QCOMPARE(qty(c), QString("0/2"));

    // A grant that took money gives it back exactly; a null amount it did not touch stays null.
    auto amounts = [&](qint64 id) {
        const db::Row r = d.query("SELECT PriceMoney, HousePrice_Money FROM OrderTemp WHERE OrderID = ?", {id}).first();
        const QString house = r.isNull("HousePrice_Money") ? QString("null") : r.money("HousePrice_Money").toString();
        return r.money("PriceMoney").toString() + "/" + house;
    };
    const qint64 e = workingLine(d, TestVenue::Goods, "3");
    d.exec("UPDATE OrderTemp SET PriceMoney = 100 WHERE OrderID = ?", {e});
    // Takes 1 unit and 33 of the price, 100 - 33 = 67. The zero second amount leaves
    // HousePrice_Money NULL.
    WriteGrant(d, e, "", m("1"), 7, "减免套餐-7-A01", {m("33"), Money()});
    QCOMPARE(amounts(e), QString("67/null"));
    const QList<GivenBack> money = GiveBackGrants(d, {.sourceOrderId = 7});
    QCOMPARE(money.size(), 1);
    // The amount comes from the grant row. Working it out from the 2 units left, 67 / 2 * 3, would
    // give 100.5 instead of 100.
    QCOMPARE(money.first().money.price, m("33"));
    QCOMPARE(amounts(e), QString("100/null"));
    QCOMPARE(qty(e), QString("3/0"));
}

void TestPricingLines::ruleRowsInOrder()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    // Inserted out of order, so a query that ignored the sorting and returned rows as stored would
    // fail.
    for (const QVariant& tno : {QVariant(2), QVariant(), QVariant(1)})
        d.exec("INSERT INTO HouseType_PackSet (Tno, PriceID) VALUES (?, '001')", {tno});
    QStringList order;
    // Engines differ in where NULL sorts by default, so NullsFirst supplies the ORDER BY text that
    // gives one order on each engine tested.
    for (const db::Row& r : d.query("SELECT Tno FROM HouseType_PackSet ORDER BY " + NullsFirst("Tno")))
        order << (r.isNull("Tno") ? QString("null") : r.text("Tno"));
    QCOMPARE(order, QStringList({"null", "1", "2"}));
}

// Starts a QCoreApplication without a GUI, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestPricingLines)
#include "tst_pricinglines.moc"
