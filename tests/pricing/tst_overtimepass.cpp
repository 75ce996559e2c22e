/*
 * Checks how a visit is charged for staying or being away too long: a pure count of overtime
 * units, then the whole pass against a test database on each engine. The database tests write
 * price rules, an issue record and leave records, run the pass, and compare the bill lines and the
 * message box with what those times should cost. Times are laid out in minutes before a pinned
 * clock, so the clock has to be pinned before the first record is written. Each test builds its
 * own database and scripted boxes, so no state passes from one to the next. The later tests cover
 * the cases that must leave the bill untouched, a repeated run and a failure halfway.
 */
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"
#include "pricing/OvertimePass.h"
#include "pricing/Repricing.h"

#include <QTest>

using pricing::CalcuOverTimeMoney;
using pricing::GetOverTimeNum;

namespace {

Money m(const char* text) { return Money::parse(QString::fromLatin1(text)); }

const QString Hand = TestVenue::HandTag;
// Written to HelpStr of an overtime line. It is how the tests find those lines, and a tag that
// already has a line with this text is not charged again.
const QString Label = QStringLiteral("逗留或离开超时");
const QString StayItem = QStringLiteral("OT1");  // 20
const QString LeaveItem = QStringLiteral("OT2"); // 15
// Default ArriveCode for both issue() and addLeave(), which is what ties a leave to the visit.
const QString Batch = QStringLiteral("V1");

void addItems(db::Database& d)
{
    venue::PriceDef p;
    p.id = StayItem, p.name = QStringLiteral("逗留超时"), p.price = m("20");
    venue::addPrice(d, p);
    p.id = LeaveItem, p.name = QStringLiteral("离开超时"), p.price = m("15");
    venue::addPrice(d, p);
}

// A rule "kind|item|hours|unit|hand types|price rule": kind 0 stay, 1 leave,
// "null" for NULL in any field.
void addRule(db::Database& d, const QString& rule)
{
    // Trailing fields may be left out: "0|OT1|4|1" stores NULL for the hand types and the price
    // rule. An empty field is not the same as a missing one, since "0|OT1|1|0||,301," stores an
    // empty text as hand types.
    const QStringList f = rule.split(u'|');
    auto val = [&](int i) { return i >= f.size() || f[i] == u"null" ? QVariant() : QVariant(f[i]); };
    // The null check comes first, so the word "null" or a missing field never reaches
    // Money::parse.
    auto money = [&](int i) { return val(i).isNull() ? QVariant() : Money::parse(f[i]).toDb(); };
    d.exec("INSERT INTO Prices_Stay_OverTime (StayType, PriceID, OverTime_Hours, MaxNum, HandTypeList, PriceRule) "
           "VALUES (?, ?, ?, ?, ?, ?)",
           {val(0).isNull() ? QVariant() : QVariant(f[0].toInt()), val(1), money(2), money(3), val(4), val(5)});
}

// Times laid out from the server's clock, pinned (TestDb::pinClock): the
// pass counts minute boundaries from its own reading of the clock, which is
// then the moment they were laid out from.
struct Clock {
    QDateTime now;
    // The 64-bit factor keeps the seconds from overflowing an int for large minute counts.
    QString ago(int minutes) const { return wsclock::format(now.addSecs(-60 * qint64(minutes))); }
    // "03-05 14:20"
    QString shortAgo(int minutes) const { return ago(minutes).mid(5, 11); }
};

// The defaults give a tag that is out, with nobody away: LeaveTime and BackTime stay NULL. A set
// BackTime means the tag was returned. Mind the order: batch comes after leaveTime among the
// parameters but before it in the bound values.
void issue(db::Database& d, const QString& hand, const QString& arrival, const QVariant& leaveTime = {},
           const QString& batch = Batch, const QVariant& backTime = {})
{
    d.exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode, LeaveTime, BackTime) VALUES (?, ?, ?, ?, ?)",
           {hand, arrival, batch, leaveTime, backTime});
}

// A temporary leave; a null return: still away.
void addLeave(db::Database& d, const QString& hand, const QString& out, const QVariant& back,
              const QString& batch = Batch)
{
    d.exec("INSERT INTO Hand_Leave_Return (ArriveCode, Source_HandCode, Leave_HandCode, Leave_UserCode, "
           "Leave_ModiTime, Return_ModiTime) VALUES (?, ?, ?, '101', ?, ?)",
           {batch, hand, hand, out, back});
}

// Returns the lines in the order of their OrderID. The tests rely on it: when both kinds are
// charged, the leave line comes before the stay line, the reverse of the order in the message.
db::RecordSet overtimeLines(db::Database& d)
{
    return d.query("SELECT * FROM OrderTemp WHERE HelpStr = ? ORDER BY OrderID", {Label});
}

// A failing QVERIFY2 returns only from this helper, not from the test that called it; the test is
// marked failed but goes on with its own checks.
void runOvertime(db::Database& d, const QString& hand = Hand)
{
    const pricing::OvertimeResult r = CalcuOverTimeMoney(d, hand);
    QVERIFY2(r.ok, qPrintable(r.reason));
}

// Turns the whole bill into text, one string a line with each column as name=value, so that two
// states can be compared at once. NULL is written as "null", which keeps a change from NULL to an
// empty text visible.
QStringList snapshot(db::Database& d)
{
    QStringList out;
    const db::RecordSet rs = d.query("SELECT * FROM OrderTemp ORDER BY OrderID");
    for (const db::Row& r : rs) {
        QStringList f;
        for (int i = 0; i < rs.columns().size(); ++i)
            f << rs.columns().at(i) + "=" + (r.value(i).isNull() ? QString("null") : r.value(i).toString());
        out << f.join(u' ');
    }
    return out;
}

} // namespace

// Qt Test runs the slots in the order of their declaration and calls the _data slot of the same
// name first; each row it adds is one run of the test.
class TestOvertimePass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void overTimeNum_data();
    void overTimeNum();
    void example_data() { ENGINE_DATA(); }
    void example();
    void charges_data();
    void charges();
    void bothSections_data() { ENGINE_DATA(); }
    void bothSections();
    void nothingCharged_data();
    void nothingCharged();
    void everyLeaveCounts_data() { ENGINE_DATA(); }
    void everyLeaveCounts();
    void secondSelectionChangesNothing_data() { ENGINE_DATA(); }
    void secondSelectionChangesNothing();
    void failureLeavesBillAsItWas_data() { ENGINE_DATA(); }
    void failureLeavesBillAsItWas();
};

// Past the threshold, the count is the whole units in the excess plus one: 5.25 h over 3 h by 1 h
// has an excess of 2.25, so 2 + 1 = 3. At the threshold itself nothing is due. For 300 h over 3 h
// by 99.5 h, the excess of 297 holds two whole units, so 3. The result is added to the count
// passed in, and the sum stops at 1000.
void TestOvertimePass::overTimeNum_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("result");
    QTest::newRow("3.5 h over 3, unit 1") << 0 << "3.5" << "3" << "1" << 1;
    QTest::newRow("4 h over 3, unit 1") << 0 << "4" << "3" << "1" << 2;
    QTest::newRow("5.25 h over 3, unit 1") << 0 << "5.25" << "3" << "1" << 3;
    QTest::newRow("exactly the threshold") << 0 << "3" << "3" << "1" << 0;
    QTest::newRow("unit 0: one unit") << 0 << "9" << "3" << "0" << 1;
    QTest::newRow("unit 100: one unit") << 0 << "9" << "3" << "100" << 1;
    QTest::newRow("unit 150: one unit") << 0 << "9" << "3" << "150" << 1;
    QTest::newRow("unit 99.5") << 0 << "300" << "3" << "99.5" << 3;
    QTest::newRow("whole units counted exactly") << 0 << "1.3" << "1" << "0.1" << 4;
    QTest::newRow("a fraction of a unit adds nothing") << 0 << "1.3333" << "1" << "0.5" << 1;
    QTest::newRow("adds to the running count") << 5 << "4" << "3" << "1" << 7;
    QTest::newRow("at most 1000") << 0 << "20" << "0" << "0.0001" << 1000;
    QTest::newRow("a running count at the cap stays") << 1000 << "4" << "3" << "1" << 1000;
}

void TestOvertimePass::overTimeNum()
{
    QFETCH(int, count);
    QFETCH(QString, hours);
    QFETCH(QString, threshold);
    QFETCH(QString, unit);
    QFETCH(int, result);
    // Hours, threshold and unit travel as text and are parsed to Money, so a value such as 1.3
    // never passes through a double.
    QCOMPARE(GetOverTimeNum(count, Money::parse(hours), Money::parse(threshold), Money::parse(unit)), result);
}

// A guest who arrived 5 h 15 min ago, without leaves, over a stay rule of 4 h
// with units of 1 h: two units and one message.
void TestOvertimePass::example()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    addRule(d, "0|OT1|4|1");
    const Clock c{t.pinClock()};
    // 315 minutes are 5.25 h, 1.25 h over the threshold: one whole unit plus one gives 2, and 2
    // times 20 gives the 40 checked below.
    issue(d, Hand, c.ago(315));

    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    runOvertime(d);
    VERIFY_BOXES(boxes);

    const db::RecordSet lines = overtimeLines(d);
    QCOMPARE(lines.size(), 1);
    const db::Row& l = lines.first();
    QCOMPARE(l.text("HandCode"), Hand);
    QCOMPARE(l.text("HouseCode"), QString(""));
    QCOMPARE(l.text("PriceId"), StayItem);
    QCOMPARE(l.money("ItemNum"), m("2"));
    QCOMPARE(l.money("PriceMoney"), m("40"));
    QCOMPARE(l.text("WorkStartTime"), c.ago(315));
    QCOMPARE(l.text("WorkEndTime"), c.ago(0));
    QCOMPARE(l.text("UserCode"), TestVenue::CashierCode);

    QCOMPARE(boxes.shown().size(), 1);
    const box::Request& b = boxes.last();
    QCOMPARE(b.kind, box::Request::Skinned);
    QCOMPARE(b.buttonSet, QString("vbOKOnly"));
    QCOMPARE(b.title, QString("提示信息"));
    QCOMPARE(b.icon, QString("vbExclamation"));
    QVERIFY(!b.rightToLeft);
    QCOMPARE(b.text, "A01客人从 " + c.shortAgo(315) + " 到达到今,已有逗留或临时离开超时的收费记录,具体如下：\r\n\r\n"
                         "逗留超时，共收取超时项目数量 2 ，收取记录如下：\r\n"
                         + c.shortAgo(315) + " 至 " + c.shortAgo(0) + "  逗留共 5.25 小时");
}

void TestOvertimePass::charges_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<int>("arrivalAgo");
    QTest::addColumn<QStringList>("leaves"); // "out-back" in minutes ago; back "-": still away
    QTest::addColumn<int>("awayAgo");        // LeaveTime of the issue; -1: none
    QTest::addColumn<int>("stayUnits");
    QTest::addColumn<int>("leaveUnits");

    struct Case {
        const char* name;
        QStringList rules;
        int arrival;
        QStringList leaves;
        int away;
        int stay, leave;
    };
    // Each period is judged alone and the units are then added. In the split case, 360 minutes
    // with a leave from 200 to 120 leave stays of 160 and 120 minutes, both under 3 h, though
    // together they are 4 h; the leave of 80 minutes passes 1 h and costs one unit. In the next
    // case, leaves of 100 and 80 minutes over 1 h by 0.5 h give 2 + 1 = 3. Away now, the stay is
    // 570 minutes: 9.5 h over 3 h gives 7. The cap of 1000 holds for stay and leave separately.
    const QList<Case> cases{
        {"exactly the threshold costs nothing", {"0|OT1|4|1"}, 240, {}, -1, 0, 0},
        {"4 h over 3 h, unit 1", {"0|OT1|3|1"}, 240, {}, -1, 2, 0},
        {"4 h over 3 h, unit 0", {"0|OT1|3|0"}, 240, {}, -1, 1, 0},
        {"4 h over 3 h, unit 150", {"0|OT1|3|150"}, 240, {}, -1, 1, 0},
        {"a leave splits the stay into segments judged apart", {"0|OT1|3|0", "1|OT2|1|0"}, 360, {"200-120"}, -1, 0, 1},
        {"leaves each charged, units added", {"1|OT2|1|0.5"}, 600, {"500-400", "300-220"}, -1, 0, 3},
        {"away now: the open leave runs to now, the stay ends at the leave", {"0|OT1|3|1", "1|OT2|0.25|0"}, 600,
         {"30--"}, 30, 7, 1},
        {"many small units stop at 1000", {"0|OT1|0|0.0001", "1|OT2|0|0.001"}, 600, {"500-400"}, -1, 1000, 1000},
        {"the stay waived, the leave still charged", {"0|OT1|1|0||,301,", "1|OT2|1|0||,B,"}, 600, {"500-400"}, -1,
         0, 1},
        {"the same item for both", {"0|OT1|1|0", "1|OT1|1|0"}, 600, {"500-400"}, -1, 2, 1},
        {"a null threshold counts as 0", {"0|OT1|null|null"}, 1, {}, -1, 1, 0},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name))
                << e << c.rules << c.arrival << c.leaves << c.away << c.stay << c.leave;
}

void TestOvertimePass::charges()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, rules);
    QFETCH(int, arrivalAgo);
    QFETCH(QStringList, leaves);
    QFETCH(int, awayAgo);
    QFETCH(int, stayUnits);
    QFETCH(int, leaveUnits);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    for (const QString& r : rules) addRule(d, r);
    // The tag's lines, read by the waivers.
    d.exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, PriceMoney) VALUES (?, ?, '301', 1, 10)",
           {CurUserCode, Hand});
    const Clock c{t.pinClock()};
    issue(d, Hand, c.ago(arrivalAgo), awayAgo < 0 ? QVariant() : QVariant(c.ago(awayAgo)));
    // The cases list their leaves oldest first, so the first one gives the start. The smallest
    // number of minutes ago is the latest return, and an open leave counts as 0, which is now.
    int firstOut = -1, lastBack = INT_MAX;
    for (const QString& l : leaves) {
        const int out = l.section(u'-', 0, 0).toInt();
        const QString back = l.section(u'-', 1);
        addLeave(d, Hand, c.ago(out), back == u"-" ? QVariant() : QVariant(c.ago(back.toInt())));
        if (firstOut < 0) firstOut = out;
        lastBack = qMin(lastBack, back == u"-" ? 0 : back.toInt());
    }
    // Leaves of an earlier visit and of another guest are not this visit's.
    addLeave(d, Hand, c.ago(arrivalAgo + 500), c.ago(arrivalAgo + 100), "V0");
    addLeave(d, "A02", c.ago(arrivalAgo), c.ago(0));

    ScriptedBoxes boxes;
    // An answer is scripted only where something is charged; a case that costs nothing must show
    // no box.
    if (stayUnits + leaveUnits > 0) boxes.answer(box::vbOK);
    runOvertime(d);
    VERIFY_BOXES(boxes);

    const db::RecordSet lines = overtimeLines(d);
    QCOMPARE(lines.size(), int(stayUnits > 0) + int(leaveUnits > 0));
    int i = 0;
    if (leaveUnits > 0) {
        const db::Row& l = lines.at(i++);
        QCOMPARE(l.money("ItemNum"), Money::fromInt(leaveUnits));
        // In every case with a leave charge, the leave rule is the last one listed.
        QCOMPARE(l.text("PriceId"), rules.last().section(u'|', 1, 1));
        QCOMPARE(l.text("WorkStartTime"), c.ago(firstOut));
        if (lastBack > 0) QCOMPARE(l.text("WorkEndTime"), c.ago(lastBack));
        else QCOMPARE(l.text("WorkEndTime"), c.ago(0));
        // The space before the number and the " ，" after it are part of the match, so 1 cannot be
        // found inside 1000.
        QVERIFY(boxes.last().text.contains("临时离开超时，共收取超时项目数量 " + QString::number(leaveUnits) + " ，"));
    }
    if (stayUnits > 0) {
        const db::Row& l = lines.at(i++);
        QCOMPARE(l.money("ItemNum"), Money::fromInt(stayUnits));
        QCOMPARE(l.text("PriceId"), StayItem);
        QCOMPARE(l.text("WorkStartTime"), c.ago(arrivalAgo));
        QVERIFY(boxes.last().text.contains("逗留超时，共收取超时项目数量 " + QString::number(stayUnits) + " ，"));
    }
    // The heading of the message speaks of both kinds, but in other words; the exact phrase looked
    // for here stands only in the stay section.
    if (stayUnits + leaveUnits == 0) QVERIFY(boxes.shown().isEmpty());
    else QCOMPARE(boxes.last().text.contains("逗留超时"), stayUnits > 0);
}

// Both sections, the stay first; a period exactly at the threshold is listed
// beside a charged one, and a shorter one is not.
void TestOvertimePass::bothSections()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    addRule(d, "1|OT2|1|0.5");
    addRule(d, "0|OT1|1|0");
    const Clock c{t.pinClock()};
    // The stay falls into 100, 50 and 60 + 30 = 90 minutes. The first and last pass 1 h and cost
    // one unit each; the middle one is under the threshold and is left out of the message.
    issue(d, Hand, c.ago(400));
    // The later leave is written first, yet the message must list them by time. This one lasts
    // exactly 1 h: it adds no unit but is listed, while the other, 1.67 h over 1 h by 0.5 h, gives
    // both units.
    addLeave(d, Hand, c.ago(150), c.ago(90));
    addLeave(d, Hand, c.ago(300), c.ago(200));

    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    runOvertime(d);
    VERIFY_BOXES(boxes);

    const db::RecordSet lines = overtimeLines(d);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).text("PriceId"), LeaveItem);
    QCOMPARE(lines.at(0).money("ItemNum"), m("2"));
    QCOMPARE(lines.at(0).text("WorkStartTime"), c.ago(300));
    QCOMPARE(lines.at(0).text("WorkEndTime"), c.ago(90));
    QCOMPARE(lines.at(1).text("PriceId"), StayItem);
    QCOMPARE(lines.at(1).money("ItemNum"), m("2"));
    QCOMPARE(boxes.last().text,
             "A01客人从 " + c.shortAgo(400) + " 到达到今,已有逗留或临时离开超时的收费记录,具体如下：\r\n\r\n"
             "逗留超时，共收取超时项目数量 2 ，收取记录如下：\r\n"
             + c.shortAgo(400) + " 至 " + c.shortAgo(300) + "  逗留共 1.67 小时\r\n"
             + c.shortAgo(90) + " 至 " + c.shortAgo(0) + "  逗留共 1.50 小时\r\n\r\n"
             "临时离开超时，共收取超时项目数量 2 ，收取记录如下：\r\n"
             + c.shortAgo(300) + " 至 " + c.shortAgo(200) + "  离开共 1.67 小时\r\n"
             + c.shortAgo(150) + " 至 " + c.shortAgo(90) + "  离开共 1.00 小时");
}

void TestOvertimePass::nothingCharged_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("rules");
    const QStringList charging{"0|OT1|1|0", "1|OT2|1|0"};
    struct Case {
        const char* setup;
        QStringList rules;
    };
    // The setup name steers the test: the first three change the records, the others only the
    // rules. In the last case, the stays of 100 and 300 minutes would pass the 1 h of the rule for
    // type 01, but the rule without a list, with 12 h, is the one taken.
    const QList<Case> cases{
        {"already charged", charging},
        {"not issued", charging},
        {"tag returned", charging},
        {"no rule for the type", {"0|OT1|1|0|,09,", "1|OT2|1|0|,09,"}},
        {"rules without kind or item", {"null|OT1|1|0", "1|null|1|0", "0||1|0"}},
        {"both waived", {"0|OT1|1|0||,301,", "1|OT2|1|0||,301,/B/"}},
        {"the rule without list comes before the tag's type", {"0|OT1|1|0|,01,", "0|OT1|12|0|null", "1|OT2|12|0|"}},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases) TestDb::newRow(e, c.setup) << QString(c.setup) << c.rules;
}

void TestOvertimePass::nothingCharged()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(QStringList, rules);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    for (const QString& r : rules) addRule(d, r);
    // The same line serves two purposes: its item 301 is what the waiver rules look for, and in
    // the "already charged" case its HelpStr carries the overtime label.
    d.exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, PriceMoney, HelpStr) VALUES (?, ?, '301', 1, 10, ?)",
           {CurUserCode, Hand, setup == u"already charged" ? QVariant(Label) : QVariant()});
    const Clock c{t.pinClock()};
    if (setup != u"not issued")
        issue(d, Hand, c.ago(600), {}, Batch, setup == u"tag returned" ? QVariant(c.ago(1)) : QVariant());
    // Written even for a tag that was not issued or was returned. With the charging rules these
    // times would cost something, so an unchanged bill is due to the case at hand.
    addLeave(d, Hand, c.ago(500), c.ago(300));
    const QStringList before = snapshot(d);

    ScriptedBoxes boxes;
    runOvertime(d);
    VERIFY_BOXES(boxes);
    QVERIFY(boxes.shown().isEmpty());
    QCOMPARE(snapshot(d), before);
}

// Every leave of the visit counts, the 101st too: for the leave charge, and
// as the end of a stay segment.
void TestOvertimePass::everyLeaveCounts()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    addRule(d, "0|OT1|10|0");
    addRule(d, "1|OT2|10|0");
    const Clock c{t.pinClock()};
    issue(d, Hand, c.ago(1440));
    // A hundred short leaves, then one of 15 hours.
    for (int i = 0; i < 100; ++i) addLeave(d, Hand, c.ago(1400 - 2 * i), c.ago(1399 - 2 * i));
    // If this leave were missed, the stay since the last short one, 1201 minutes ago, would run
    // for 20 h and be charged. Counted, it ends that segment after 201 minutes and leaves 100
    // minutes at the end, both under 10 h.
    addLeave(d, Hand, c.ago(1000), c.ago(100));

    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    runOvertime(d);
    VERIFY_BOXES(boxes);
    // Only the long leave is charged; no stay segment reaches 10 hours.
    const db::RecordSet lines = overtimeLines(d);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().text("PriceId"), LeaveItem);
    QCOMPARE(lines.first().money("ItemNum"), m("1"));
    QVERIFY(!boxes.last().text.contains("逗留超时"));
}

// A selection runs the overtime, then the repricing; a second selection
// charges nothing more and says nothing.
void TestOvertimePass::secondSelectionChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    addRule(d, "0|OT1|1|1");
    addRule(d, "1|OT2|0.5|0");
    GetSystemSetup(d, "收银", "分时段优惠标准时间", "1");
    const Clock c{t.pinClock()};
    issue(d, Hand, c.ago(300));
    addLeave(d, Hand, c.ago(200), c.ago(100));

    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    runOvertime(d);
    QVERIFY(pricing::CalcuOrderMoney(d, Hand).ok);
    // Taken after the repricing, not between the two steps, so that both snapshots stand at the
    // same point of a selection.
    const QStringList first = snapshot(d);
    QCOMPARE(overtimeLines(d).size(), 2);
    // The lines of the first run carry the overtime label, so this run stops without charging.
    runOvertime(d);
    QVERIFY(pricing::CalcuOrderMoney(d, Hand).ok);
    QCOMPARE(snapshot(d), first);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.shown().size(), 1);
}

void TestOvertimePass::failureLeavesBillAsItWas()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    addRule(d, "1|OT2|1|0");
    addRule(d, "0|OT1|1|0");
    const Clock c{t.pinClock()};
    // The times make both kinds due: a leave of 200 minutes, and stays of 100 and 300 minutes,
    // each against 1 h. Without a due stay, the missing price would not matter.
    issue(d, Hand, c.ago(600));
    addLeave(d, Hand, c.ago(500), c.ago(300));
    // The stay item cannot be priced: the leave line was written by then.
    d.exec("UPDATE Prices SET Price = NULL WHERE PriceID = ?", {StayItem});
    const QStringList before = snapshot(d);

    ScriptedBoxes boxes;
    const pricing::OvertimeResult r = CalcuOverTimeMoney(d, Hand);
    VERIFY_BOXES(boxes);
    QVERIFY(boxes.shown().isEmpty());
    QVERIFY(!r.ok);
    QVERIFY(r.message().endsWith("原因：" + r.reason));
    // A failed run must have closed its transaction, and the snapshot below shows that the leave
    // line went with it.
    QVERIFY(!d.inTransaction());
    QCOMPARE(snapshot(d), before);
}

QTEST_GUILESS_MAIN(TestOvertimePass)
#include "tst_overtimepass.moc"
