/*
 * Checks the lines that bring a tag or a room up to its minimum charge. A test fills a fresh
 * database from short texts for rules and bill lines, runs the pass, and compares the minimum
 * lines now on the bill with the expected texts. The amount on such a line is the price of the
 * rule's item less what the rule counts, so the items must be priced before the pass runs. Some
 * tests then change the bill or the rule and run the pass again, because the line has to follow.
 * The last test reaches both passes through CalcuOrderMoney.
 */
#include "PricedVenue.h"
#include "RuleBill.h"
#include "TestDb.h"
#include "pricing/MinimumPass.h"
#include "pricing/Repricing.h"

#include <QTest>

using namespace rulebill;
using pricing::CalcuHandLeastMoney;
using pricing::CalcuHouseTypeLeastMoney;

namespace {

// Minimum items: a tag's (100) and a room's (300).
const QString TagMinimum = QStringLiteral("801");
const QString RoomMinimum = QStringLiteral("802");

// The rules name only an item; the amount to reach is that item's price, so both items must be in
// the price list before a pass runs. A rule for an item without a price gives no line.
void addMinimumItems(db::Database& d)
{
    venue::PriceDef p;
    p.id = TagMinimum, p.name = QStringLiteral("最低消费"), p.type = QStringLiteral("其他"), p.price = m("100");
    venue::addPrice(d, p);
    // The type set for the first item stays in p and goes into this one too.
    p.id = RoomMinimum, p.name = QStringLiteral("包房最低消费"), p.price = m("300");
    venue::addPrice(d, p);
    // A room of another type.
    d.exec("INSERT INTO HouseTypes (HouseType, TypeName) VALUES ('02', '大包房')");
    // Room 201 has type 02, while addRoomRule writes its rules for type 01, so nothing consumed in
    // 201 may bring up a line.
    d.exec("INSERT INTO Houses (HouseCode, HouseType, BedNum) VALUES ('201', '02', 0)");
}

// Only "~" becomes null. An item list of "~" thus leaves the column null, which the cases use for
// "no restriction".
QVariant nullable(const QString& field) { return field == u"~" ? QVariant() : QVariant(field); }

// "Tno PriceID HandTypeList Include NotInclude", "~" for null.
void addTagRule(db::Database& d, const QString& text)
{
    // The text is cut at each space, so a field can't contain one, and all five must be there:
    // f[4] is read without a check. "1 801 ~ ,301, ~" gives Tno 1, item 801, a null hand-type
    // list, the include list ",301," and a null exclude list.
    const QStringList f = text.split(u' ');
    d.exec("INSERT INTO Prices_LeastMoney (Tno, PriceID, HandTypeList, Include_PriceList, NotInclude_PriceList) "
           "VALUES (?, ?, ?, ?, ?)",
           {f[0].toInt(), nullable(f[1]), nullable(f[2]), nullable(f[3]), nullable(f[4])});
}

// "Tno HandMoneyType HouseMoneyType PriceRule PriceID Include NotInclude", "~" for null.
void addRoomRule(db::Database& d, const QString& text)
{
    // Seven fields, read without a check; the room type is fixed at 01. In PriceRule ",301,/101/"
    // the item between commas must be present in the room for the rule to hold, and the item
    // between slashes must be absent.
    const QStringList f = text.split(u' ');
    d.exec("INSERT INTO HouseType_LeastMoney (Tno, HouseType, HandMoneyType, HouseMoneyType, PriceRule, PriceID, "
           "Include_PriceList, NotInclude_PriceList) VALUES (?, '01', ?, ?, ?, ?, ?, ?)",
           {f[0].toInt(), nullable(f[1]), nullable(f[2]), nullable(f[3]), nullable(f[4]), nullable(f[5]), nullable(f[6])});
}

// "hand room item quantity amount[+room price] [label]", "-" for an empty hand or room.
qint64 addLineOf(db::Database& d, const QString& text)
{
    // "A01 - 301 1 99.5" is one 301 for tag A01 in no room at 99.5. Five fields are required and
    // the sixth, the label, is optional; a label can't contain a space.
    const QStringList f = text.split(u' ');
    Line l;
    l.hand = f[0] == u"-" ? QString() : f[0];
    l.house = f[1] == u"-" ? QString() : f[1];
    l.item = f[2];
    l.num = f[3];
    // "60+30" is split at the plus into a price of 60 and a room price of 30. Without a plus the
    // whole field is the price and housePrice keeps its default.
    l.price = f[4].section(u'+', 0, 0);
    if (f[4].contains(u'+')) l.housePrice = f[4].section(u'+', 1);
    if (f.size() > 5) l.help = f[5];
    // The result is used as the line's OrderID by the test that later deletes the line.
    return addLine(d, l);
}

// The minimum lines of the bill.
QStringList minimumLines(db::Database& d)
{
    // Picks by the label at the start of each text: 最低消费 for a tag's minimum, 房间 for a room's.
    // Lines entered by a test with such a label are returned as well, not only those written by a
    // pass.
    QStringList out;
    for (const QString& l : labelled(d))
        if (l.startsWith(u"最低消费") || l.startsWith(u"房间")) out << l;
    return out;
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row. Every run
// makes its own database, so rows can't affect one another.
class TestMinimumPass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tagMinimum_data();
    void tagMinimum();
    void subsystemBill_data();
    void subsystemBill();
    void tagLineFollowsTheBill_data();
    void tagLineFollowsTheBill();
    void roomMinimum_data();
    void roomMinimum();
    void roomLineFollowsTheBill_data();
    void roomLineFollowsTheBill();
    void secondRepricingChangesNothing_data() { ENGINE_DATA(); }
    void secondRepricingChangesNothing();
};

void TestMinimumPass::tagMinimum_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");
    struct Case {
        const char* name;
        QStringList rules, lines, expected;
    };
    // No hand types and no item lists: the rule serves A01 whatever its type and counts all items.
    const QString any = QStringLiteral("1 801 ~ ~ ~");
    // With item 801 the shortfall is 100 less the counted amount: 60 plus a room price of 30
    // leaves 10. In the service charge case the 50 is skipped while the room minimum's 30 and the
    // goods' 60 count, which again leaves 10. Item 802 asks for 300, so 60 consumed leaves 240.
    // Had the negative line counted, 100 less 10 would have left a line of 10.
    const QList<Case> cases{
        {"short by 0.5", {any}, {"A01 - 301 1 99.5"}, {"最低消费 A01 - 801 1 0.5*"}},
        {"exactly the minimum", {any}, {"A01 - 301 1 60", "A01 - 101 1 40"}, {}},
        {"room price parts count", {any}, {"A01 - 101 1 60+30"}, {"最低消费 A01 - 801 1 10*"}},
        {"other tags do not count", {any}, {"A01 - 301 1 60", "A02 - 301 1 60"}, {"最低消费 A01 - 801 1 40*"}},
        {"include list alone decides", {"1 801 ~ ,301, ,301,"}, {"A01 - 301 1 60", "A01 - 101 1 98"},
         {"最低消费 A01 - 801 1 40*"}},
        {"exclude list", {"1 801 ~ ~ ,101,"}, {"A01 - 301 1 60", "A01 - 101 1 98"}, {"最低消费 A01 - 801 1 40*"}},
        {"negative quantities do not count", {any}, {"A01 - 301 1 100", "A01 - 301 -1 -10"}, {}},
        {"service charge does not count, a room's minimum of the tag does", {any},
         {"A01 - 301 1 50 附加费用-7-A01", "A01 101 802 1 30 房间101最低消费1-A01", "A01 - 301 1 60"},
         {"房间101最低消费1-A01 A01 101 802 1 30", "最低消费 A01 - 801 1 10*"}},
        {"the lower Tno first", {"2 801 ~ ~ ~", "1 802 ,01, ~ ~"}, {"A01 - 301 1 60"}, {"最低消费 A01 - 802 1 240*"}},
        {"same Tno: the empty hand-type list first", {"1 802 ,01, ~ ~", "1 801 ~ ~ ~"}, {"A01 - 301 1 60"},
         {"最低消费 A01 - 801 1 40*"}},
        {"a rule of another hand type", {"1 801 ,02, ~ ~"}, {"A01 - 301 1 60"}, {}},
        {"a rule without item is never used", {"1 ~ ~ ~ ~", "2 802 ~ ~ ~"}, {"A01 - 301 1 60"},
         {"最低消费 A01 - 802 1 240*"}},
        {"an item not priced: minimum 0", {"1 999 ~ ~ ~"}, {"A01 - 301 1 60"}, {}},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases) TestDb::newRow(e, c.name) << c.rules << c.lines << c.expected;
}

// Runs the pass for A01 only, so A02's lines in the cases serve to show that another tag's
// consumption is left out.
void TestMinimumPass::tagMinimum()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, rules);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addMinimumItems(d);
    // Rules go in as listed. The Tno cases list the losing rule first, so taking whichever rule
    // was stored first would fail them.
    for (const QString& r : rules) addTagRule(d, r);
    for (const QString& l : lines) addLineOf(d, l);
    CalcuHandLeastMoney(d, "A01");
    QCOMPARE(minimumLines(d), expected);
}

// A subsystem's bill brought in for one tag counts with its whole received
// total, a bill shared by two tags with the line's own amount.
void TestMinimumPass::subsystemBill_data()
{
    // For one tag the bill's list counts, 50 + 30 = 80, leaving 20 of the 100. For two tags A01's
    // own line of 20 counts, leaving 80.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("shortfall");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "one tag") << false << "20";
        TestDb::newRow(e, "two tags") << true << "80";
    }
}

void TestMinimumPass::subsystemBill()
{
    QFETCH(QString, engine);
    QFETCH(bool, shared);
    QFETCH(QString, shortfall);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addMinimumItems(d);
    addTagRule(d, "1 801 ~ ~ ~");
    d.exec("INSERT INTO Other_Orders (HandCode, SendType, SendBillID, RecvMoney) VALUES ('A01', '美容', 7, 20)");
    // Read at once: after the next insert it would be A02's record, and the bill line must point
    // to A01's.
    const qint64 other = d.lastInsertId();
    if (shared) d.exec("INSERT INTO Other_Orders (HandCode, SendType, SendBillID, RecvMoney) VALUES ('A02', '美容', 7, 60)");
    // Bill 8 has the same SendType but another number. If its 1000 were added, the minimum would
    // be reached and no line would appear.
    d.exec("INSERT INTO Other_Orders_List (SendType, SendBillID, RecvMoney) VALUES ('美容', 7, 50), ('美容', 7, 30), "
           "('美容', 8, 1000)");
    // The hand is left at its default, and the line counts for A01. Its own 20 differs from the
    // bill's 80, so the result tells which of the two was used.
    addLine(d, {.item = "999", .price = "20", .otherOrders = other});
    CalcuHandLeastMoney(d, "A01");
    QCOMPARE(minimumLines(d), QStringList{"最低消费 A01 - 801 1 " + shortfall + "*"});
}

// The tag's one line follows its consumption and goes when the minimum is
// reached, the rule is gone or no longer serves the tag's type; a duplicate
// goes at once.
void TestMinimumPass::tagLineFollowsTheBill_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    for (const QString& e : TestDb::engines()) {
        // 60 + 30 leaves 10, and 60 + 40 reaches the 100. The first run's line of 40 must not
        // count as consumption, or 60 + 40 would already be enough and the line would vanish on
        // the second run.
        TestDb::newRow(e, "more consumed") << "more" << QStringList{"最低消费 A01 - 801 1 10*"};
        TestDb::newRow(e, "minimum reached") << "reached" << QStringList{};
        TestDb::newRow(e, "rule deleted") << "deleted" << QStringList{};
        TestDb::newRow(e, "rule for another hand type") << "type" << QStringList{};
        TestDb::newRow(e, "a duplicate line") << "duplicate" << QStringList{"最低消费 A01 - 801 1 40*"};
    }
}

void TestMinimumPass::tagLineFollowsTheBill()
{
    QFETCH(QString, engine);
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addMinimumItems(d);
    addTagRule(d, "1 801 ~ ~ ~");
    addLineOf(d, "A01 - 301 1 60");
    CalcuHandLeastMoney(d, "A01");
    QCOMPARE(minimumLines(d), QStringList{"最低消费 A01 - 801 1 40*"});
    // Kept before the change, to tell an updated line from one deleted and written anew.
    const QVariant first = d.scalar("SELECT OrderID FROM OrderTemp WHERE HelpStr = '最低消费'");

    // One of these applies per row. They change only the tables; the minimum line may not move
    // until the pass runs again.
    if (change == u"more") addLineOf(d, "A01 - 301 1 30");
    if (change == u"reached") addLineOf(d, "A01 - 301 1 40");
    if (change == u"deleted") d.exec("DELETE FROM Prices_LeastMoney");
    if (change == u"type") d.exec("UPDATE Prices_LeastMoney SET HandTypeList = ',02,'");
    if (change == u"duplicate") addLineOf(d, "A01 - 801 1 40 最低消费");
    CalcuHandLeastMoney(d, "a01"); // the tag's line is found whatever the letter case

    QCOMPARE(minimumLines(d), expected);
    // The line must keep its OrderID while its amount goes from 40 to 10.
    if (change == u"more")
        QCOMPARE(d.scalar("SELECT OrderID FROM OrderTemp WHERE HelpStr = '最低消费'").toLongLong(), first.toLongLong());
}

void TestMinimumPass::roomMinimum_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");
    struct Case {
        const char* name;
        QString rule;
        QStringList lines, expected;
    };
    // Both tags are in room 101: 50 together against 300 leaves 250, while counted per tag 30
    // leaves 270 and 20 leaves 280.
    const QStringList twoTags{"A01 101 301 1 30", "A02 101 301 1 20"};
    // The second field of a rule chooses one line per room (0) or per tag (1). The third chooses
    // what counts: the room's lines (0), those of all rooms of the type (1), or lines wherever
    // they are, with or without a room (2). For mode 2 a tag's 100 + 50 leaves 150, and the whole
    // bill's 220 leaves 80. A label ends in the tag, or in dashes if the line has none.
    const QList<Case> cases{
        {"per room: one line without tag", "1 0 0 ~ 802 ~ ~", twoTags, {"房间101最低消费1---- - 101 802 1 250*"}},
        {"per tag: a line per tag", "1 1 0 ~ 802 ~ ~", twoTags,
         {"房间101最低消费1-A01 A01 101 802 1 270*", "房间101最低消费1-A02 A02 101 802 1 280*"}},
        {"reached", "1 0 0 ~ 802 ~ ~", {"A01 101 101 3 294", "A01 101 301 1 6"}, {}},
        {"rooms of another type", "1 0 0 ~ 802 ~ ~", {"A01 201 301 1 30", "A01 - 301 1 30"}, {}},
        {"the rooms of the type share one shortfall", "1 0 1 ~ 802 ~ ~", {"A01 101 301 1 100", "A02 102 301 1 100"},
         {"房间101最低消费1---- - 101 802 1 100*"}},
        {"the tag's lines in every room", "1 1 2 ~ 802 ~ ~", {"A01 101 301 1 100", "A01 - 301 1 50", "A02 - 301 1 70"},
         {"房间101最低消费1-A01 A01 101 802 1 150*"}},
        {"every line of the bill", "1 0 2 ~ 802 ~ ~", {"A01 101 301 1 100", "A01 - 301 1 50", "A02 - 301 1 70"},
         {"房间101最低消费1---- - 101 802 1 80*"}},
        {"trigger item absent", "1 0 0 ,301,/101/ 802 ~ ~", {"A01 101 001 1 68"}, {}},
        {"trigger item present", "1 0 0 ,301,/101/ 802 ~ ~", {"A01 101 001 1 68", "A01 101 301 1 10"},
         {"房间101最低消费1---- - 101 802 1 222*"}},
        {"blocking item present", "1 0 0 ,301,/101/ 802 ~ ~", {"A01 101 301 1 10", "A01 101 101 1 98"}, {}},
        {"negative quantities count, tag minimum and service charge do not", "1 0 0 ~ 802 ~ ~",
         {"A01 101 301 1 100", "A01 101 301 -1 -10", "A01 101 801 1 50 最低消费", "A01 101 301 1 40 附加费用-1-A01"},
         {"房间101最低消费1---- - 101 802 1 210*"}},
        {"include list", "1 0 0 ~ 802 ,101, ~", {"A01 101 301 1 100", "A01 101 101 1 98"},
         {"房间101最低消费1---- - 101 802 1 202*"}},
        {"exclude list", "1 0 0 ~ 802 ~ ,101,", {"A01 101 301 1 100", "A01 101 101 1 98"},
         {"房间101最低消费1---- - 101 802 1 200*"}},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases) TestDb::newRow(e, c.name) << c.rule << c.lines << c.expected;
}

// This pass takes no tag: it works through the rooms of the whole bill in one call.
void TestMinimumPass::roomMinimum()
{
    QFETCH(QString, engine);
    QFETCH(QString, rule);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addMinimumItems(d);
    addRoomRule(d, rule);
    for (const QString& l : lines) addLineOf(d, l);
    CalcuHouseTypeLeastMoney(d);
    // Only the 房间 lines are compared, since one case enters a tag minimum by hand and minimumLines
    // returns that too.
    QStringList got;
    for (const QString& l : minimumLines(d))
        if (l.startsWith(u"房间")) got << l;
    QCOMPARE(got, expected);
    // Unchanged on a second run.
    CalcuHouseTypeLeastMoney(d);
    // The second run meets the line it wrote itself. Were that counted, 50 consumed plus the
    // line's 250 would make 300 and the line would go.
    got.clear();
    for (const QString& l : minimumLines(d))
        if (l.startsWith(u"房间")) got << l;
    QCOMPARE(got, expected);
}

// The room's line follows the room's consumption and goes when the rule no
// longer holds: a blocking item, the rule gone, nothing left in the room.
void TestMinimumPass::roomLineFollowsTheBill_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    for (const QString& e : TestDb::engines()) {
        // 300 less 110 leaves 190. In the "reached" row the missing 200 comes from A02, as this
        // rule counts per room and not per tag.
        TestDb::newRow(e, "more consumed") << "more" << QStringList{"房间101最低消费1---- - 101 802 1 190*"};
        TestDb::newRow(e, "minimum reached") << "reached" << QStringList{};
        TestDb::newRow(e, "blocking item") << "blocked" << QStringList{};
        TestDb::newRow(e, "rule deleted") << "deleted" << QStringList{};
        TestDb::newRow(e, "room's lines cancelled") << "cancelled" << QStringList{};
        TestDb::newRow(e, "room of another type now") << "retyped" << QStringList{};
    }
}

void TestMinimumPass::roomLineFollowsTheBill()
{
    QFETCH(QString, engine);
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addMinimumItems(d);
    // Needs 301 in the room and is blocked by 101, so the first line of 301 puts it in force and a
    // later 101 ends it.
    addRoomRule(d, "1 0 0 ,301,/101/ 802 ~ ~");
    const qint64 goods = addLineOf(d, "A01 101 301 1 100");
    CalcuHouseTypeLeastMoney(d);
    QCOMPARE(minimumLines(d), QStringList{"房间101最低消费1---- - 101 802 1 200*"});

    if (change == u"more") addLineOf(d, "A01 101 301 1 10");
    if (change == u"reached") addLineOf(d, "A02 101 301 1 200");
    if (change == u"blocked") addLineOf(d, "A01 101 101 1 98");
    if (change == u"deleted") d.exec("DELETE FROM HouseType_LeastMoney");
    // Afterwards the room holds nothing but its own minimum line, which must not keep itself
    // alive.
    if (change == u"cancelled") d.exec("DELETE FROM OrderTemp WHERE OrderID = ?", {goods});
    if (change == u"retyped") d.exec("UPDATE Houses SET HouseType = '02' WHERE HouseCode = '101'");
    CalcuHouseTypeLeastMoney(d);
    QCOMPARE(minimumLines(d), expected);
}

// Both minimums through the repricing, by tag and by room: a second run
// writes nothing.
void TestMinimumPass::secondRepricingChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addMinimumItems(d);
    addTagRule(d, "1 801 ~ ,301, ~");
    addRoomRule(d, "1 1 0 ~ 802 ~ ~");
    // The price is null, so the amounts come from the repricing: 20 for the two pieces here and 98
    // for A02's massage below.
    addLine(d, {.house = TestVenue::Room, .num = "2", .price = QVariant()});
    addLine(d, {.hand = "A02", .house = TestVenue::Room, .item = TestVenue::Massage, .price = QVariant()});

    // A01 goes first, then an empty hand for a run without a tag, which also gives A02 its tag
    // minimum. The order matters to the final comparison, which expects the lines of both tags.
    for (const QString& hand : {QString("A01"), QString()}) {
        QVERIFY(pricing::CalcuOrderMoney(d, hand).ok);
        const QStringList first = snapshot(d);
        QVERIFY(pricing::CalcuOrderMoney(d, hand).ok);
        QCOMPARE(snapshot(d), first);
    }
    // Rooms: 300 less 20 (A01) and less 98 (A02). Tags, counting goods
    // only: 100 less 20 (A01), and A02's 100 once a run without a tag
    // reached it.
    QCOMPARE(minimumLines(d), (QStringList{"房间101最低消费1-A01 A01 101 802 1 280*", "房间101最低消费1-A02 A02 101 802 1 202*",
                                           "最低消费 A01 - 801 1 80*", "最低消费 A02 - 801 1 100*"}));
    // The sum over the whole table also catches a surplus line whose label minimumLines doesn't
    // pick: 20 + 98 + 280 + 202 + 80 + 100 = 780.
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(RecvMoney) FROM OrderTemp")),
             m("20") + m("98") + m("280") + m("202") + m("80") + m("100"));
}

// No window is needed here, so the main function makes no GUI application.
QTEST_GUILESS_MAIN(TestMinimumPass)
#include "tst_minimumpass.moc"
