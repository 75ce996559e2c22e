/*
 * Checks the fee for resting on after the last service: whether a rule in Prices_XiuXiFei applies,
 * which lines it adds and what the cashier is told. Most tests put a rule and some bill lines into
 * a fresh database, script the answer to the message box and call CalcuXiuXiFeiMoneyAt with a
 * given time, so the clock plays no part. Added lines carry a label made of 休息费 and the rule's ID,
 * and while that label is on the bill the rule does not charge again. The last test goes through
 * the whole repricing and takes its fixed moment from the tag's leaving time.
 */
#include "PricedVenue.h"
#include "RuleBill.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "pricing/Repricing.h"
#include "pricing/RestFeePass.h"

#include <QTest>

using namespace rulebill;
using pricing::CalcuXiuXiFeiMoneyAt;

namespace {

// The rest fee (30) and its after-time item (10 a unit).
const QString RestFee = QStringLiteral("701");
// Charged by the unit for the time after the fee has started, by rules whose AfterPriceID names
// it.
const QString AfterFee = QStringLiteral("702");

void addRestFeeItems(db::Database& d)
{
    venue::PriceDef p;
    p.id = RestFee, p.name = QStringLiteral("休息费"), p.type = QStringLiteral("其他"), p.price = m("30");
    venue::addPrice(d, p);
    // The definition is reused, so the type set above carries over to this item.
    p.id = AfterFee, p.name = QStringLiteral("超时休息费"), p.price = m("10");
    venue::addPrice(d, p);
}

// A rule charging the rest fee 30 minutes after the last service, the whole
// day of the checkout (windows from 00:00 to the next day's 00:00), for a
// spent amount of 100 or more, without after-time item; `changes` is a SET
// list applied to it. Returns its ID.
qint64 addRule(db::Database& d, const QString& changes = {}, int tno = 1)
{
    // The date part is ignored; the type column beside each time picks the day, 1 for the day of
    // the checkout and 2 for the day after. Midnight with types 1 and 2 thus spans the whole day.
    const QString day = QStringLiteral("1900-01-01 00:00:00");
    // TimeOut 30 is the minutes between the end of the last service and the fee. With PriceRule
    // NULL no item waives the fee, and EndMoney 99999 is far above the amounts used here.
    d.exec("INSERT INTO Prices_XiuXiFei (Tno, PriceID, TimeOut, PriceRule, StartRecvTimeType, StartRecvTime, "
           "EndRecvTimeType, EndRecvTime, StartOrderTimeType, StartOrderTime, EndOrderTimeType, EndOrderTime, "
           "StartMoneyTimeType, StartMoneyTime, EndMoneyTimeType, EndMoneyTime, StartMoney, EndMoney) "
           "VALUES (?, ?, 30, NULL, 1, ?, 2, ?, 1, ?, 2, ?, 1, ?, 2, ?, 100, 99999)",
           {tno, RestFee, day, day, day, day, day, day});
    const qint64 id = d.lastInsertId();
    // The text goes into the statement as it stands, so it must be a valid SET list with its own
    // quotes. The ID keeps the change to this rule when a test has two.
    if (!changes.isEmpty()) d.exec("UPDATE Prices_XiuXiFei SET " + changes + " WHERE ID = ?", {id});
    return id;
}

// "item|quantity|amount|technician|start|end|free", empty fields null (the
// technician empty); the tag A01.
qint64 addLineOf(db::Database& d, const QString& text)
{
    // Item, quantity and amount must be there, since f[0] to f[2] are read unchecked. The fields
    // after them may be left off: Service stops after the sixth, and Service + "|1" adds 1 free
    // unit.
    const QStringList f = text.split(u'|');
    // Missing and empty fields both become NULL, which is how a case describes a service without
    // end or a line without start.
    auto field = [&](int i) { return i < f.size() && !f[i].isEmpty() ? QVariant(f[i]) : QVariant(); };
    return addLine(d, {.item = f[0], .num = f[1], .price = f[2], .emp = f.value(3), .start = field(4), .end = field(5),
                       .freeNum = field(6)});
}

// A massage by technician 08 from 10:00 to 11:30 for 300: the fee is due from 12:00.
const QString Service = QStringLiteral("101|1|300|08|2024-03-15 10:00:00|2024-03-15 11:30:00");

// Picks the generated lines out of the bill by their label. A text such as "休息费1 A01 - 702 3 30"
// starts with label and tag and ends with item, quantity and amount.
QStringList restFeeLines(db::Database& d)
{
    QStringList out;
    for (const QString& l : labelled(d))
        if (l.startsWith(u"休息费")) out << l;
    return out;
}

} // namespace

// windowBounds needs no database; the other tests open one of their own for each row.
class TestRestFeePass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowBounds_data();
    void windowBounds();
    void rule_data();
    void rule();
    void nightExample_data() { ENGINE_DATA(); }
    void nightExample();
    void eachRuleChargesOnce_data() { ENGINE_DATA(); }
    void eachRuleChargesOnce();
    void bossTagJudgedWhenItLeft_data();
    void bossTagJudgedWhenItLeft();
    void secondRepricingChangesNothing_data() { ENGINE_DATA(); }
    void secondRepricingChangesNothing();
};

void TestRestFeePass::windowBounds_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("bound");
    // The day before 1 March 2024 is 29 February, so this row also crosses a leap day.
    QTest::newRow("0: the day before") << 0 << "1900-01-01 22:00:00" << "2024-02-29 22:00:00";
    QTest::newRow("1: the day") << 1 << "1900-01-01 06:30:15" << "2024-03-01 06:30:15";
    // A time without a date is accepted as well.
    QTest::newRow("2: the day after") << 2 << "06:00:00" << "2024-03-02 06:00:00";
    QTest::newRow("any other: the day after") << 7 << "1900-01-01 00:00:00" << "2024-03-02 00:00:00";
}

void TestRestFeePass::windowBounds()
{
    QFETCH(int, code);
    QFETCH(QString, time);
    QFETCH(QString, bound);
    // The checkout's own time, 23:59:59, must not show in the bound: just its date is used.
    QCOMPARE(pricing::GetXiuXiFeiTime(code, time, "2024-03-01 23:59:59"), bound);
}

void TestRestFeePass::rule_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("expected");
    struct Case {
        const char* name;
        QString changes;
        QStringList lines;
        QString now;
        QStringList expected;
    };
    // 125 minutes after the fee's start at 12:00; cases that need another distance give their own
    // time.
    const QString at = QStringLiteral("2024-03-15 14:05:00");
    // The plain result, 1 unit of the rest fee for 30, to which the after-time cases append a
    // second line.
    const QStringList fee{"休息费1 A01 - 701 1 30"};
    // Ends in an open assignment that the cases complete: 0 counts from the fee's start, 1 from
    // the time of day in AfterTimeSet.
    const QString after = QStringLiteral("AfterMinute = 60, AfterPriceID = '702', AfterTimeType = ");
    // The start of the checkout window is inside it, its end outside; the spent amount may equal
    // either limit. The latest service end counts: 13:40 moves the fee to 14:10, past 14:05.
    // After-time units are hours begun: 125 minutes from 12:00 give 3, 65 minutes from 13:00 give
    // 2. If the after item is the fee's own item, both go on one line: at 13:05 that is 1 + 2 = 3
    // units, 90.
    const QList<Case> cases{
        {"due", {}, {Service}, at, fee},
        {"at the fee's start", {}, {Service}, "2024-03-15 12:00:00", fee},
        {"a minute before it", {}, {Service}, "2024-03-15 11:59:00", {}},
        {"the latest service decides", {}, {Service, "102|1|88|08|2024-03-15 11:30:00|2024-03-15 13:40:00"}, at, {}},
        {"no technician's service", {}, {"301|1|300||2024-03-15 10:00:00|2024-03-15 10:00:00"}, at, {}},
        {"a service without end", {}, {"101|1|300|08|2024-03-15 10:00:00|"}, at, {}},
        {"only lines of quantity 0", {}, {"101|0|300|08|2024-03-15 10:00:00|2024-03-15 11:30:00"}, at, {}},
        {"checkout window starts at R", "StartRecvTime = '1900-01-01 14:05:00'", {Service}, at, fee},
        {"checkout window ends at R", "EndRecvTimeType = 1, EndRecvTime = '1900-01-01 14:05:00'", {Service}, at, {}},
        {"no service begun in the service window", "StartOrderTime = '1900-01-01 10:00:01'", {Service}, at, {}},
        {"spent equals StartMoney", "StartMoney = 300", {Service}, at, fee},
        {"spent equals EndMoney", "EndMoney = 300", {Service}, at, fee},
        {"spent below StartMoney", "StartMoney = 300.01", {Service}, at, {}},
        {"quantities: paid and free", "MoneyType = 1, StartMoney = 2, EndMoney = 2",
         {Service + "|1"}, at, fee},
        {"quantities: short", "MoneyType = 1, StartMoney = 3", {Service + "|1"}, at, {}},
        // The service began before the window, but ended (less an hour) inside
        // it; the goods began before it: 300 is spent, not 350.
        {"a service counts by its end less an hour, goods by their start",
         "StartMoneyTime = '1900-01-01 10:15:00', EndMoney = 320",
         {Service, "301|1|50||2024-03-15 10:10:00|2024-03-15 10:10:00"}, at, fee},
        {"a line without start time does not count", "EndMoney = 320", {Service, "301|1|50||"}, at, fee},
        {"include list", "Include_PriceList = ',301,'", {Service, "301|1|50||2024-03-15 10:00:00|"}, at, {}},
        {"waived", "PriceRule = ',301,'", {Service, "301|1|50||2024-03-15 10:00:00|"}, at, {}},
        {"the waiver blocked", "PriceRule = ',301,/101/'", {Service, "301|1|50||2024-03-15 10:00:00|"}, at, fee},
        // 125 minutes after the fee's start: 3 units.
        {"after time from the fee's start", after + "0", {Service}, at, fee + QStringList{"休息费1 A01 - 702 3 30"}},
        {"after time of day reached", after + "1, AfterTimeSet = '1900-01-01 13:00:00'", {Service}, at,
         fee + QStringList{"休息费1 A01 - 702 2 20"}},
        {"after time of day not reached", after + "1, AfterTimeSet = '1900-01-01 15:00:00'", {Service}, at, fee},
        {"after time without time of day", after + "1", {Service}, at, fee},
        {"after minutes 0", "AfterMinute = 0, AfterPriceID = '702', AfterTimeType = 0", {Service}, at, fee},
        {"after item is the fee's item", "AfterMinute = 60, AfterPriceID = '701', AfterTimeType = 0", {Service},
         "2024-03-15 13:05:00", {"休息费1 A01 - 701 3 90"}},
    };
    // The cases are repeated for each engine, so a difference between the databases shows up under
    // the engine's name.
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases) TestDb::newRow(e, c.name) << c.changes << c.lines << c.now << c.expected;
}

void TestRestFeePass::rule()
{
    QFETCH(QString, engine);
    QFETCH(QString, changes);
    QFETCH(QStringList, lines);
    QFETCH(QString, now);
    QFETCH(QStringList, expected);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addRestFeeItems(d);
    // The first rule in a new database gets ID 1, hence the label 休息费1 in the expected lines.
    addRule(d, changes);
    for (const QString& l : lines) addLineOf(d, l);
    ScriptedBoxes boxes;
    // The cashier is told when lines are added, so an answer is scripted just for the cases that
    // expect some.
    if (!expected.isEmpty()) boxes.answer(box::vbOK);
    CalcuXiuXiFeiMoneyAt(d, "A01", now);
    QCOMPARE(restFeeLines(d), expected);
    VERIFY_BOXES(boxes);
    // A line stands at the server's time given.
    if (!expected.isEmpty())
        QCOMPARE(d.scalar("SELECT WorkStartTime FROM OrderTemp WHERE HelpStr = '休息费1' ORDER BY OrderID").toString().left(19), now);
}

// The night rule: checkout from 20:00 to 08:00 the next day, a service begun
// from 12:00, money spent from 00:00. At 23:45 the fee (started at 23:00) and
// one after-time unit; at 01:10 the next day the checkout window is that
// day's, so nothing.
void TestRestFeePass::nightExample()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addRestFeeItems(d);
    // The day types come from addRule: the starts lie on the checkout's day and the ends on the
    // day after, so 20:00 to 08:00 crosses midnight.
    addRule(d, "StartRecvTime = '1900-01-01 20:00:00', EndRecvTime = '1900-01-01 08:00:00', "
               "StartOrderTime = '1900-01-01 12:00:00', EndOrderTime = '1900-01-01 06:00:00', "
               "EndMoneyTime = '1900-01-01 08:00:00', MoneyType = 0, "
               "AfterTimeType = 0, AfterMinute = 60, AfterPriceID = '702'");
    // Ends at 22:30, so with the rule's 30 minutes the fee starts at 23:00.
    addLineOf(d, "101|1|300|08|2024-03-15 21:00:00|2024-03-15 22:30:00");

    ScriptedBoxes boxes;
    // Done before the charged call, because fee lines already on the bill would keep the rule from
    // charging anyway. The window for the 16th opens at 20:00 that day, so 01:10 is too early.
    CalcuXiuXiFeiMoneyAt(d, "A01", "2024-03-16 01:10:00");
    QCOMPARE(restFeeLines(d), QStringList{});
    QVERIFY(boxes.shown().isEmpty());

    boxes.answer(box::vbOK);
    // 45 minutes after the fee's start: the first hour has begun, so it counts as one full unit of
    // 10.
    CalcuXiuXiFeiMoneyAt(d, "A01", "2024-03-15 23:45:00");
    QCOMPARE(restFeeLines(d), (QStringList{"休息费1 A01 - 701 1 30", "休息费1 A01 - 702 1 10"}));
    VERIFY_BOXES(boxes);
    // Both added lines are reported in one box.
    QCOMPARE(boxes.shown().size(), 1);
    const box::Request& shown = boxes.last();
    QCOMPARE(shown.kind, box::Request::Skinned);
    QCOMPARE(shown.text, QString("系统自动生成客人 A01 的休息费，具体如下：\r\n\r\n"
                                 "增加休息费：休息费  数量: 1\r\n增加休息费：超时休息费 数量: 1\r\n"));
    QCOMPARE(shown.buttonSet, QString("vbOKOnly"));
    QCOMPARE(shown.title, QString("提示信息"));
    QCOMPARE(shown.icon, QString("vbExclamation"));
}

// Each rule charges the tag once, while a line with its label is in the bill
// whatever its quantity; a later rule sees the lines of an earlier one.
void TestRestFeePass::eachRuleChargesOnce()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addRestFeeItems(d);
    addRule(d);
    // Due only when the first rule's fee (30, started at the server's time,
    // inside the money window) is counted beside the service's 300.
    const qint64 second = addRule(d, "PriceID = '702', StartMoney = 330", 2);
    addLineOf(d, Service);
    const QString at = QStringLiteral("2024-03-15 14:05:00");

    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    CalcuXiuXiFeiMoneyAt(d, "A01", at);
    // The second label is built from the ID that addRule returned, so it does not rest on how the
    // database numbers its rows.
    const QStringList both{"休息费1 A01 - 701 1 30", QString("休息费%1 A01 - 702 1 10").arg(second)};
    QCOMPARE(restFeeLines(d), both);
    QCOMPARE(boxes.shown().size(), 1);
    // The phrase stands once per added line, so two of them in one message mean that both rules
    // were reported together.
    QCOMPARE(boxes.last().text.count("增加休息费"), 2);

    // Almost four hours later both rules would still fit, but their labels are on the bill, so no
    // line is added.
    CalcuXiuXiFeiMoneyAt(d, "A01", "2024-03-15 18:00:00");
    QCOMPARE(restFeeLines(d), both);

    // A fee's quantity made free by another rule: still charged.
    d.exec("UPDATE OrderTemp SET ItemNum = 0, FreeNum = 1 WHERE HelpStr = '休息费1'");
    CalcuXiuXiFeiMoneyAt(d, "A01", "2024-03-15 18:00:00");
    QCOMPARE(restFeeLines(d), (QStringList{"休息费1 A01 - 701 0 30", QString("休息费%1 A01 - 702 1 10").arg(second)}));
    // One answer for three calls: only the first may show a box.
    VERIFY_BOXES(boxes);
}

// A tag on an open boss-tag record that is away is judged when it left
// (14:05, fee due); otherwise at the server's time (11:00, not yet due).
void TestRestFeePass::bossTagJudgedWhenItLeft_data()
{
    QTest::addColumn<QString>("engine");
    // Tags stand between slashes, so /A011/ must not pass for A01. An empty text is a marker of
    // this test: the record then does hold the tag but is settled.
    QTest::addColumn<QString>("treat");
    QTest::addColumn<bool>("away");
    QTest::addColumn<bool>("charged");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "attached and away") << "/A09/A01/" << true << true;
        TestDb::newRow(e, "attached, not away") << "/A09/A01/" << false << false;
        TestDb::newRow(e, "away, not attached") << "/A09/A011/" << true << false;
        TestDb::newRow(e, "away, record settled") << "" << true << false;
    }
}

void TestRestFeePass::bossTagJudgedWhenItLeft()
{
    QFETCH(QString, engine);
    QFETCH(QString, treat);
    QFETCH(bool, away);
    QFETCH(bool, charged);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addRestFeeItems(d);
    addRule(d);
    addLineOf(d, Service);
    // RecvTime decides whether the record is open: NULL is open, a time means settled.
    d.exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, ModiTime, RecvTime) VALUES ('A09', ?, "
           "'2024-03-15 09:00:00', ?)",
           {treat.isEmpty() ? QString("/A09/A01/") : treat, treat.isEmpty() ? QVariant("2024-03-15 10:00:00") : QVariant()});
    // A LeaveTime makes the tag away; NULL means it has not left.
    d.exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, LeaveTime) VALUES ('A01', '2024-03-15 09:30:00', ?)",
           {away ? QVariant("2024-03-15 14:05:00") : QVariant()});
    ScriptedBoxes boxes;
    if (charged) boxes.answer(box::vbOK);
    // At 11:00 the service has not even ended, so a fee can come just from the leaving time of
    // 14:05.
    CalcuXiuXiFeiMoneyAt(d, "A01", "2024-03-15 11:00:00");
    QCOMPARE(restFeeLines(d), charged ? QStringList{"休息费1 A01 - 701 1 30"} : QStringList{});
    VERIFY_BOXES(boxes);
}

// Through the repricing (a tag away on a boss-tag record, so that the
// moment is fixed): the fee once, the cashier told once.
void TestRestFeePass::secondRepricingChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addRestFeeItems(d);
    addRule(d, "AfterMinute = 60, AfterPriceID = '702', AfterTimeType = 0");
    // Both lines start without an amount, so the regular pricing has to run before the rule. The
    // goods are needed too: the massage alone is 98, below the rule's 100, and with 2 goods at 10
    // the spent amount is 118.
    addLine(d, {.item = TestVenue::Massage, .price = QVariant(), .emp = "08", .start = "2024-03-15 10:00:00",
                .end = "2024-03-15 11:30:00"});
    addLine(d, {.num = "2", .price = QVariant(), .start = "2024-03-15 10:00:00"});
    d.exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, ModiTime) VALUES ('A09', '/A01/', '2024-03-15 09:00:00')");
    d.exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, LeaveTime) VALUES ('A01', '2024-03-15 09:30:00', "
           "'2024-03-15 14:05:00')");

    ScriptedBoxes boxes;
    // One answer for two runs: the second finds the labels on the bill and must not tell the
    // cashier again.
    boxes.answer(box::vbOK);
    QVERIFY(pricing::CalcuOrderMoney(d, "A01").ok);
    const QStringList first = snapshot(d);
    QVERIFY(pricing::CalcuOrderMoney(d, "A01").ok);
    QCOMPARE(snapshot(d), first);
    VERIFY_BOXES(boxes);
    // Leaving at 14:05 is 125 minutes after the fee's start at 12:00, which makes 3 units of after
    // time.
    QCOMPARE(restFeeLines(d), (QStringList{"休息费1 A01 - 701 1 30", "休息费1 A01 - 702 3 30"}));
    // 98 + 20 + 30 + 30 = 178. The generated lines are in the sum because the totals are formed
    // after the rest fee, in the same run.
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(RecvMoney) FROM OrderTemp")), m("98") + m("20") + m("30") + m("30"));
}

QTEST_GUILESS_MAIN(TestRestFeePass)
#include "tst_restfeepass.moc"
