/*
 * Tests the pass that finds sets of ordered items in the working lines and sells them as packages.
 * A test stores a rule with its components, writes working lines, then runs CalcuPricePack for one
 * hand tag. Units used up by a set move from ItemNum to FreeNum, PriceMoney falls to what is still
 * paid, and a labelled package line is added each time the set is held. The last test reaches the
 * pass through CalcuOrderMoney, run twice. The rule's id ties everything together: components
 * point to it and the package lines' label contains it.
 */
#include "PackVenue.h"
#include "TestDb.h"
#include "core/ItemPrices.h"
#include "pricing/ItemPackPass.h"
#include "pricing/Repricing.h"

#include <QTest>

using pricing::CalcuPricePack;

namespace {

const QString Goods = TestVenue::Goods;

// A rule and its components share one table: the rule's row has Tno and the package's PriceID, a
// component's row has SourceID. The id returned here is that SourceID and also the number in the
// label.
qint64 addRule(db::Database& d, const QString& item = PackVenue::Package, int tno = 1)
{
    d.exec("INSERT INTO Prices_PackSet (Tno, PriceID) VALUES (?, ?)", {tno, item});
    return d.lastInsertId();
}

// Components as "items:quantity" or "items:quantity:room types", items and
// room types separated by "+" ("301+302:1:02").
void addComponents(db::Database& d, qint64 rule, const QString& text)
{
    for (const QString& c : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList f = c.split(u':');
        // Lists are stored with a comma at both ends, so "302+303" becomes ",302,303,"; a part
        // left out stays an empty string instead of turning into ",,".
        auto list = [](const QString& s) { return s.isEmpty() ? QString() : "," + QString(s).replace(u'+', u',') + ","; };
        d.exec("INSERT INTO Prices_PackSet (SourceID, Free_PriceList, Free_Num, Free_HouseTypeList) VALUES (?, ?, ?, ?)",
               {rule, list(f.value(0)), PackVenue::money(f.value(1)), list(f.value(2))});
    }
}

// Must equal the HelpStr the pass writes, character for character, since the tests find package
// lines by it alone.
QString packLabel(qint64 rule)
{
    return QString("套餐(%1)").arg(rule);
}

} // namespace

class TestItemPackPass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setHeldTwice_data() { ENGINE_DATA(); }
    void setHeldTwice();
    void sets_data();
    void sets();
    void packageLineTime_data();
    void packageLineTime();
    void linesWithoutTag_data() { ENGINE_DATA(); }
    void linesWithoutTag();
    void secondRepricingChangesNothing_data() { ENGINE_DATA(); }
    void secondRepricingChangesNothing();
};

// 2 goods and 1 fruit plate or tea; 5 goods and 2 fruit plates hold the set
// twice, and the third check finds 1 goods.
void TestItemPackPass::setHeldTwice()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 rule = addRule(d);
    addComponents(d, rule, "301:2 302+303:1");
    const qint64 goods = v.line({.num = "5", .price = "50"});
    const qint64 fruit = v.line({.item = PackVenue::Fruit, .num = "2", .price = "60"});
    // With the tea below, A02 would hold a set of its own; it must stay untouched because the pass
    // runs for the other tag.
    const qint64 other = v.line({.hand = "A02", .num = "2", .price = "20"});
    v.line({.hand = "A02", .item = PackVenue::Tea});

    // The lines are stored under "A01": the tag is matched without regard to letter case.
    CalcuPricePack(d, "a01");
    // Two sets take 2 x 2 of the 5 goods, leaving 1 to pay at 10; both fruit plates go, leaving
    // nothing to pay.
    QCOMPARE(v.state(goods), QString("1/4/10"));
    QCOMPARE(v.state(fruit), QString("0/2/0"));
    QCOMPARE(v.state(other), QString("2/null/20"));
    const QStringList lines = v.labelled(packLabel(rule));
    QCOMPARE(lines.size(), 2);
    // The order id is cut off first. The two blanks after the tag enclose an empty room code, and
    // the tag is written as it was passed, in lower case.
    for (const QString& l : lines) QCOMPARE(l.section(u' ', 1), QString("a01  801 1 100"));
    // No grant rows: the free units live in FreeNum only.
    QCOMPARE(v.grants(), QStringList());

    const QStringList first = v.snapshot();
    // The 1 goods left is short of the 2 needed, so a second run must add no package and alter no
    // column.
    CalcuPricePack(d, "A01");
    QCOMPARE(v.snapshot(), first);
}

void TestItemPackPass::sets_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("components");
    QTest::addColumn<QStringList>("lines"); // "item quantity [room]"
    QTest::addColumn<int>("applications");
    QTest::addColumn<QStringList>("after"); // ItemNum/FreeNum/PriceMoney of the lines
    struct Case {
        const char* name;
        const char* components;
        QStringList lines;
        int applications;
        QStringList after;
    };
    // Goods cost 10, a fruit plate 30, tea 15. In "held", the components take 2 and 1 of the 5
    // goods, so 3 are free and 2 cost 20; a second set would need 3 again. With returned units, 3
    // and -1 make 2, enough for one set, and both free units come off the positive line while the
    // returned one stays as it was. A rule whose only component has quantity 0 is never applied.
    const QList<Case> cases{
        {"part of a line made free", "301:2", {"301 3"}, 1, {"1/2/10"}},
        // A unit counted for one component is not there for the next.
        {"one item in two components, short", "301:2 301+302:1", {"301 2"}, 0, {"2/null/20"}},
        {"one item in two components, held", "301:2 301+302:1", {"301 5"}, 1, {"2/3/20"}},
        {"the other item completes it", "301:2 301+302:1", {"301 2", "302 1"}, 1, {"0/2/0", "0/1/0"}},
        {"returned units lower what is found", "301:2", {"301 3", "301 -1"}, 1, {"1/2/10", "-1/null/-10"}},
        {"returned units leave the set short", "301:2", {"301 2", "301 -1"}, 0, {"2/null/20", "-1/null/-10"}},
        {"served in a room of a listed type", "301:1:02", {"301 1 201", "301 1 101", "301 1"}, 1,
         {"0/1/0", "1/null/10", "1/null/10"}},
        {"not served in a room of a listed type", "301:1:02", {"301 1 101", "301 1"}, 0, {"1/null/10", "1/null/10"}},
        {"components that free nothing are never read", "301:0 302:1", {"301 1", "302 1"}, 1, {"1/null/10", "0/1/0"}},
        {"no readable component", "301:0", {"301 1"}, 0, {"1/null/10"}},
        {"fractions", "303:1.5", {"303 2.5"}, 1, {"1/1.5/15"}},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name)) << e << c.components << c.lines << c.applications << c.after;
}

void TestItemPackPass::sets()
{
    QFETCH(QString, engine);
    QFETCH(QString, components);
    QFETCH(QStringList, lines);
    QFETCH(int, applications);
    QFETCH(QStringList, after);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 rule = addRule(d);
    addComponents(d, rule, components);
    QList<qint64> ids;
    for (const QString& l : lines) {
        const QStringList f = l.split(u' ');
        const QString price = GetItemMoney(f.at(0), {}, {}, Money::parse(f.at(1)), 0).toString();
        // Each line starts at its ordinary price, so one the pass leaves alone still reads as 2
        // goods at 20. The room is optional, hence value(2), which gives an empty string where
        // at(2) would be out of range.
        ids << v.line({.house = f.value(2), .item = f.at(0), .num = f.at(1), .price = price});
    }
    CalcuPricePack(d, "A01");
    QCOMPARE(v.labelled(packLabel(rule)).size(), applications);
    QStringList got;
    for (qint64 id : ids) got << v.state(id);
    QCOMPARE(got, after);
}

void TestItemPackPass::packageLineTime_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("starts"); // of a goods line, a fruit-plate line and a tea line
    QTest::addColumn<QString>("expected");   // "": the server's time
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "earliest of the lines looked at")
            << QStringList{"2024-03-15 14:00:00", "2024-03-15 13:30:00", "2024-03-15 15:00:00"}
            << "2024-03-15 13:30:00";
        // The tea line counts for the second component too, though the fruit plate is taken.
        TestDb::newRow(e, "also a line not made free")
            << QStringList{"2024-03-15 14:00:00", "2024-03-15 13:30:00", "2024-03-15 12:00:00"}
            << "2024-03-15 12:00:00";
        // Empty starts are stored as NULL, so no line offers a time.
        TestDb::newRow(e, "no work times") << QStringList{"", "", ""} << "";
    }
}

void TestItemPackPass::packageLineTime()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, starts);
    QFETCH(QString, expected);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 rule = addRule(d);
    addComponents(d, rule, "301:1 302+303:1");
    v.line({.num = "1", .start = starts.at(0)});
    v.line({.item = PackVenue::Fruit, .num = "2", .start = starts.at(1)});
    v.line({.item = PackVenue::Tea, .num = "1", .start = starts.at(2)});
    // Taken before the pass as a lower bound, because the exact time it will write can't be known.
    // The comparison is of texts, which follows time order for moments written year first in one
    // format.
    const QString before = d.scalar("SELECT GETDATE()").toString();
    CalcuPricePack(d, "A01");
    const db::Row pack = d.query("SELECT * FROM OrderTemp WHERE HelpStr = ?", {packLabel(rule)}).first();
    if (expected.isEmpty()) QVERIFY(pack.text("WorkStartTime") >= before);
    else QCOMPARE(pack.text("WorkStartTime"), expected);
    // A package line has no duration: it ends when it starts.
    QCOMPARE(pack.text("WorkEndTime"), pack.text("WorkStartTime"));
}

// Without a tag the pass works on the lines that have none.
void TestItemPackPass::linesWithoutTag()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 rule = addRule(d);
    addComponents(d, rule, "301:1");
    const qint64 tagged = v.line({.num = "1", .price = "10"});
    const qint64 room = v.line({.hand = "", .house = TestVenue::Room, .num = "1", .price = "10"});
    CalcuPricePack(d, "");
    QCOMPARE(v.state(tagged), QString("1/null/10"));
    QCOMPARE(v.state(room), QString("0/1/0"));
    QCOMPARE(v.labelled(packLabel(rule)).size(), 1);
    // Fields 1 and 2 are the hand tag and the room, both empty, so only the blank between them
    // remains: the package line doesn't take over the room of the line it used.
    QCOMPARE(v.labelled(packLabel(rule)).first().section(u' ', 1, 2), QString(" "));
}

// Through the repricing: packages once, the rest priced from what stays
// paid, and nothing more at the next repricing.
void TestItemPackPass::secondRepricingChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    // The order of the rules matters: the first takes 2 of the 3 goods and the fruit plate. Were
    // the second to go first, it would use up all the goods and the first could never be held.
    const qint64 first = addRule(d, PackVenue::Package, 1);
    addComponents(d, first, "301:2 302:1");
    const qint64 second = addRule(d, PackVenue::FreePackage, 2);
    addComponents(d, second, "301+303:1");
    v.line({.num = "3"});
    v.line({.item = PackVenue::Fruit, .num = "1"});
    // A fixed amount doesn't keep a line out of packages: both teas are taken, and their 25 must
    // be gone from the sum at the end.
    v.line({.item = PackVenue::Tea, .num = "2", .price = "25", .locked = 1});
    QVERIFY(pricing::CalcuOrderMoney(d, "A01").ok);
    const QStringList once = v.snapshot();
    QVERIFY(pricing::CalcuOrderMoney(d, "A01").ok);
    // The snapshot includes order ids and the grant rows, so package lines added again would show
    // up here.
    QCOMPARE(v.snapshot(), once);
    // One package at 100; the goods left and both teas in the free package.
    QCOMPARE(v.labelled(packLabel(first)).size(), 1);
    QCOMPARE(v.labelled(packLabel(second)).size(), 3);
    // The three free packages add nothing, leaving the 100 of the first.
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(RecvMoney) FROM OrderTemp")), PackVenue::m("100"));
}

QTEST_GUILESS_MAIN(TestItemPackPass)
#include "tst_itempackpass.moc"
