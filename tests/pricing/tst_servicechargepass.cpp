/*
 * Tests the service charge at three depths: the rounding alone, the steps planned from lines in
 * memory, and whole bills in a database on each engine TestDb offers. Helpers parse short texts
 * into rules, child rows and bill lines, and turn the results back into text, so a data row can
 * state a bill and its outcome. CheckServiceMoney is called in two forms: with a database and 0 it
 * prices from PriceMoney, with -1 alone it prices from RecvMoney as the checkout does. Charge
 * lines are known by a label made of 附加费用, the rule's ID and, for a charge per tag, the tag, so
 * the expected texts need the first rule inserted to get ID 1.
 */
#include "PricedVenue.h"
#include "RuleBill.h"
#include "TestDb.h"
#include "pricing/Repricing.h"
#include "pricing/ServiceChargePass.h"

#include <QTest>

using namespace rulebill;
using pricing::CheckServiceMoney;

namespace {

// The service-charge item: 5 a unit, the amount a new line carries until
// the charge is written.
const QString Charge = QStringLiteral("601");

// A bill test calls this before the pass runs, since its rules charge item 601. The price of 5
// stays visible later: checkoutMode finds it as the amount due of a line written at checkout.
void addChargeItem(db::Database& d)
{
    venue::PriceDef p;
    p.id = Charge, p.name = QStringLiteral("服务费"), p.type = QStringLiteral("其他"), p.price = m("5");
    venue::addPrice(d, p);
}

// A rule row charging item 601, ten per cent per tag; `changes` is a SET
// list applied to it. Returns its ID.
qint64 addRule(db::Database& d, const QString& changes = {}, int tno = 1)
{
    // Columns not named here keep the table's defaults, so `changes` has to list only what a case
    // is about.
    d.exec("INSERT INTO Prices_ServiceSet (Tno, PriceID, Rate) VALUES (?, ?, 0.1)", {tno, Charge});
    // Read straight after the insert, before the UPDATE below runs as another statement.
    const qint64 id = d.lastInsertId();
    // `changes` is pasted in as SQL, so it can hold several assignments with quoted values. One
    // that sets Rate replaces the 0.1 inserted above.
    if (!changes.isEmpty()) d.exec("UPDATE Prices_ServiceSet SET " + changes + " WHERE ID = ?", {id});
    return id;
}

// "rule item rate"
void addChild(db::Database& d, const QString& text)
{
    // "1 101 5" becomes a row with SourceID 1, item 101 and rate 5. SourceID is what makes the row
    // a child of that rule; a rule row is inserted without it.
    const QStringList f = text.split(u' ');
    d.exec("INSERT INTO Prices_ServiceSet (SourceID, PriceID, Rate) VALUES (?, ?, ?)", {f[0].toInt(), f[1], m(f[2]).toDb()});
}

// "hand item quantity amount[+room price] [label]", "-" for no hand tag.
qint64 addLineOf(db::Database& d, const QString& text)
{
    // Fields are cut at blanks, so no field, not even the label, may contain one.
    const QStringList f = text.split(u' ');
    Line l;
    l.hand = f[0] == u"-" ? QString() : f[0];
    l.item = f[1];
    l.num = f[2];
    // Without a plus sign the first section is the whole field and housePrice keeps its default.
    // "60+30" gives a price of 60 and a room price of 30.
    l.price = f[3].section(u'+', 0, 0);
    if (f[3].contains(u'+')) l.housePrice = f[3].section(u'+', 1);
    if (f.size() > 4) l.help = f[4];
    return addLine(d, l);
}

// "id hand item amount [label [flags]]", "-" for no hand tag or label; flags
// of the pass's own line: L locked, C<charge> its charge, X changed at checkout.
pricing::ServiceLine serviceLine(const QString& text)
{
    // "2 A01 601 5 附加费用-1-A01 LC1" is order 2 of tag A01, item 601 at 5, with the rule's label,
    // locked and with a charge of 1.
    const QStringList f = text.split(u' ');
    pricing::ServiceLine l;
    l.orderId = f[0].toLongLong();
    l.hand = f[1] == u"-" ? QString() : f[1];
    // Every tagged line gets the same hand type, so the plan cases cannot tell tags apart by type;
    // the HandTypeList cases of charge_data do that.
    l.handType = l.hand.isEmpty() ? QString() : QStringLiteral("01");
    l.item = f[2];
    l.itemNum = m("1");
    l.amount = m(f[3]);
    if (f.size() > 4 && f[4] != u"-") l.helpStr = f[4];
    // value() gives an empty text when the list is too short, so a line without flags is unlocked,
    // unchanged at checkout, and its charge is never assigned.
    const QString flags = f.value(5);
    l.locked = flags.contains(u'L');
    l.changedAtCheckout = flags.contains(u'X');
    if (const qsizetype c = flags.indexOf(u'C'); c >= 0) l.charge = m(flags.mid(c + 1));
    return l;
}

// Turns a step into text so that a whole plan can be compared as one list. An added line is named
// by its label, the other kinds by their order ID. Only Write and Add show a charge, as only they
// set one.
QString stepText(const pricing::ServiceStep& s)
{
    switch (s.kind) {
    case pricing::ServiceStep::Keep: return QStringLiteral("keep %1").arg(s.orderId);
    case pricing::ServiceStep::Write: return QStringLiteral("write %1 %2").arg(s.orderId).arg(s.charge.toString());
    // The two-argument form of arg() fills both places in one go, so a percent sign in the label
    // could not be taken for a place to fill.
    case pricing::ServiceStep::Add: return QStringLiteral("add %1 %2").arg(s.label, s.charge.toString());
    case pricing::ServiceStep::Drop: return QStringLiteral("drop %1").arg(s.orderId);
    }
    // Reached only for a kind outside the four above. The empty text equals no expected step, so
    // the comparison would fail.
    return {};
}

// Keeps the labelled lines whose text starts with the service-charge prefix, in the order
// labelled() returns them. `column` chooses the amount shown at the end of each text, which lets
// checkoutMode look at RecvMoney, PriceMoney and ShouldMoney of the same line.
QStringList chargeLines(db::Database& d, const QString& column = QStringLiteral("PriceMoney"))
{
    QStringList out;
    for (const QString& l : labelled(d, column))
        if (l.startsWith(u"附加费用")) out << l;
    return out;
}

} // namespace

// Qt Test calls a `_data` slot before the slot of the same name and runs that slot once for each
// row. Every test that needs a bill builds its own TestDb and PricedVenue, so no row depends on
// what an earlier one wrote.
class TestServiceChargePass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rounding_data();
    void rounding();
    void plan_data();
    void plan();
    void charge_data();
    void charge();
    void linesFollowTheRules_data();
    void linesFollowTheRules();
    void checkoutMode_data() { ENGINE_DATA(); }
    void checkoutMode();
    void checkoutFailureLeavesBill_data() { ENGINE_DATA(); }
    void checkoutFailureLeavesBill();
    void secondRepricingChangesNothing_data() { ENGINE_DATA(); }
    void secondRepricingChangesNothing();
};

// Amounts are given as text because a half such as 12.45 has no exact binary floating value and
// would no longer test the tie. Codes 3 and 4 are floor and ceiling rather than cutting off
// digits, which shows only below zero: -12.5 becomes -13 with code 3 and -12 with code 4.
void TestServiceChargePass::rounding_data()
{
    QTest::addColumn<QString>("charge");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("rounded");
    QTest::newRow("1: one place") << "12.46" << 1 << "12.5";
    QTest::newRow("1: half away from zero") << "12.45" << 1 << "12.5";
    QTest::newRow("2: whole units") << "12.46" << 2 << "12";
    QTest::newRow("2: half away from zero") << "12.5" << 2 << "13";
    QTest::newRow("3: whole part") << "12.96" << 3 << "12";
    QTest::newRow("3: below zero, the whole number below") << "-12.5" << 3 << "-13";
    QTest::newRow("4: up") << "12.46" << 4 << "13";
    QTest::newRow("4: whole stays") << "12" << 4 << "12";
    QTest::newRow("4: below zero, the whole number above") << "-12.5" << 4 << "-12";
    QTest::newRow("0: two places") << "12.46" << 0 << "12.46";
    QTest::newRow("other: two places, half away") << "12.345" << 9 << "12.35";
}

void TestServiceChargePass::rounding()
{
    QFETCH(QString, charge);
    QFETCH(int, code);
    QFETCH(QString, rounded);
    // Compares Money values, not their texts, so the way an amount is printed has no part in the
    // result.
    QCOMPARE(pricing::RoundServiceCharge(m(charge), code), m(rounded));
}

// One rule's steps from the lines alone: cases at the edges of the
// arithmetic that a bill in the database shows only at length.
void TestServiceChargePass::plan_data()
{
    // A rate up to 1 is a share of the amount and a rate above 1 a fixed amount, both for the rule
    // and for a child row. An item with a child row is charged by that row and left out of the
    // rule's own base.
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("calcuMode");
    QTest::addColumn<QString>("child"); // "item rate" of a child row, or ""
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("no lines") << "0.1" << 0 << "" << QStringList{} << QStringList{};
    QTest::newRow("rounded to nothing, the line goes")
        << "0.1" << 0 << "" << QStringList{"1 A01 301 0.04", "2 A01 601 5 附加费用-1-A01 LC1"} << QStringList{"drop 2"};
    // 4.99 × 0.1 = 0.499 is 0 in whole units. With no charge line on the bill there is nothing to
    // drop either, so the plan is empty.
    QTest::newRow("rounded to nothing, none written") << "0.1" << 2 << "" << QStringList{"1 A01 301 4.99"} << QStringList{};
    // Item 101 counts in full with 30, item 301 adds 10 × 0.1 = 1, together 31.
    QTest::newRow("a child rate of 1 is the whole line")
        << "0.1" << 0 << "101 1" << QStringList{"1 A01 101 30", "2 A01 301 10"} << QStringList{"add 附加费用-1-A01 31"};
    // The rule's share is -2 × 0.1 = -0.2, and the child row's fixed 5 brings it to 4.8.
    QTest::newRow("a base below zero lowers the child's fixed amount")
        << "0.1" << 0 << "101 5" << QStringList{"1 A01 101 30", "2 A01 301 -2"} << QStringList{"add 附加费用-1-A01 4.8"};
    // Share and fixed amount alone would give 5 - 0.5 = 4.5, yet no line is expected: the base of
    // -5 and the child's 5 add up to 0. In the row before, -2 + 5 leaves 3, and the charge is
    // made.
    QTest::newRow("and cancels it")
        << "0.1" << 0 << "101 5" << QStringList{"1 A01 101 30", "2 A01 301 -5"} << QStringList{};
    // The two lines add up to 0, so the fixed 10 is not charged although the group has lines.
    QTest::newRow("a fixed rate needs something to charge")
        << "10" << 0 << "" << QStringList{"1 A01 301 10", "2 A01 301 -10"} << QStringList{};
    QTest::newRow("tags differing in letter case are one group")
        << "0.1" << 0 << "" << QStringList{"1 A01 301 100", "2 a01 301 50", "3 a01 601 5 附加费用-1-a01 LC15"}
        << QStringList{"keep 3"};
    // 100 × 0.1 = 10 equals the charge on the line, but a line is kept only when it is locked as
    // well.
    QTest::newRow("the same charge, not locked, is written")
        << "0.1" << 0 << "" << QStringList{"1 A01 301 100", "2 A01 601 5 附加费用-1-A01 C10"} << QStringList{"write 2 10"};
    // L without C leaves the charge unset, and an unset charge does not count as equal to 10, so
    // the lock alone does not keep the line.
    QTest::newRow("a null charge is written")
        << "0.1" << 0 << "" << QStringList{"1 A01 301 100", "2 A01 601 5 附加费用-1-A01 L"} << QStringList{"write 2 10"};
    // A base of 0 would otherwise drop the line. The mark set at checkout comes first and protects
    // it.
    QTest::newRow("changed at checkout stays, even at nothing")
        << "0.1" << 0 << "" << QStringList{"1 A01 301 0", "2 A01 601 5 附加费用-1-A01 LC3X"} << QStringList{"keep 2"};
    // The lines are entered B01, A01, no tag, and the steps come back sorted by tag. The label of
    // the group without a tag ends in a bare hyphen.
    QTest::newRow("groups in the order of their tags, no tag first")
        << "0.1" << 0 << "" << QStringList{"1 B01 301 10", "2 A01 301 20", "3 - 301 30"}
        << QStringList{"add 附加费用-1- 3", "add 附加费用-1-A01 2", "add 附加费用-1-B01 1"};
}

void TestServiceChargePass::plan()
{
    QFETCH(QString, rate);
    QFETCH(int, calcuMode);
    QFETCH(QString, child);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, steps);
    // Fields not set here keep the defaults of ServiceRule, so no range, waiver or hand type list
    // plays a part in these cases.
    pricing::ServiceRule rule;
    rule.id = QStringLiteral("1");
    rule.priceId = Charge;
    rule.rate = m(rate);
    rule.calcuMode = calcuMode;
    if (!child.isEmpty()) rule.childRates.insert(child.section(u' ', 0, 0), m(child.section(u' ', 1)));
    QList<pricing::ServiceLine> bill;
    for (const QString& l : lines) bill << serviceLine(l);
    QStringList got;
    for (const pricing::ServiceStep& s : pricing::PlanServiceCharge(rule, bill)) got << stepText(s);
    // Comparing the whole list also catches a surplus step and a wrong order.
    QCOMPARE(got, steps);
}

void TestServiceChargePass::charge_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("rules"); // SET lists, one rule each (IDs 1, 2, …)
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");
    struct Case {
        const char* name;
        QStringList rules, children, lines, expected;
    };
    // With the default rule these give 10 and 5. Item 301 is used so that no child row of the
    // cases applies to them.
    const QStringList twoTags{"A01 301 1 100", "A02 301 1 50"};
    // The rule's range on item 301, ten per cent rounded to whole units;
    // item 101 adds 5 a line, item 001 half its amount.
    const QString example = QStringLiteral("Calcu_Mode = 2, MoneyRule = ',301,', MoneyRule_MinMoney = 50, "
                                           "MoneyRule_MaxMoney = 200");
    // The leading 1 is the ID of the rule inserted first. With lines of 100, 50 and 30 for items
    // 301, 101 and 001, the charge is 100 × 0.1 + 5 + 30 × 0.5 = 30.
    const QStringList exampleChildren{"1 101 5", "1 001 0.5"};
    // Without MoneyRule the range looks at all items: in the case of the waived tag 80 + 50 = 130
    // lies within 100 to 500, while only the 80 is charged, giving 8.
    const QString bounded = QStringLiteral("MoneyRule_MinMoney = 100, MoneyRule_MaxMoney = 500");
    // In PriceRule an item between commas waives its tag, and an item between slashes on the same
    // tag cancels the waiver. So A01 with 301 and 101 pays (100 + 100) × 0.1 = 20, A02 with 301
    // alone pays nothing, and A03 with neither pays 7. In the case of two rules the second takes
    // 100 × 0.5 = 50, leaving out the 10 written by the first.
    const QList<Case> cases{
        {"a share per tag", {""}, {}, twoTags, {"附加费用-1-A01 A01 - 601 1 10*", "附加费用-1-A02 A02 - 601 1 5*"}},
        {"one line per bill", {"RecvType = 1"}, {}, twoTags, {"附加费用-1 - - 601 1 15*"}},
        {"a fixed amount per tag with something to charge", {"Rate = 10"}, {}, {"A01 301 1 0.01", "A02 301 1 0"},
         {"附加费用-1-A01 A01 - 601 1 10*"}},
        {"rate 1 is a share", {"Rate = 1"}, {}, twoTags, {"附加费用-1-A01 A01 - 601 1 100*", "附加费用-1-A02 A02 - 601 1 50*"}},
        {"room price parts count", {""}, {}, {"A01 101 1 60+30"}, {"附加费用-1-A01 A01 - 601 1 9*"}},
        {"child rows: fixed per line and share", {example}, exampleChildren,
         {"A01 301 1 100", "A01 101 1 50", "A01 001 1 30"}, {"附加费用-1-A01 A01 - 601 1 30*"}},
        {"child rows: a fixed amount for each line", {example}, exampleChildren,
         {"A01 301 1 100", "A01 101 1 50", "A01 101 1 1"}, {"附加费用-1-A01 A01 - 601 1 20*"}},
        {"range base below its bound", {example}, exampleChildren, {"A01 301 1 40", "A01 101 1 50", "A01 001 1 30"}, {}},
        {"range base at its lower bound", {bounded}, {}, {"A01 301 1 100"}, {"附加费用-1-A01 A01 - 601 1 10*"}},
        {"range base at its upper bound", {bounded}, {}, {"A01 301 1 500"}, {"附加费用-1-A01 A01 - 601 1 50*"}},
        {"range base just below", {bounded}, {}, {"A01 301 1 99.99"}, {}},
        {"range base just above", {bounded}, {}, {"A01 301 1 500.01"}, {}},
        {"one bound alone bounds nothing", {"MoneyRule_MinMoney = 100"}, {}, {"A01 301 1 50"},
         {"附加费用-1-A01 A01 - 601 1 5*"}},
        {"waived tags still count in the range", {"RecvType = 1, PriceRule = ',101,', " + bounded}, {},
         {"A01 301 1 80", "A02 101 1 50"}, {"附加费用-1 - - 601 1 8*"}},
        {"the waiver", {"PriceRule = ',301,/101/'"}, {},
         {"A01 301 1 100", "A01 101 1 100", "A02 301 1 50", "A03 001 1 70"},
         {"附加费用-1-A01 A01 - 601 1 20*", "附加费用-1-A03 A03 - 601 1 7*"}},
        {"the waiver ignores letter case", {"PriceRule = ',301,'"}, {}, {"A01 301 1 100", "a01 001 1 70"}, {}},
        {"a hand type outside the list", {"HandTypeList = ',03,'"}, {}, twoTags, {}},
        {"a hand type in the list", {"HandTypeList = ',01,'"}, {}, {"A01 301 1 100"}, {"附加费用-1-A01 A01 - 601 1 10*"}},
        {"lines without hand tag are a group", {""}, {}, {"- 301 1 30", "A01 301 1 100"},
         {"附加费用-1- - - 601 1 3*", "附加费用-1-A01 A01 - 601 1 10*"}},
        {"nothing without a hand tag", {"RecvType = 1"}, {}, {"- 301 1 30"}, {}},
        {"service charges are in no base", {"", "Rate = 0.5, RecvType = 1"}, {}, {"A01 301 1 100"},
         {"附加费用-1-A01 A01 - 601 1 10*", "附加费用-2 - - 601 1 50*"}},
        {"a charge below zero writes nothing", {"Rate = -0.1"}, {}, {"A01 301 1 100"}, {}},
        {"rounded by its code", {"Calcu_Mode = 4"}, {}, {"A01 301 1 124.6"}, {"附加费用-1-A01 A01 - 601 1 13*"}},
    };
    // TestDb::newRow fills the engine column itself, so the values streamed here begin with the
    // second column.
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases) TestDb::newRow(e, c.name) << c.rules << c.children << c.lines << c.expected;
}

void TestServiceChargePass::charge()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, rules);
    QFETCH(QStringList, children);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addChargeItem(d);
    // Gives the two tags different hand types, so that the list ',01,' fits A01 and not A02.
    d.exec("UPDATE HandKeys SET HandType = '02' WHERE HandCode = 'A02'");
    // The rules go in before the child rows, which share their table. A child row inserted first
    // would take ID 1, and the labels and SourceIDs of the cases would no longer fit.
    for (int i = 0; i < rules.size(); ++i) addRule(d, rules[i], i + 1);
    for (const QString& c : children) addChild(d, c);
    for (const QString& l : lines) addLineOf(d, l);
    CheckServiceMoney(d, 0);
    QCOMPARE(chargeLines(d), expected);
    // By now the charge lines are on the bill. If they counted in the base, 100 would become 110
    // and a charge of 10 would grow to 11.
    CheckServiceMoney(d, 0);
    QCOMPARE(chargeLines(d), expected);
}

// A line is kept while its rule charges its group, and goes when the rule is
// gone, charges another way, or its charge falls to zero or below.
void TestServiceChargePass::linesFollowTheRules_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    // The state after the first run: 100 × 0.1 and 50 × 0.1. Changes that touch only A01 expect
    // A02's text from here again.
    const QStringList before{"附加费用-1-A01 A01 - 601 1 10*", "附加费用-1-A02 A02 - 601 1 5*"};
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "more consumed") << "more" << QStringList{"附加费用-1-A01 A01 - 601 1 12*", before[1]};
        TestDb::newRow(e, "rule deleted") << "deleted" << QStringList{};
        TestDb::newRow(e, "rule now per bill") << "per bill" << QStringList{"附加费用-1 - - 601 1 15*"};
        TestDb::newRow(e, "charge below zero") << "negative" << QStringList{};
        TestDb::newRow(e, "charge zero") << "zero" << QStringList{before[1]};
        TestDb::newRow(e, "a tag waived") << "waived" << QStringList{before[1]};
        TestDb::newRow(e, "no hand tag left") << "untagged" << QStringList{};
    }
}

void TestServiceChargePass::linesFollowTheRules()
{
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addChargeItem(d);
    addRule(d);
    const qint64 a01 = addLineOf(d, "A01 301 1 100");
    const qint64 a02 = addLineOf(d, "A02 301 1 50");
    CheckServiceMoney(d, 0);
    // The ID of A01's charge line before the change. The check at the end uses it to show that a
    // new amount is written into the same line and not into a new one.
    const QVariant firstLine = d.scalar("SELECT OrderID FROM OrderTemp WHERE HelpStr = '附加费用-1-A01'");

    if (change == u"more") addLineOf(d, "A01 301 1 20");
    if (change == u"deleted") d.exec("DELETE FROM Prices_ServiceSet");
    if (change == u"per bill") d.exec("UPDATE Prices_ServiceSet SET RecvType = 1");
    if (change == u"negative") d.exec("UPDATE Prices_ServiceSet SET Rate = -0.1");
    // Only A01's base falls to 0, so its line goes while A02's stays.
    if (change == u"zero") d.exec("UPDATE OrderTemp SET PriceMoney = 0 WHERE OrderID = ?", {a01});
    if (change == u"waived") {
        d.exec("UPDATE Prices_ServiceSet SET PriceRule = ',001,'");
        // The waiving item costs 0, so A01's base is still 100 and its line can go only because of
        // the waiver.
        addLineOf(d, "A01 001 1 0");
    }
    // Only the two goods lines lose their tags. The charge lines still carry A01 and A02, but
    // being charges they do not keep a group alive.
    if (change == u"untagged") d.exec("UPDATE OrderTemp SET HandCode = '' WHERE OrderID IN (?, ?)", {a01, a02});
    CheckServiceMoney(d, 0);
    QCOMPARE(chargeLines(d), expected);
    if (change == u"more")
        QCOMPARE(d.scalar("SELECT OrderID FROM OrderTemp WHERE HelpStr = '附加费用-1-A01'").toLongLong(), firstLine.toLongLong());
}

// The checkout's call prices from the amounts to receive and writes them,
// leaves a group alone whose line it changed before, and stands in its own
// transaction.
void TestServiceChargePass::checkoutMode()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addChargeItem(d);
    addRule(d);
    // The price is left null for the repricing to fill in. Ten units come to 100 for each tag,
    // hence the charges of 10.
    const qint64 a01 = addLine(d, {.hand = "A01", .num = "10", .price = QVariant()});
    const qint64 a02 = addLine(d, {.hand = "A02", .num = "10", .price = QVariant()});
    QVERIFY(pricing::CalcuOrderMoney(d, "").ok);
    QCOMPARE(chargeLines(d, "RecvMoney"), (QStringList{"附加费用-1-A01 A01 - 601 1 10*", "附加费用-1-A02 A02 - 601 1 10*"}));

    // A card discount on A01's goods.
    d.exec("UPDATE OrderTemp SET RecvMoney = 80 WHERE OrderID = ?", {a01});
    // This form is given no database and reports through its result, so a failure shows in `ok`
    // and not in the amounts alone.
    QVERIFY(CheckServiceMoney(-1).ok);
    QVERIFY(!d.inTransaction());
    // 80 × 0.1 = 8 goes into RecvMoney only. PriceMoney and ShouldMoney stay at 10, and this
    // difference between received and due is what marks A01's line as changed at checkout.
    QCOMPARE(chargeLines(d, "RecvMoney"), (QStringList{"附加费用-1-A01 A01 - 601 1 8*", "附加费用-1-A02 A02 - 601 1 10*"}));
    QCOMPARE(chargeLines(d, "PriceMoney"), (QStringList{"附加费用-1-A01 A01 - 601 1 10*", "附加费用-1-A02 A02 - 601 1 10*"}));
    QCOMPARE(chargeLines(d, "ShouldMoney"), (QStringList{"附加费用-1-A01 A01 - 601 1 10*", "附加费用-1-A02 A02 - 601 1 10*"}));

    // Again: A01's line differs from its amount due and is left alone; A02's
    // is recomputed.
    d.exec("UPDATE OrderTemp SET RecvMoney = 50 WHERE OrderID IN (?, ?)", {a01, a02});
    QVERIFY(CheckServiceMoney(-1).ok);
    // A01 would come to 50 × 0.1 = 5 but keeps its 8, since 8 differs from the 10 due. A02 still
    // had 10 against 10 and is written with 5.
    QCOMPARE(chargeLines(d, "RecvMoney"), (QStringList{"附加费用-1-A01 A01 - 601 1 8*", "附加费用-1-A02 A02 - 601 1 5*"}));

    // As the checkout does before a price kind: its lines back to their amount due.
    d.exec("UPDATE OrderTemp SET RecvMoney = ShouldMoney WHERE HelpStr LIKE '%附加费用%'");
    QVERIFY(CheckServiceMoney(-1).ok);
    QCOMPARE(chargeLines(d, "RecvMoney"), (QStringList{"附加费用-1-A01 A01 - 601 1 5*", "附加费用-1-A02 A02 - 601 1 5*"}));

    // A line written at checkout carries the item's price as amount due.
    addLine(d, {.hand = "A03", .price = "100"});
    QVERIFY(CheckServiceMoney(-1).ok);
    // last() relies on A03's line being listed after those of A01 and A02.
    QCOMPARE(chargeLines(d, "RecvMoney").last(), QString("附加费用-1-A03 A03 - 601 1 10*"));
    QCOMPARE(chargeLines(d, "ShouldMoney").last(), QString("附加费用-1-A03 A03 - 601 1 5*"));
}

void TestServiceChargePass::checkoutFailureLeavesBill()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addChargeItem(d);
    addRule(d);
    addLineOf(d, "A01 301 1 100");
    const qint64 a02 = addLineOf(d, "A02 301 1 100");
    CheckServiceMoney(d, 0);
    // Makes the amounts due and to receive equal, so that no charge line counts as changed at
    // checkout and both are open to recomputing.
    d.exec("UPDATE OrderTemp SET ShouldMoney = PriceMoney, RecvMoney = PriceMoney");
    // A02's charge falls to 0 and its line goes, after A01's is rewritten;
    // removing the line's grants then fails.
    d.exec("UPDATE OrderTemp SET RecvMoney = 50 WHERE HandCode = 'A01' AND PriceId = '301'");
    d.exec("UPDATE OrderTemp SET RecvMoney = 0 WHERE OrderID = ?", {a02});
    // With the table renamed, the pass fails at a statement in its middle, once part of its work
    // is done, and not at the start.
    d.exec("ALTER TABLE OrderTemp_Calculate RENAME TO OrderTemp_Calculate_Gone");
    const QStringList before = labelled(d, "RecvMoney");

    const pricing::RepriceResult r = CheckServiceMoney(-1);
    QVERIFY(!r.ok);
    QVERIFY(r.message().endsWith("原因：" + r.reason));
    QVERIFY(!d.inTransaction());
    // A01's charge had already been set to 5 within the failed call. The old text here shows that
    // the rollback took that back too.
    QCOMPARE(labelled(d, "RecvMoney"), before);

    d.exec("ALTER TABLE OrderTemp_Calculate_Gone RENAME TO OrderTemp_Calculate");
    // The same call on the same bill now succeeds: A01 gets 50 × 0.1 = 5, and A02's line is gone.
    QVERIFY(CheckServiceMoney(-1).ok);
    QCOMPARE(chargeLines(d, "RecvMoney"), QStringList{"附加费用-1-A01 A01 - 601 1 5*"});
}

// Per tag and per bill, child rows and a range, through the repricing by tag
// and without: a second run writes nothing.
void TestServiceChargePass::secondRepricingChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addChargeItem(d);
    // The rule's ID is kept because the child row and the expected label both need it; the child
    // row inserted next takes an ID as well, so the second rule's cannot be assumed.
    const qint64 perTag = addRule(d, "Calcu_Mode = 2");
    addChild(d, QString("%1 101 5").arg(perTag));
    const qint64 perBill = addRule(d, "RecvType = 1, Rate = 20, MoneyRule_MinMoney = 100, MoneyRule_MaxMoney = 1000", 2);
    addLine(d, {.num = "3", .price = QVariant()});
    addLine(d, {.item = TestVenue::Massage, .price = QVariant()});
    addLine(d, {.hand = "A02", .item = TestVenue::Ticket, .price = QVariant()});

    // Runs for the tag first, then for the whole bill with an empty code. The snapshot is taken
    // after the first run of each, since that run may still write.
    for (const QString& hand : {QString("A01"), QString()}) {
        QVERIFY(pricing::CalcuOrderMoney(d, hand).ok);
        const QStringList first = snapshot(d);
        QVERIFY(pricing::CalcuOrderMoney(d, hand).ok);
        QCOMPARE(snapshot(d), first);
    }
    // A01: 30 × 0.1 + 5 = 8; A02: 68 × 0.1 = 6.8 to 7; the bill (196) 20.
    QCOMPARE(chargeLines(d, "RecvMoney"),
             (QStringList{"附加费用-1-A01 A01 - 601 1 8*", "附加费用-1-A02 A02 - 601 1 7*",
                          QString("附加费用-%1 - - 601 1 20*").arg(perBill)}));
}

// Runs the tests without a GUI application. The moc file included below belongs to a Q_OBJECT
// class declared in a .cpp file; without it the class would not link.
QTEST_GUILESS_MAIN(TestServiceChargePass)
#include "tst_servicechargepass.moc"
