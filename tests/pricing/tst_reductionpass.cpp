#include "PackVenue.h"
#include "TestDb.h"
#include "core/SystemSetup.h"
#include "pricing/ReductionPass.h"
#include "pricing/Repricing.h"

#include <QTest>

using pricing::CalcuFreePack;

namespace {

const QString Goods = TestVenue::Goods;
const QString Fruit = PackVenue::Fruit;
const QString Tea = PackVenue::Tea;

// A row of Prices_FreePackSet; null QVariants store NULL.
struct Package {
    QString freeList = QStringLiteral(",301,");
    QString freeNum = QStringLiteral("1");
    QVariant moneyRule = QVariant();
    QVariant min = QVariant();
    QVariant max = QVariant();
    QVariant add = QVariant(); // AddPriceID
    QVariant handMode = QVariant();
    QVariant step = QVariant(); // Rule_MultipleMoney
    QVariant priceRule = QVariant();
    int tno = 1;
};
qint64 addPackage(db::Database& d, const Package& p)
{
    d.exec("INSERT INTO Prices_FreePackSet (Tno, FreePriceList, FreeNum, MoneyRule, MoneyRule_MinMoney, "
           "MoneyRule_MaxMoney, AddPriceID, HandMode, Rule_MultipleMoney, PriceRule) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {p.tno, p.freeList, PackVenue::money(p.freeNum), p.moneyRule, PackVenue::money(p.min), PackVenue::money(p.max),
            p.add, p.handMode, PackVenue::money(p.step), p.priceRule});
    return d.lastInsertId();
}

QString label(qint64 package, const QString& hand = "A01")
{
    return QString("减免套餐-%1-%2").arg(package).arg(hand);
}

} // namespace

class TestReductionPass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void highestAmountFirst_data() { ENGINE_DATA(); }
    void highestAmountFirst();
    void paidUnitsKeepTheirShare_data();
    void paidUnitsKeepTheirShare();
    void conditions_data();
    void conditions();
    void unitsByAmount_data() { ENGINE_DATA(); }
    void unitsByAmount();
    void givenBackExactly_data() { ENGINE_DATA(); }
    void givenBackExactly();
    void switchedOffGivesBack_data();
    void switchedOffGivesBack();
    void wholeBill_data() { ENGINE_DATA(); }
    void wholeBill();
    void secondRepricingChangesNothing_data() { ENGINE_DATA(); }
    void secondRepricingChangesNothing();
};

// Two free units come from the line of the highest amount, which becomes
// wholly free; one grant row names the package.
void TestReductionPass::highestAmountFirst()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 p = addPackage(d, {.freeList = ",301,,302,", .freeNum = "2"});
    const qint64 thirty = v.line({.item = Fruit, .price = "30"});
    const qint64 fifty = v.line({.price = "50"});
    const qint64 eighty = v.line({.num = "2", .price = "80", .houseNum = "2", .housePrice = "20"});
    const qint64 otherTag = v.line({.hand = "A02", .num = "2", .price = "200"});
    QVERIFY(CalcuFreePack(d, "A01"));
    QCOMPARE(v.stateWithHouse(eighty), QString("0/2/0/0"));
    QCOMPARE(v.state(fifty), QString("1/null/50"));
    QCOMPARE(v.state(thirty), QString("1/null/30"));
    QCOMPARE(v.state(otherTag), QString("2/null/200"));
    QCOMPARE(v.grants(true), QStringList({QString("%1:2  %2 %3").arg(eighty).arg(p).arg(label(p))}));

    // Nothing more is due: nothing is written.
    const QStringList first = v.snapshot();
    QVERIFY(!CalcuFreePack(d, "A01"));
    QCOMPARE(v.snapshot(), first);
}

void TestReductionPass::paidUnitsKeepTheirShare_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("line"); // ItemNum PriceMoney HousePrice_Num HousePrice_Money ("-": null)
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("after"); // ItemNum/FreeNum/PriceMoney/HousePrice_Money
    struct Case {
        const char* name;
        const char* line;
        const char* units;
        const char* after;
    };
    const QList<Case> cases{
        {"with a room price part", "3 90 3 30", "1", "2/1/60/20"},
        {"whole amounts", "3 100 - -", "1", "2/1/67/null"},
        {"halves away from zero", "2 25 - -", "1", "1/1/13/null"},
        {"room price part for fewer units than stay paid", "3 90 1 30", "1", "2/1/60/30"},
        {"wholly free", "2 40 2 20", "3", "0/2/0/0"},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases) QTest::newRow(qPrintable(e + ": " + c.name)) << e << c.line << c.units << c.after;
}

void TestReductionPass::paidUnitsKeepTheirShare()
{
    QFETCH(QString, engine);
    QFETCH(QString, line);
    QFETCH(QString, units);
    QFETCH(QString, after);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    addPackage(d, {.freeNum = units});
    const QStringList f = line.split(u' ');
    auto field = [&](int i) { return f.at(i) == "-" ? QVariant() : QVariant(f.at(i)); };
    const qint64 id = v.line({.num = f.at(0), .price = f.at(1), .locked = 1, .houseNum = field(2), .housePrice = field(3)});
    QVERIFY(CalcuFreePack(d, "A01"));
    QCOMPARE(v.stateWithHouse(id), after);
}

void TestReductionPass::conditions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QVariant>("priceRule");
    QTest::addColumn<QVariant>("moneyRule");
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");
    QTest::addColumn<bool>("granted");
    // The bill: 3 goods (30) and a fruit plate (30); the package frees one goods.
    struct Case {
        const char* name;
        QVariant priceRule, moneyRule, min, max;
        bool granted;
    };
    const QList<Case> cases{
        {"no condition", {}, {}, {}, {}, true},
        {"listed item ordered", ",302,", {}, {}, {}, true},
        {"listed item not ordered", ",303,", {}, {}, {}, false},
        {"excluded item ordered", ",301,/302/", {}, {}, {}, false},
        {"amount within the bounds", {}, {}, "60", "100", true},
        {"amount at the upper bound", {}, {}, "10", "60", true},
        {"amount above the upper bound", {}, {}, "10", "59.99", false},
        {"amount below the lower bound", {}, {}, "60.01", "100", false},
        {"a lower bound alone bounds nothing", {}, {}, "1000", {}, true},
        {"only listed items count", {}, ",302,", "10", "30", true},
        {"only listed items count, too little", {}, ",302,", "31", "100", false},
        // The goods it made free still count, at the amount taken off.
        {"its own grant does not lower the amount", {}, ",301,", "30", "30", true},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name)) << e << c.priceRule << c.moneyRule << c.min << c.max << c.granted;
}

void TestReductionPass::conditions()
{
    QFETCH(QString, engine);
    QFETCH(QVariant, priceRule);
    QFETCH(QVariant, moneyRule);
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);
    QFETCH(bool, granted);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    addPackage(d, {.moneyRule = moneyRule, .min = min, .max = max, .add = Tea, .priceRule = priceRule});
    const qint64 goods = v.line({.num = "3", .price = "30", .locked = 1});
    v.line({.item = Fruit, .price = "30", .locked = 1});
    QCOMPARE(CalcuFreePack(d, "A01"), granted);
    QCOMPARE(v.state(goods), QString(granted ? "2/1/20" : "3/null/30"));
    QCOMPARE(Money::fromDb(d.scalar("SELECT COUNT(*) FROM OrderTemp WHERE PriceId = ?", {Tea})).wholePart(), granted ? 1 : 0);
    // The next repricing decides the same way.
    const QStringList first = v.snapshot();
    QVERIFY(!CalcuFreePack(d, "A01"));
    QCOMPARE(v.snapshot(), first);
}

// One unit per full 100 of the counted amount, whatever FreeNum says. When
// the amount falls, all of it comes back and the fewer units are granted
// anew from the top, the added line written again.
void TestReductionPass::unitsByAmount()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 p = addPackage(d, {.freeList = ",302,", .add = Tea, .step = "100"});
    const qint64 fruit = v.line({.item = Fruit, .num = "5", .price = "150", .locked = 1});
    const qint64 massage = v.line({.item = TestVenue::Massage, .num = "2", .price = "200", .locked = 1});
    QVERIFY(CalcuFreePack(d, "A01"));
    QCOMPARE(v.state(fruit), QString("2/3/60"));
    const QStringList added = v.labelled(label(p));
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().section(u' ', 1), QString("A01  303 1 15"));
    QVERIFY(!CalcuFreePack(d, "A01"));

    d.exec("UPDATE OrderTemp SET PriceMoney = 100 WHERE OrderID = ?", {massage}); // 250 now
    QVERIFY(CalcuFreePack(d, "A01"));
    QCOMPARE(v.state(fruit), QString("3/2/90"));
    QCOMPARE(v.grants(), QStringList({QString("%1:2").arg(fruit)}));
    QCOMPARE(v.labelled(label(p)).size(), 1);
    QVERIFY(v.labelled(label(p)).first() != added.first());
}

// A package that no longer holds gives every line back its units and the
// exact amounts it took, a wholly free line too.
void TestReductionPass::givenBackExactly()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 p = addPackage(d, {.freeNum = "2", .min = "100", .max = "500", .add = Tea});
    const qint64 whole = v.line({.num = "1", .price = "120", .locked = 1, .houseNum = "1", .housePrice = "35"});
    const qint64 part = v.line({.num = "3", .price = "100", .locked = 1, .houseNum = "3", .housePrice = "50"});
    QVERIFY(CalcuFreePack(d, "A01"));
    QCOMPARE(v.stateWithHouse(whole), QString("0/1/0/0"));
    QCOMPARE(v.stateWithHouse(part), QString("2/1/67/33"));
    QCOMPARE(v.labelled(label(p)).size(), 1);

    d.exec("UPDATE Prices_FreePackSet SET MoneyRule_MaxMoney = 200 WHERE ID = ?", {p}); // 305 is too much now
    QVERIFY(CalcuFreePack(d, "A01"));
    QCOMPARE(v.stateWithHouse(whole), QString("1/0/120/35"));
    QCOMPARE(v.stateWithHouse(part), QString("3/0/100/50"));
    QCOMPARE(v.grants(), QStringList());
    QCOMPARE(v.labelled(label(p)), QStringList());
}

void TestReductionPass::switchedOffGivesBack_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    const QList<std::pair<const char*, const char*>> changes{
        {"switched off", "UPDATE Prices_FreePackSet SET FreeNum = 0 WHERE ID = ?"},
        {"deleted", "DELETE FROM Prices_FreePackSet WHERE ID = ?"},
    };
    for (const QString& e : TestDb::engines())
        for (const auto& [name, sql] : changes) QTest::newRow(qPrintable(e + ": " + name)) << e << QString(sql);
}

// A package switched off or deleted while the bill is open is read no more,
// yet its grants and added line must not stay: the repricing of the tag
// gives them back to the exact amounts, and another tag's at its own
// repricing.
void TestReductionPass::switchedOffGivesBack()
{
    QFETCH(QString, engine);
    QFETCH(QString, change);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 p = addPackage(d, {.freeNum = "2", .add = Tea});
    const qint64 whole = v.line({.num = "1", .price = "120", .locked = 1, .houseNum = "1", .housePrice = "35"});
    const qint64 part = v.line({.num = "3", .price = "100", .locked = 1, .houseNum = "3", .housePrice = "50"});
    const qint64 other = v.line({.hand = "A02", .num = "2", .price = "50", .locked = 1});
    QVERIFY(CalcuFreePack(d, "A01"));
    QVERIFY(CalcuFreePack(d, "A02"));
    QCOMPARE(v.stateWithHouse(whole), QString("0/1/0/0"));
    QCOMPARE(v.stateWithHouse(part), QString("2/1/67/33"));
    QCOMPARE(v.state(other), QString("0/2/0"));

    d.exec(change, {p});
    QVERIFY(pricing::CalcuOrderMoney(d, "A01").ok);
    QCOMPARE(v.stateWithHouse(whole), QString("1/0/120/35"));
    QCOMPARE(v.stateWithHouse(part), QString("3/0/100/50"));
    QCOMPARE(v.labelled(label(p)), QStringList());
    QCOMPARE(v.grants(), QStringList({QString("%1:2").arg(other)}));
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(RecvMoney) FROM OrderTemp WHERE HandCode = 'A01'")), PackVenue::m("305"));

    QVERIFY(pricing::CalcuOrderMoney(d, "A02").ok);
    QCOMPARE(v.state(other), QString("2/0/50"));
    QCOMPARE(v.labelled(label(p, "A02")), QStringList());
    QCOMPARE(v.grants(), QStringList());
}

// HandMode 1: one label for the whole bill, units from every tag's lines,
// one added line on the tag repriced first.
void TestReductionPass::wholeBill()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    const qint64 p = addPackage(d, {.freeNum = "3", .add = Tea, .handMode = 1});
    const qint64 a01 = v.line({.num = "2", .price = "20", .locked = 1});
    const qint64 a02 = v.line({.hand = "A02", .num = "2", .price = "24", .locked = 1});
    QVERIFY(CalcuFreePack(d, "A02"));
    QCOMPARE(v.state(a02), QString("0/2/0"));
    QCOMPARE(v.state(a01), QString("1/1/10"));
    QCOMPARE(v.grants(true), QStringList({QString("%1:1  %2 %3").arg(a01).arg(p).arg(label(p, "")),
                                          QString("%1:2  %2 %3").arg(a02).arg(p).arg(label(p, ""))}));
    QCOMPARE(v.labelled(label(p, "")).size(), 1);
    QCOMPARE(v.labelled(label(p, "")).first().section(u' ', 1, 1), QString("A02"));
    const QStringList first = v.snapshot();
    QVERIFY(!CalcuFreePack(d, "A01"));
    QCOMPARE(v.snapshot(), first);
}

// Through the repricing: the units freed from lines priced by their item
// are priced from what stays paid, a package whose own grant would take the
// bill under its lower bound keeps holding, a package without a line of
// its items is left as it is, and a second repricing writes nothing.
void TestReductionPass::secondRepricingChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PackVenue v(t.share());
    db::Database& d = v.db();
    SaveSystemSetup(d, "cz", "czOrder", "99"); // order amounts to the cent
    venue::PriceDef snack;
    snack.id = "304", snack.name = "瓜子", snack.price = PackVenue::m("12.5");
    venue::addPrice(d, snack);
    const qint64 least = addPackage(d, {.freeList = ",304,", .freeNum = "2", .min = "130", .max = "1000", .add = Tea});
    const qint64 none = addPackage(d, {.freeList = ",999,", .add = Tea, .tno = 2});
    const qint64 snacks = v.line({.item = "304", .num = "3"});
    const qint64 fruit = v.line({.item = Fruit, .num = "2", .price = "70", .locked = 1});
    const qint64 goods = v.line({.num = "3"});
    for (int run = 0; run < 2; ++run) {
        const QStringList before = v.snapshot();
        QVERIFY(pricing::CalcuOrderMoney(d, "A01").ok);
        if (run == 1) QCOMPARE(v.snapshot(), before);
    }
    // 37.5 + 70 + 30 reaches 130; two snacks free, the third at its price.
    QCOMPARE(v.state(snacks), QString("1/2/12.5"));
    QCOMPARE(v.state(fruit), QString("2/null/70"));
    QCOMPARE(v.state(goods), QString("3/null/30"));
    QCOMPARE(v.labelled(label(least)).size(), 1);
    QCOMPARE(v.labelled(label(none)), QStringList());
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(RecvMoney) FROM OrderTemp")), PackVenue::m("127.5"));
}

QTEST_GUILESS_MAIN(TestReductionPass)
#include "tst_reductionpass.moc"
