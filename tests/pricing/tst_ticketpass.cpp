/*
 * Tests the ticket a hand tag is charged: which rule is chosen, what the line holds, which items
 * waive it, and which units it makes free. Each test fills a database of its own with items, rules
 * and lines, runs CalcuTicketMoney, and reads the lines back from OrderTemp and the grants from
 * OrderTemp_Calculate. Rules and their free lists share the table Prices_TicketSet, where SourceID
 * ties a free list to its rule. A ticket line is known by the text 门票 in HelpStr, and each unit it
 * makes free is recorded as a grant naming that line. Running the pass again on an unchanged bill
 * must change nothing, and a failed run must leave no trace.
 */
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"
#include "pricing/Repricing.h"
#include "pricing/TicketPass.h"

#include <QTest>

using pricing::CalcuTicketMoney;

namespace {

Money m(const char* text) { return Money::parse(QString::fromLatin1(text)); }

const QString Hand = TestVenue::HandTag;
const QString Ticket = TestVenue::Ticket; // 68
const QString Goods = TestVenue::Goods;   // 10
// Items of the ticket's rules beside the venue's.
const QString Buffet = QStringLiteral("B01");  // 38: waives the ticket
const QString Drink = QStringLiteral("D01");   // 12: made free by the ticket
const QString VipTicket = QStringLiteral("002"); // 98

// Must run before addLine is used for these items, since addLine reads their prices from Prices.
// The one PriceDef is used three times; each round sets ID, name and price anew.
void addItems(db::Database& d)
{
    venue::PriceDef p;
    p.id = Buffet, p.name = QStringLiteral("自助餐"), p.price = m("38");
    venue::addPrice(d, p);
    p.id = Drink, p.name = QStringLiteral("饮料"), p.price = m("12");
    venue::addPrice(d, p);
    p.id = VipTicket, p.name = QStringLiteral("贵宾浴资"), p.price = m("98");
    venue::addPrice(d, p);
}

// A ticket rule; null QVariants store NULL. Returns its ID.
qint64 addRule(db::Database& d, const QVariant& priceId, const QVariant& handTypes = {}, const QVariant& priceRule = {},
               const QVariant& recvType = {})
{
    // SourceID is not set, which is what makes the row a rule; addFree fills it to make a child
    // row. A null or 0 RecvType lets the pass use the rule, while choosesRule shows that 1 does
    // not.
    d.exec("INSERT INTO Prices_TicketSet (PriceID, HandTypeList, PriceRule, RecvType) VALUES (?, ?, ?, ?)",
           {priceId, handTypes, priceRule, recvType});
    return d.lastInsertId();
}

void addFree(db::Database& d, qint64 rule, const QString& items, const char* num, const QVariant& roomTypes = {})
{
    // Makes a child row of `rule`: up to `num` units of the listed items are free. The list has a
    // comma on both ends, as in ",D01,". Room types left null allow the units in any room and
    // without one.
    d.exec("INSERT INTO Prices_TicketSet (SourceID, Free_PriceList, Free_Num, Free_HouseTypeList) VALUES (?, ?, ?, ?)",
           {rule, items, m(num).toDb(), roomTypes});
}

// A working line of the tag written directly; null QVariants store NULL.
struct Line {
    // Quantities are texts so they reach Money exactly. `num` is the paid quantity and `freeNum`
    // the free one, so a line of three drinks with one more free is num 3, freeNum 1.
    QString item = Goods;
    QString num = QStringLiteral("1");
    QString house = QString();
    QVariant freeNum = QVariant();
    // The room price part: without an item here, the line has none and its amount is stored as
    // NULL.
    QVariant houseItem = QVariant();
    QVariant houseNum = QVariant();
    QString hand = Hand;
    QString helpStr = QString();
};
qint64 addLine(db::Database& d, const Line& l)
{
    // Keeps null as null, so that a line that never had a free quantity can be told from one whose
    // free quantity went back to 0.
    auto money = [](const QVariant& v) { return v.isNull() ? QVariant() : Money::parse(v.toString()).toDb(); };
    const Money num = Money::parse(l.num);
    // The line is stored as already priced for its paid quantity, for example 3 × 12 = 36 for
    // three drinks. A test can then see that lines the pass leaves alone keep their amount.
    const Money price = Money::fromDb(d.scalar("SELECT Price FROM Prices WHERE PriceID = ?", {l.item})) * num;
    const QVariant housePrice = l.houseItem.isNull()
        ? QVariant()
        : (Money::fromDb(d.scalar("SELECT Price FROM Prices WHERE PriceID = ?", {l.houseItem}))
           * Money::parse(l.houseNum.toString())).toDb();
    // The line belongs to the current cashier, and the pass looks only at that cashier's lines.
    // tagWithoutLines changes UserCode afterwards to get a line of somebody else.
    d.exec("INSERT INTO OrderTemp (UserCode, HandCode, HouseCode, EmpCode, PriceId, ItemNum, FreeNum, PriceMoney, "
           "Money_Locked, HousePriceID, HousePrice_Num, HousePrice_Money, WorkSele, OrderTime, HelpStr) "
           "VALUES (?, ?, ?, '', ?, ?, ?, ?, 0, ?, ?, ?, 1, '2024-03-15 14:00:00', ?)",
           {CurUserCode, l.hand, l.house, l.item, num.toDb(), money(l.freeNum), price.toDb(), l.houseItem,
            money(l.houseNum), housePrice, l.helpStr.isNull() ? QVariant() : QVariant(l.helpStr)});
    return d.lastInsertId();
}

db::Row lineOf(db::Database& d, qint64 id)
{
    // Takes the first row unchecked, so the ID must be that of a line still on the bill.
    return d.query("SELECT * FROM OrderTemp WHERE OrderID = ?", {id}).first();
}

// "paid/free/price/roomPrice" of a line, nulls as "null".
QString state(db::Database& d, qint64 id)
{
    const db::Row r = lineOf(d, id);
    // "2/2/24/null" is two to pay, two free, 24 for them, and no room price. Null and 0 are kept
    // apart on purpose, as the pass writes 0 where it clears a value.
    auto s = [&](const char* c) { return r.isNull(c) ? QString("null") : r.money(c).toString(); };
    return s("ItemNum") + "/" + s("FreeNum") + "/" + s("PriceMoney") + "/" + s("HousePrice_Money");
}

// Finds ticket lines by their label alone, for all tags and cashiers. A line of the ticket's item
// without the label is not among them.
db::RecordSet ticketLines(db::Database& d)
{
    return d.query("SELECT * FROM OrderTemp WHERE HelpStr = '门票' ORDER BY OrderID");
}

// A failed QVERIFY2 leaves only this helper; the test goes on with its next line, though it is
// marked as failed. The title given here is the one tagWithoutLines expects on the message box.
void runTicket(db::Database& d, const QString& hand = Hand)
{
    const pricing::TicketResult r = CalcuTicketMoney(d, hand, "收银");
    QVERIFY2(r.ok, qPrintable(r.reason));
}

// Everything the pass may touch, as comparable text.
QStringList snapshot(db::Database& d)
{
    // Both queries have a fixed order, so two snapshots can be compared as lists. Nulls are
    // written as "null", so a change from NULL to an empty text shows up.
    QStringList out;
    for (const char* sql : {"SELECT * FROM OrderTemp ORDER BY OrderID",
                            "SELECT * FROM OrderTemp_Calculate ORDER BY OrderID, Source_OrderID, PriceList"}) {
        const db::RecordSet rs = d.query(sql);
        for (const db::Row& r : rs) {
            QStringList f;
            for (int i = 0; i < rs.columns().size(); ++i)
                f << rs.columns().at(i) + "=" + (r.value(i).isNull() ? QString("null") : r.value(i).toString());
            out << f.join(u' ');
        }
    }
    return out;
}

} // namespace

// Each `_data` slot runs before its test and supplies at least the engine. Tests that hold a
// ScriptedBoxes also check which questions were asked; the pass asks one only for a tag without
// lines of the current cashier.
class TestTicketPass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosesRule_data();
    void choosesRule();
    void ticketLine_data() { ENGINE_DATA(); }
    void ticketLine();
    void waiver_data();
    void waiver();
    void freeItems_data() { ENGINE_DATA(); }
    void freeItems();
    void freeItemsInRoomTypes_data() { ENGINE_DATA(); }
    void freeItemsInRoomTypes();
    void tagWithoutLines_data();
    void tagWithoutLines();
    void waiverGivesFreeUnitsBack_data() { ENGINE_DATA(); }
    void waiverGivesFreeUnitsBack();
    void secondSelectionChangesNothing_data() { ENGINE_DATA(); }
    void secondSelectionChangesNothing();
    void failureLeavesBillAsItWas_data() { ENGINE_DATA(); }
    void failureLeavesBillAsItWas();
};

void TestTicketPass::choosesRule_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("rules"); // "item|hand types|recv type", "null" for NULL, in the order entered
    QTest::addColumn<QString>("hand");
    QTest::addColumn<QString>("charged"); // the ticket's item, "-" for none

    struct Case {
        const char* name;
        QStringList rules;
        const char* hand;
        const char* charged;
    };
    // Among rules that fit, one with a null hand type list goes before one with an empty list, and
    // both go before one that lists the tag's type, whatever the order they were entered in. So
    // 001 beats 002 in the first two cases. The code O'9 is in no HandKeys row, which leaves it
    // without a type, and its quote must reach the database as part of the value.
    const QList<Case> cases{
        {"a rule without list before one listing the type", {"002|,01,|null", "001||null"}, "A01", "001"},
        {"a null list before an empty one", {"002||null", "001|null|null"}, "A01", "001"},
        {"only the tag's type listed", {"002|,02,|null", "001|,01,02,|null"}, "A01", "001"},
        {"no rule for the type", {"002|,02,|null"}, "A01", "-"},
        {"rules received otherwise are not used", {"002||1", "001|,01,|0"}, "A01", "001"},
        {"a rule without item is not used", {"||null", "null|null|null", "001|,01,|null"}, "A01", "001"},
        {"a tag not in HandKeys: rules without list only", {"002|,01,|null", "001||null"}, "O'9", "001"},
        {"a tag not in HandKeys and only listed rules", {"002|,01,|null"}, "O'9", "-"},
    };
    // The engine is streamed as the first value here because QTest::newRow adds none. The literals
    // are turned into QString since a value must have exactly the type of its column.
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name)) << e << c.rules << QString(c.hand) << QString(c.charged);
}

void TestTicketPass::choosesRule()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, rules);
    QFETCH(QString, hand);
    QFETCH(QString, charged);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    for (const QString& r : rules) {
        // split() keeps empty parts, so "001||null" gives an empty hand type list, while the word
        // "null" becomes a database NULL. The cases need this difference.
        const QStringList f = r.split(u'|');
        auto val = [](const QString& s) { return s == u"null" ? QVariant() : QVariant(s); };
        addRule(d, val(f[0]), val(f[1]), {}, f[2] == u"null" ? QVariant() : QVariant(f[2].toInt()));
    }
    // A child row that names an item is never a rule.
    addRule(d, VipTicket);
    // Turns the row just added into a child of a rule that does not exist. Having no hand type
    // list, it would otherwise fit every tag, and the cases that expect "-" would be charged 002.
    d.exec("UPDATE Prices_TicketSet SET SourceID = 999 WHERE ID = ?", {d.lastInsertId()});
    // Gives the tag a line, so the pass decides without a question and no answer has to be
    // prepared.
    addLine(d, {.hand = hand});

    ScriptedBoxes boxes;
    runTicket(d, hand);
    VERIFY_BOXES(boxes);
    const db::RecordSet tickets = ticketLines(d);
    QCOMPARE(tickets.isEmpty() ? QString("-") : tickets.first().text("PriceId"), charged);
    // Several rules may fit the tag, but a single ticket at most may be written.
    QVERIFY(tickets.size() <= 1);
}

void TestTicketPass::ticketLine()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    addRule(d, Ticket);
    // A02: an earlier visit came back; the open issue is the latest.
    d.exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, BackTime, ArriveCode) VALUES "
           "('A02', '2024-03-15 09:00:00', '2024-03-15 11:00:00', '1'), ('A02', '2024-03-15 12:30:00', NULL, '2'), "
           "('A02', '2024-03-15 10:00:00', NULL, '3')");
    // Each tag needs a line of its own, or the pass would ask before writing a ticket.
    addLine(d, {.hand = "A02"});
    // A03 is not issued: the ticket starts now.
    addLine(d, {.hand = "A03"});

    // The lines end at the pass's own reading of the clock, pinned.
    const QString now = wsclock::format(t.pinClock());
    ScriptedBoxes boxes;
    runTicket(d, "a02"); // a hand code compares ignoring letter case
    runTicket(d, "A03");
    VERIFY_BOXES(boxes);

    const db::RecordSet tickets = ticketLines(d);
    QCOMPARE(tickets.size(), 2);
    const db::Row& issued = tickets.at(0);
    // The pass was called with "a02", so the test leaves open in which letter case the code is
    // stored.
    QCOMPARE(issued.text("HandCode").toUpper(), QString("A02"));
    QCOMPARE(issued.text("HouseCode"), QString(""));
    QCOMPARE(issued.text("PriceId"), Ticket);
    QCOMPARE(issued.money("ItemNum"), m("1"));
    QCOMPARE(issued.money("PriceMoney"), m("68"));
    // The issue of 09:00 has a return time and is out. Of the two still open, 12:30 is later than
    // 10:00, though the 10:00 one was entered last.
    QCOMPARE(issued.text("WorkStartTime"), QString("2024-03-15 12:30:00"));
    QCOMPARE(issued.text("UserCode"), TestVenue::CashierCode);
    // NULL and 0 both mean that the ticket's price is not locked.
    QVERIFY(issued.isNull("Money_Locked") || issued.toInt("Money_Locked") == 0);
    for (const db::Row& r : tickets) QCOMPARE(r.text("WorkEndTime"), now);
    // Without an issue the start is the pass's reading of the clock, so start and end are the same
    // time.
    QCOMPARE(tickets.at(1).text("WorkStartTime"), now);
    // The rule has no free lists, so writing a ticket must leave no grants.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp_Calculate").toInt(), 0);
}

void TestTicketPass::waiver_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("priceRule");
    QTest::addColumn<QStringList>("lines"); // "item quantity [free]"
    QTest::addColumn<bool>("ticketBefore");
    QTest::addColumn<bool>("ticketAfter");

    struct Case {
        const char* name;
        const char* rule;
        QStringList lines;
        bool before, after;
    };
    // Items between commas waive the ticket, and an item between slashes on the same tag cancels
    // that. ",B01,/301/" therefore waives for a buffet alone but not for a buffet with item 301.
    // "B01 0 1" is a line with nothing to pay and one unit free; only paid units waive.
    const QList<Case> cases{
        {"no waiver list", "", {"B01 1"}, false, true},
        {"a waiving item: no ticket", ",B01,", {"B01 1"}, false, false},
        {"a waiving item removes the ticket", ",B01,", {"B01 1"}, true, false},
        {"a slash-listed item keeps the ticket", ",B01,/301/", {"B01 1", "301 1"}, false, true},
        {"a slash-listed item keeps an existing ticket", ",B01,/301/", {"B01 1", "301 1"}, true, true},
        {"a wholly free waiving item does not waive", ",B01,", {"B01 0 1"}, false, true},
        {"other items do not waive", ",B01,", {"301 2"}, true, true},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name)) << e << QString(c.rule) << c.lines << c.before << c.after;
}

void TestTicketPass::waiver()
{
    QFETCH(QString, engine);
    QFETCH(QString, priceRule);
    QFETCH(QStringList, lines);
    QFETCH(bool, ticketBefore);
    QFETCH(bool, ticketAfter);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    // An empty rule text is stored as NULL, meaning that nothing waives the ticket.
    addRule(d, Ticket, {}, priceRule.isEmpty() ? QVariant() : QVariant(priceRule));
    for (const QString& l : lines) {
        const QStringList f = l.split(u' ');
        addLine(d, {.item = f[0], .num = f[1], .freeNum = f.size() > 2 ? QVariant(f[2]) : QVariant()});
    }
    // Stands for a ticket written by an earlier run. The label matters, since it is how the pass
    // recognises its own line.
    if (ticketBefore) addLine(d, {.item = Ticket, .helpStr = "门票"});
    // Counted with the earlier ticket included, which the last check takes off again. One buffet
    // line and a ticket make 2; if the ticket is waived, 2 - 1 + 0 = 1 line is left.
    const int before = d.scalar("SELECT COUNT(*) FROM OrderTemp").toInt();

    runTicket(d);
    QCOMPARE(ticketLines(d).size(), ticketAfter ? 1 : 0);
    // Nothing else is added or removed.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp").toInt(), before - int(ticketBefore) + int(ticketAfter));
}

// Two units of drinks over D×1 and D×3: the first wholly free, the second
// keeps two to pay; a room price part follows the paid quantity.
void TestTicketPass::freeItems()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    const qint64 rule = addRule(d, Ticket);
    addFree(d, rule, "," + Drink + ",", "2");
    addFree(d, rule, "," + TestVenue::Massage + ",", "1");
    // Two child rows sharing an item: the second sees what the first took.
    addFree(d, rule, ",301,", "1");
    // The second list allows two units, but the first has already taken one of the two goods. Only
    // one more can be granted, and one unit of this list stays open for later lines.
    addFree(d, rule, ",301,X,", "2");

    const qint64 d1 = addLine(d, {.item = Drink, .num = "1"});
    // This line already has a free unit of another origin. It must be added to and not
    // overwritten, which is why the free quantity ends at 2.
    const qint64 d3 = addLine(d, {.item = Drink, .num = "3", .freeNum = "1"});
    const qint64 massage = addLine(d, {.item = TestVenue::Massage, .num = "3", .houseItem = PricedVenue::RoomFee,
                                       .houseNum = "3"});
    const qint64 goods = addLine(d, {.item = Goods, .num = "2"});

    runTicket(d);
    // Needed below, since every grant must name the ticket line as its source.
    const qint64 ticket = ticketLines(d).first().toInt("OrderID");
    // A line made wholly free gets 0 as its room price even though it had none, while the next
    // line, still partly paid, keeps its null.
    QCOMPARE(state(d, d1), QString("0/1/0/0"));
    // One of the two free drinks went to the line before, so this one gives up a single unit: 3 -
    // 1 = 2 to pay at 12 each.
    QCOMPARE(state(d, d3), QString("2/2/24/null"));
    // One of three units is free, so both parts shrink to two units: 2 × 98 = 196 for the item and
    // 2 × 30 = 60 for the room.
    QCOMPARE(state(d, massage), QString("2/1/196/60"));
    QCOMPARE(state(d, goods), QString("0/2/0/0"));
    QCOMPARE(state(d, ticket), QString("1/null/68/null"));

    const db::RecordSet grants = d.query(
        "SELECT * FROM OrderTemp_Calculate ORDER BY OrderID, PriceList");
    // Each grant is written as line, list and quantity. The goods line has two grants, one for
    // each list that gave it a unit, and the list text tells them apart.
    QStringList g;
    for (const db::Row& r : grants) {
        QCOMPARE(r.toInt("Source_OrderID"), ticket);
        QCOMPARE(r.text("FreeType"), QString("门票"));
        QCOMPARE(r.text("UserCode"), TestVenue::CashierCode);
        QVERIFY(!r.isNull("ModiTime"));
        g << QString("%1 %2 %3").arg(r.toInt("OrderID")).arg(r.text("PriceList"), r.money("FreeNum").toString());
    }
    QCOMPARE(g, QStringList({QString("%1 ,D01, 1").arg(d1), QString("%1 ,D01, 1").arg(d3),
                             QString("%1 ,101, 1").arg(massage), QString("%1 ,301, 1").arg(goods),
                             QString("%1 ,301,X, 1").arg(goods)}));

    // Run again: nothing more is granted; new lines get only what is still free.
    const QStringList before = snapshot(d);
    runTicket(d);
    QCOMPARE(snapshot(d), before);
    // The list ",301,X," still has one unit open and ",301," none, so of these three goods one is
    // free and two cost 20.
    const qint64 more = addLine(d, {.item = Goods, .num = "3"});
    runTicket(d);
    QCOMPARE(state(d, more), QString("2/1/20/null"));
    // The last run may add one grant only, the one for the new line.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp_Calculate").toInt(), grants.size() + 1);
}

void TestTicketPass::freeItemsInRoomTypes()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    d.exec("INSERT INTO HouseTypes (HouseType, TypeName) VALUES ('02', '大厅')");
    // Adds a room of type 02 to stand against the venue's rooms, which the free list's type 01
    // fits.
    d.exec("INSERT INTO Houses (HouseCode, HouseType, BedNum) VALUES ('H02', '02', 0)");
    const qint64 rule = addRule(d, Ticket);
    addFree(d, rule, "," + Drink + ",", "3", ",01,");

    // The three lines outside room type 01 are entered first. If the room were ignored, they would
    // use up all three free units before the lines that qualify.
    const qint64 otherType = addLine(d, {.item = Drink, .num = "1", .house = "H02"});
    const qint64 noRoom = addLine(d, {.item = Drink, .num = "1"});
    // X99 is in no Houses row, so it has no room type and fits no list that names types.
    const qint64 unknownRoom = addLine(d, {.item = Drink, .num = "1", .house = "X99"});
    const qint64 inRoom = addLine(d, {.item = Drink, .num = "2", .house = TestVenue::Room});
    const qint64 sameTypeRoom = addLine(d, {.item = Drink, .num = "2", .house = TestVenue::OtherRoom});

    runTicket(d);
    QCOMPARE(state(d, otherType), QString("1/null/12/null"));
    QCOMPARE(state(d, noRoom), QString("1/null/12/null"));
    QCOMPARE(state(d, unknownRoom), QString("1/null/12/null"));
    // The first line in a fitting room takes two of the three units, which leaves one for the line
    // in the other room: one paid at 12 and one free.
    QCOMPARE(state(d, inRoom), QString("0/2/0/0"));
    QCOMPARE(state(d, sameTypeRoom), QString("1/1/12/null"));
}

void TestTicketPass::tagWithoutLines_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("answer");
    // Both answers run on each engine: No must leave the bill as it is, Yes must add the ticket.
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "answered No") << int(box::vbNo);
        TestDb::newRow(e, "answered Yes") << int(box::vbYes);
    }
}

void TestTicketPass::tagWithoutLines()
{
    QFETCH(QString, engine);
    QFETCH(int, answer);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    const qint64 rule = addRule(d, Ticket);
    // Puts the ticket's own item on the free list. The count of grants at the end then shows that
    // the new ticket does not make itself free.
    addFree(d, rule, "," + Ticket + ",", "1");
    // Another cashier's line of the tag is not one of this bill's.
    addLine(d, {.item = Ticket});
    // Needs no condition, as the line just added is the only one in the table.
    d.exec("UPDATE OrderTemp SET UserCode = ?", {TestVenue::SupervisorCode});

    ScriptedBoxes boxes;
    // The answer must be set before the run, since the question is asked while the pass is
    // working.
    boxes.answer(answer);
    runTicket(d);
    VERIFY_BOXES(boxes);
    // One box and no more, even when the answer leads to a new line.
    QCOMPARE(boxes.shown().size(), 1);
    const box::Request& q = boxes.last();
    QCOMPARE(q.text, QString("未找到手牌号（A01）的开单记录，是否要为该手牌号加入门票记录？"));
    QCOMPARE(q.title, QString("收银"));
    QCOMPARE(q.buttonSetOf(), int(box::vbYesNo));
    QCOMPARE(q.iconOf(), int(box::vbQuestion));
    QCOMPARE(q.defaultButton(), 1); // No

    // Filtered by cashier because the supervisor's line is of the same item and would be counted
    // too.
    const db::RecordSet tickets = d.query("SELECT * FROM OrderTemp WHERE UserCode = ?", {TestVenue::CashierCode});
    QCOMPARE(tickets.size(), answer == box::vbYes ? 1 : 0);
    if (answer == box::vbYes) {
        QCOMPARE(tickets.first().text("HelpStr"), QString("门票"));
        QCOMPARE(tickets.first().money("ItemNum"), m("1"));
    }
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp_Calculate").toInt(), 0);

    // Without a rule for the tag nobody is asked.
    d.exec("DELETE FROM Prices_TicketSet");
    // A03 has no lines either, but the rule is looked up first. Without one there is nothing to
    // offer, and the count of boxes stays at 1.
    runTicket(d, "A03");
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.shown().size(), 1);
}

// When the waiver comes to hold, the units the ticket made free are paid for
// again and the lines priced for them; other grants stay.
void TestTicketPass::waiverGivesFreeUnitsBack()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    // The buffet waives this rule's ticket; it is not on the bill yet, so the first run grants the
    // free units.
    const qint64 rule = addRule(d, Ticket, {}, "," + Buffet + ",");
    addFree(d, rule, "," + Drink + ",", "2");
    addFree(d, rule, "," + TestVenue::Massage + ",", "1");
    const qint64 d1 = addLine(d, {.item = Drink, .num = "1"});
    // The one free unit belongs to the foreign grant inserted below. It must still be there after
    // the ticket's own unit has been taken back.
    const qint64 d3 = addLine(d, {.item = Drink, .num = "3", .freeNum = "1"});
    const qint64 massage = addLine(d, {.item = TestVenue::Massage, .num = "2", .houseItem = PricedVenue::RoomFee,
                                       .houseNum = "2"});
    // Another source's grant on the same line stays.
    d.exec("INSERT INTO OrderTemp_Calculate (OrderID, PriceList, FreeNum, Source_OrderID, FreeType, UserCode, ModiTime) "
           "VALUES (?, '', 1, 7, '减免套餐-7-A01', ?, '2024-03-15 14:00:00')",
           {d3, TestVenue::CashierCode});

    // Grants two drinks, one on each line, and one massage, so there is something to give back.
    runTicket(d);
    QCOMPARE(state(d, d1), QString("0/1/0/0"));
    QCOMPARE(state(d, d3), QString("2/2/24/null"));
    QCOMPARE(state(d, massage), QString("1/1/98/30"));

    // The guest takes the buffet: the ticket is waived.
    addLine(d, {.item = Buffet, .num = "1"});
    runTicket(d);
    QCOMPARE(ticketLines(d).size(), 0);
    // The free quantity returns to 0, not to null, and the room price stays at the 0 written when
    // the line became free.
    QCOMPARE(state(d, d1), QString("1/0/12/0"));
    // Only the ticket's unit goes back: 2 + 1 = 3 to pay, 3 × 12 = 36, with the other source's
    // unit still free.
    QCOMPARE(state(d, d3), QString("3/1/36/null"));
    QCOMPARE(state(d, massage), QString("2/0/196/60"));
    // The ticket's three grants are deleted with it. The one left must be the foreign one, which
    // the next check confirms by its text.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp_Calculate").toInt(), 1);
    QCOMPARE(d.scalar("SELECT FreeType FROM OrderTemp_Calculate").toString(), QString("减免套餐-7-A01"));
}

// A selection runs the ticket, then the repricing; a second selection of the
// unchanged bill changes nothing.
void TestTicketPass::secondSelectionChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    // The buffet would waive the ticket, but the goods are slash-listed and on the bill, so it
    // stays. Both parts of the rule take part in the repeated run.
    const qint64 rule = addRule(d, Ticket, {}, "," + Buffet + ",/" + Goods + "/");
    // One list covers both items: two units go to the drinks and the third to the goods, which
    // leaves one unit of goods to pay.
    addFree(d, rule, "," + Drink + "," + Goods + ",", "3");
    v.issueHandTag(Hand, 90);
    addLine(d, {.item = Drink, .num = "2"});
    addLine(d, {.item = Goods, .num = "2"});
    addLine(d, {.item = Buffet, .num = "1"});
    GetSystemSetup(d, "收银", "分时段优惠标准时间", "1");

    // The ticket runs before the repricing, so the repricing sees the quantities that are left to
    // pay.
    runTicket(d);
    QVERIFY(pricing::CalcuOrderMoney(d, Hand).ok);
    const QStringList first = snapshot(d);
    // The ticket at 68, one unit of goods at 10 and the buffet at 38 make 116; the drinks are
    // free.
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(RecvMoney) FROM OrderTemp")), m("68") + m("10") + m("38"));
    runTicket(d);
    QVERIFY(pricing::CalcuOrderMoney(d, Hand).ok);
    QCOMPARE(snapshot(d), first);
}

void TestTicketPass::failureLeavesBillAsItWas()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    addItems(d);
    const qint64 rule = addRule(d, Ticket);
    addFree(d, rule, "," + Goods + ",", "1");
    addFree(d, rule, "," + Drink + ",", "1");
    // Both lines are added while the drink still has a price, as addLine reads it.
    addLine(d, {.item = Goods, .num = "2"});
    addLine(d, {.item = Drink, .num = "2"});
    // The drink cannot be priced: the ticket line and the first grant were written by then.
    d.exec("UPDATE Prices SET Price = NULL WHERE PriceID = ?", {Drink});
    // Taken after the price is set to NULL, so the comparison below covers only what the pass
    // itself does.
    const QStringList before = snapshot(d);

    ScriptedBoxes boxes;
    // Called directly and not through runTicket, which would count the expected failure as an
    // error of the test.
    const pricing::TicketResult r = CalcuTicketMoney(d, Hand);
    VERIFY_BOXES(boxes);
    QVERIFY(!r.ok);
    QVERIFY(!r.reason.isEmpty());
    QVERIFY(r.message().endsWith("原因：" + r.reason));
    QVERIFY(!d.inTransaction());
    // The ticket line and the goods' free unit must both be gone again, which holds only if the
    // whole run is a single transaction.
    QCOMPARE(snapshot(d), before);

    d.exec("UPDATE Prices SET Price = 12 WHERE PriceID = ?", {Drink});
    runTicket(d);
    QCOMPARE(ticketLines(d).size(), 1);
    // With the price back, the same run goes through: one ticket, one grant for the goods and one
    // for the drink.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp_Calculate").toInt(), 2);
}

// No GUI application is started, so a real message box could not be shown here; the question in
// tagWithoutLines is answered by ScriptedBoxes.
QTEST_GUILESS_MAIN(TestTicketPass)
#include "tst_ticketpass.moc"
