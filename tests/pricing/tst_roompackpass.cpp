#include "PackVenue.h"
#include "TestDb.h"
#include "pricing/Repricing.h"
#include "pricing/RoomPackPass.h"

#include <QTest>

using pricing::CalcuHousePack;
using pricing::RuleLine;

namespace {

const QString Room = TestVenue::Room;
const QString OtherRoom = TestVenue::OtherRoom;

qint64 addRule(db::Database& d, const QString& item, const QVariant& priceRule = {},
               const QString& houseType = TestVenue::RoomType, const QVariant& tno = 1)
{
    d.exec("INSERT INTO HouseType_PackSet (Tno, HouseType, PriceID, PriceRule) VALUES (?, ?, ?, ?)",
           {tno, houseType, item, priceRule});
    return d.lastInsertId();
}

qint64 addChild(db::Database& d, qint64 rule, const QString& items, const QVariant& freeNum)
{
    d.exec("INSERT INTO HouseType_PackSet (PriceID, SourceID, Free_PriceList, Free_Num) VALUES ('', ?, ?, ?)",
           {rule, items, PackVenue::money(freeNum)});
    return d.lastInsertId();
}

QString label(qint64 rule, const QString& key)
{
    return QString("房间套餐-%1-%2").arg(rule).arg(key);
}

bool reprice(db::Database& d, const QString& hand = "A01")
{
    const pricing::RepriceResult r = pricing::CalcuOrderMoney(d, hand);
    if (!r.ok) qWarning("%s", qPrintable(r.reason));
    return r.ok;
}

} // namespace

class TestRoomPackPass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noRuleOrNoRoom_data() { ENGINE_DATA(); }
    void noRuleOrNoRoom();
    void packagePerRoom_data() { ENGINE_DATA(); }
    void packagePerRoom();
    void packagePerHandTag_data() { ENGINE_DATA(); }
    void packagePerHandTag();
    void conditions_data();
    void conditions();
    void verdict_data();
    void verdict();
    void failingRoomLeavesTheOthers_data() { ENGINE_DATA(); }
    void failingRoomLeavesTheOthers();
    void givenBackWhenNoLongerHolding_data();
    void givenBackWhenNoLongerHolding();
    void secondRepricingChangesNothing_data() { ENGINE_DATA(); }
    void secondRepricingChangesNothing();
};

void TestRoomPackPass::noRuleOrNoRoom()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    v.line({.house = Room});
    QVERIFY(!CalcuHousePack(d)); // no rule
    const qint64 rule = addRule(d, PackVenue::Package);
    addChild(d, rule, ",301,", "1");
    d.exec("DELETE FROM OrderTemp");
    v.line({});                                    // no room
    v.line({.house = PackVenue::BigRoom});         // a room of another type
    const QStringList before = v.snapshot();
    QVERIFY(!CalcuHousePack(d));
    QCOMPARE(v.snapshot(), before);
}

// Room mode: a package line per room of the type, the free units from that
// room's lines, the earlier started first; lines whose FreeNum is null count.
void TestRoomPackPass::packagePerRoom()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 rule = addRule(d, PackVenue::Package);
    const qint64 child = addChild(d, rule, ",301,", "7");
    addChild(d, rule, ",302,", QVariant()); // frees nothing
    const qint64 later = v.line({.house = Room, .num = "4", .price = "40", .start = "2024-03-15 15:00:00"});
    const qint64 earlier = v.line({.house = Room, .num = "6", .price = "60", .start = "2024-03-15 14:00:00"});
    const qint64 other = v.line({.hand = "A02", .house = OtherRoom, .num = "2", .price = "20"});
    const qint64 elsewhere = v.line({.house = PackVenue::BigRoom, .num = "3", .price = "30"});
    const qint64 noRoom = v.line({.num = "3", .price = "30"});

    QVERIFY(CalcuHousePack(d));
    const QStringList lines = v.labelled(label(rule, Room));
    QCOMPARE(lines.size(), 1);
    const QString pack = lines.first().section(u' ', 0, 0);
    QCOMPARE(lines.first().section(u' ', 1), QString(" 101 801 1 100"));
    QCOMPARE(v.labelled(label(rule, OtherRoom)).size(), 1);
    const QString otherPack = v.labelled(label(rule, OtherRoom)).first().section(u' ', 0, 0);

    QCOMPARE(v.state(earlier), QString("0/6/0"));
    QCOMPARE(v.state(later), QString("3/1/30"));
    QCOMPARE(v.state(other), QString("0/2/0"));
    QCOMPARE(v.state(elsewhere), QString("3/null/30"));
    QCOMPARE(v.state(noRoom), QString("3/null/30"));
    const QString c = QString::number(child);
    QCOMPARE(v.grants(true), QStringList({QString("%1:1 %2 %3 房间套餐").arg(later).arg(c, pack),
                                          QString("%1:6 %2 %3 房间套餐").arg(earlier).arg(c, pack),
                                          QString("%1:2 %2 %3 房间套餐").arg(other).arg(c, otherPack)}));

    // Nothing is due any more.
    const QStringList first = v.snapshot();
    QVERIFY(!CalcuHousePack(d));
    QCOMPARE(v.snapshot(), first);
}

// Hand-tag mode: no package line; every tag with lines in a room of the type
// gets the items free from all of its lines.
void TestRoomPackPass::packagePerHandTag()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 rule = addRule(d, PackVenue::FreePackage);
    const qint64 child = addChild(d, rule, ",301,", "2");
    v.line({.house = Room, .item = TestVenue::Massage, .price = "98"});
    const qint64 drinks = v.line({.num = "3", .price = "30"});
    const qint64 away = v.line({.hand = "A02", .num = "3", .price = "30"});

    QVERIFY(CalcuHousePack(d));
    QCOMPARE(v.labelled(label(rule, "A01")), QStringList());
    QCOMPARE(v.state(drinks), QString("1/2/10"));
    QCOMPARE(v.state(away), QString("3/null/30"));
    QCOMPARE(v.grants(true), QStringList({QString("%1:2 %2 0 A01套餐").arg(drinks).arg(child)}));

    // A tag that meets the rule always tells the repricing; nothing more is granted.
    const QStringList first = v.snapshot();
    QVERIFY(CalcuHousePack(d));
    QCOMPARE(v.snapshot(), first);
}

void TestRoomPackPass::conditions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("goods"); // quantity of the room's goods at 10 each
    QTest::addColumn<bool>("fruit");    // the room also has a fruit plate (30)
    QTest::addColumn<QString>("free");  // the goods made free (Free_Num 1)
    struct Case {
        const char* name;
        const char* rule;
        const char* goods;
        bool fruit;
        const char* free;
    };
    const QList<Case> cases{
        {"no condition", "", "2", false, "1"},
        {"listed item ordered", ",302,", "2", true, "1"},
        {"listed item not ordered", ",302,", "2", false, "0"},
        {"excluded item ordered", ",301,/302/", "2", true, "0"},
        {"range: below", ">=100 and <200", "9.9", false, "0"},
        {"range: from the lower bound", ">=100 and <200", "15", false, "1"},
        {"range: the upper bound multiplies", ">=100 and <200", "20", false, "2"},
        {"range: whole multiples only", ">=100 and <200", "25", false, "2"},
        {"range: items at their prices", ">=100 and <200", "9", true, "1"},
        {"range with an excluded item", ">=100 and <200/302/", "15", true, "0"},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name)) << e << c.rule << c.goods << c.fruit << c.free;
}

void TestRoomPackPass::conditions()
{
    QFETCH(QString, engine);
    QFETCH(QString, rule);
    QFETCH(QString, goods);
    QFETCH(bool, fruit);
    QFETCH(QString, free);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 r = addRule(d, PackVenue::Package, rule);
    addChild(d, r, ",301,", "1");
    const qint64 line = v.line({.house = Room, .num = goods});
    if (fruit) v.line({.house = Room, .item = PackVenue::Fruit});

    CalcuHousePack(d);
    const Money freed = PackVenue::m(qPrintable(free));
    QCOMPARE(v.labelled(label(r, Room)).size(), freed.isZero() ? 0 : 1);
    QCOMPARE(Money::fromDb(d.scalar("SELECT FreeNum FROM OrderTemp WHERE OrderID = ?", {line})), freed);
    // The rule decides alike on the next repricing: its package line and the
    // units it freed do not count for or against it.
    const QStringList first = v.snapshot();
    CalcuHousePack(d);
    QCOMPARE(v.snapshot(), first);
}

// The condition alone, at the edges a bill priced in the database does not
// reach: bounds of 0 and fractions, empty groups, quantities not above 0.
void TestRoomPackPass::verdict_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QStringList>("group"); // "item quantity-seen"
    QTest::addColumn<QString>("rangeMoney");
    QTest::addColumn<bool>("holds");
    QTest::addColumn<qint64>("multiple");
    const QStringList goods{"301 1"};
    QTest::newRow("an empty group never holds") << "" << QStringList{} << "0" << false << qint64(1);
    QTest::newRow("nor a range over it") << ">=0 and <10" << QStringList{} << "100" << false << qint64(1);
    QTest::newRow("a lower bound of 0 has no multiples") << ">=0 and <10" << goods << "100" << true << qint64(1);
    QTest::newRow("a lower bound below 0 neither") << ">=-5 and <10" << goods << "100" << true << qint64(1);
    QTest::newRow("at the upper bound") << ">=100 and <200" << goods << "200" << true << qint64(2);
    QTest::newRow("fractional bounds multiply by whole times") << ">=0.5 and <1" << goods << "1.75" << true << qint64(3);
    QTest::newRow("an excluded item not ordered") << ">=100 and <200/302/" << QStringList{"301 1", "302 0"} << "150"
                                                  << true << qint64(1);
    QTest::newRow("an excluded item given back") << ">=100 and <200/302/" << QStringList{"301 1", "302 -1"} << "150"
                                                 << true << qint64(1);
    QTest::newRow("an excluded item ordered") << ">=100 and <200/302/" << QStringList{"301 1", "302 0.5"} << "150"
                                              << false << qint64(1);
}

void TestRoomPackPass::verdict()
{
    QFETCH(QString, rule);
    QFETCH(QStringList, group);
    QFETCH(QString, rangeMoney);
    QFETCH(bool, holds);
    QFETCH(qint64, multiple);
    QList<RuleLine> lines;
    for (const QString& l : group) lines.append({l.section(u' ', 0, 0), Money::parse(l.section(u' ', 1))});
    const pricing::RoomPackVerdict v = pricing::RoomPackCondition(rule, lines, Money::parse(rangeMoney));
    QCOMPARE(v.holds, holds);
    QCOMPARE(v.multiple, multiple);
}

// A room that fails the condition does not end the rule's turn for the rooms
// after it.
void TestRoomPackPass::failingRoomLeavesTheOthers()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 r = addRule(d, PackVenue::Package, ",302,");
    addChild(d, r, ",301,", "1");
    v.line({.house = Room, .start = "2024-03-15 13:00:00"}); // first, and no fruit plate
    const qint64 goods = v.line({.house = OtherRoom});
    v.line({.house = OtherRoom, .item = PackVenue::Fruit});
    QVERIFY(CalcuHousePack(d));
    QCOMPARE(v.labelled(label(r, Room)), QStringList());
    QCOMPARE(v.labelled(label(r, OtherRoom)).size(), 1);
    QCOMPARE(v.state(goods).section(u'/', 0, 1), QString("0/1"));
}

void TestRoomPackPass::givenBackWhenNoLongerHolding_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("byHand");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "per room") << false;
        TestDb::newRow(e, "per hand tag") << true;
    }
}

// When the rule stops holding, every unit it freed comes back at the line's
// own amount: a fixed line (priced by its order) exactly as it was, the
// others priced again by the repricing.
void TestRoomPackPass::givenBackWhenNoLongerHolding()
{
    QFETCH(QString, engine);
    QFETCH(bool, byHand);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 r = addRule(d, byHand ? PackVenue::FreePackage : PackVenue::Package, ",101,");
    addChild(d, r, ",301,", "3");
    const qint64 massage = v.line({.house = Room, .item = TestVenue::Massage});
    const qint64 fixed = v.line({.house = Room, .num = "2", .price = "15", .locked = 1});
    const qint64 priced = v.line({.house = Room, .num = "3", .start = "2024-03-15 15:00:00"});
    QVERIFY(reprice(d));
    QCOMPARE(v.state(fixed), QString("0/2/0"));
    QCOMPARE(v.state(priced), QString("2/1/20"));
    QCOMPARE(v.labelled(label(r, Room)).size(), byHand ? 0 : 1);
    QCOMPARE(v.grants().size(), 2);

    d.exec("DELETE FROM OrderTemp WHERE OrderID = ?", {massage}); // cancelled
    QVERIFY(reprice(d));
    QCOMPARE(v.state(fixed), QString("2/0/15"));
    QCOMPARE(v.state(priced), QString("3/0/30"));
    QCOMPARE(v.labelled(label(r, Room)), QStringList());
    QCOMPARE(v.grants(), QStringList());
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(RecvMoney) FROM OrderTemp")), PackVenue::m("45"));
}

// Through the repricing: rules whose condition names the items they free,
// whose range their own package line would push further, and two rules
// that free the same items, give the same bill at every repricing.
void TestRoomPackPass::secondRepricingChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 listed = addRule(d, PackVenue::FreePackage, ",301,", TestVenue::RoomType, 1);
    addChild(d, listed, ",301,", "2");
    const qint64 range = addRule(d, PackVenue::Package, ">=100 and <200", TestVenue::RoomType, 2);
    addChild(d, range, ",301,,302,", "1");
    v.line({.house = Room, .num = "2"});                     // all made free by the first rule
    v.line({.house = Room, .item = PackVenue::Fruit, .num = "5"}); // 150: one fruit plate free
    v.line({.hand = "A02", .house = OtherRoom, .num = "1"});
    for (const QString& hand : {QString("A01"), QString()}) {
        QVERIFY(reprice(d, hand));
        const QStringList first = v.snapshot();
        QVERIFY(reprice(d, hand));
        QCOMPARE(v.snapshot(), first);
    }
    // 2 goods and 1 fruit plate free on A01, the goods of A02; the package of room 101.
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(FreeNum) FROM OrderTemp WHERE HandCode = 'A01'")), PackVenue::m("3"));
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(RecvMoney) FROM OrderTemp")), PackVenue::m("220"));
}

QTEST_GUILESS_MAIN(TestRoomPackPass)
#include "tst_roompackpass.moc"
