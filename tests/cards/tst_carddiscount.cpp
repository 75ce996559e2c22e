// The card discount of the bill: rates, card items, time-period parts, kept
// quantities, both roundings, the no-card undo, and that a second call
// changes nothing.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cards/CardDiscount.h"
#include "cards/CardPayInfo.h"
#include "core/SystemSetup.h"
#include "pricing/Repricing.h"

#include <QtTest>

namespace {

Money m(const QString& text) { return Money::parse(text); }

const QString Massage = TestVenue::Massage; // discount allowed
const QString Goods = TestVenue::Goods;     // discount allowed
const QString Ticket = TestVenue::Ticket;   // no discount

// The priced venue with a gold card type "G" on the bill (row 0 as the card
// dialog leaves it) and amounts rounded to cents line by line.
struct DiscountBill {
    TestDb t;
    PricedVenue v;
    // Order ids as line() added them. inputs() hands this list over as the bill and recvs()
    // reports in the same order, so a test whose lines come from elsewhere must refill it.
    QList<qint64> ids;

    explicit DiscountBill(const QString& engine) : t(engine), v(t.share())
    {
        // The pay cards and RemotePay are globals that outlive the database, so a value left by an
        // earlier data row would leak into this one.
        cards::ClearPayCards();
        RemotePay.RemoteBroke = 0;
        db().exec("UPDATE Prices SET BrokeEnable = 1 WHERE PriceID IN (?, ?)", {Massage, Goods});
        db().exec("UPDATE Prices SET BrokeEnable = 0 WHERE PriceID = ?", {Ticket});
        cardvenue::addCardType(db(), "G", "金卡", "0.8");
        cardvenue::addCardType(db(), "S", "银卡", "0.9");
        SaveSystemSetup(db(), "cz", "cz1", "99");
    }
    db::Database& db() { return t.db(); }

    void card(const QString& rate = "0.8")
    {
        cards::CardPayInfo& c = cards::PayCards()[0];
        c.CardNo = "8001";
        c.CardType = "G";
        c.BrokeRate = m(rate);
        // Row 1 gets a copy of the same card. What a test sets in row 0 afterwards, as
        // linePricing() does, does not reach it.
        cards::PayCards()[1] = c;
    }
    // "rate,PriceList[,HouseType_List[,HandType_List]]" for a card type.
    void rateRow(const QString& type, const QString& text)
    {
        // Semicolons part the fields because the lists hold commas themselves: "0.5;,101,;,01,"
        // gives the rate 0.5, PriceList ",101," and HouseType_List ",01,". A list left out is
        // stored as Null and one left empty as an empty text; for the room list both match every
        // room.
        const QStringList f = text.split(u';');
        db().exec("INSERT INTO CardTypes_Item_Rebate (CardType, PriceType, PriceList, HouseType_List, HandType_List, Rebate_Rate)"
                  " VALUES (?, '保健', ?, ?, ?, ?)",
                  {type, f.value(1), f.size() > 2 ? QVariant(f[2]) : QVariant(), f.size() > 3 ? QVariant(f[3]) : QVariant(),
                   m(f[0]).toDb()});
    }
    // should fills PriceMoney, ShouldMoney and PriceRecvMoney; recv is the amount received before
    // the discount and equals should when left out. The default tag A01 is of hand type 01, which
    // the hand list case relies on.
    qint64 line(const QString& item, const QString& num, const QString& should, const QString& recv = {},
                const QString& house = {}, const QString& hand = "A01")
    {
        db().exec("INSERT INTO OrderTemp (UserCode, ComputerName, HandCode, HouseCode, PriceId, ItemNum, PriceMoney,"
                  " ShouldMoney, RecvMoney, PriceRecvMoney, Money_Locked, OrderTime)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '2024-03-15 14:00:00')",
                  {TestVenue::CashierCode, PricedVenue::Workstation, hand, house, item, m(num).toDb(), m(should).toDb(),
                   m(should).toDb(), m(recv.isEmpty() ? should : recv).toDb(), m(should).toDb()});
        ids << db().lastInsertId();
        return ids.last();
    }
    // A card item applied to the line by this cashier ("AccountMoney,Use_Money,Use_ItemNum").
    void use(qint64 orderId, const QString& text, const QString& computer = PricedVenue::Workstation)
    {
        // An empty first field stores a Null book amount. "30,40,1" is an item with a book amount
        // of 30 that pays 40 of the line's money for one unit.
        const QStringList f = text.split(u',');
        db().exec("INSERT INTO Card_Item_RecvTemp (CardNo, OrderID, Use_PriceID, FreeBL, AccountMoney, Use_Money, Use_ItemNum,"
                  " UserCode, Computer_Name) VALUES ('8001', ?, ?, 0, ?, ?, ?, ?, ?)",
                  {orderId, Massage, f[0].isEmpty() ? QVariant() : m(f[0]).toDb(), m(f[1]).toDb(), m(f[2]).toDb(),
                   TestVenue::CashierCode, computer});
    }
    cards::BrokeInputs inputs() const
    {
        cards::BrokeInputs in;
        in.bill.orderIds = ids;
        in.userCode = TestVenue::CashierCode;
        in.computerName = PricedVenue::Workstation;
        // With 0 no shared card's discount stands and BrokeYes() goes on; sharedCard() sets -1 to
        // make it stop.
        in.remoteDiscountFlag = 0;
        return in;
    }
    QString recv(qint64 id)
    {
        return Money::fromDb(db().scalar("SELECT RecvMoney FROM OrderTemp WHERE OrderID = ?", {id})).toString();
    }
    QStringList recvs()
    {
        QStringList out;
        for (qint64 id : ids) out << recv(id);
        return out;
    }
};

} // namespace

class TestCardDiscount : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each data row, also after a failed one, so no card stays in the
    // global list for the next.
    void cleanup() { cards::ClearPayCards(); }
    void linePricing_data();
    void linePricing();
    void rounding_data();
    void rounding();
    void amounts_data();
    void amounts();
    void withoutCard_data() { ENGINE_DATA(); }
    void withoutCard();
    void sharedCard_data() { ENGINE_DATA(); }
    void sharedCard();
    void nonStandardPrice_data();
    void nonStandardPrice();
    void serviceCharge_data() { ENGINE_DATA(); }
    void serviceCharge();
    void failureWritesNothing_data() { ENGINE_DATA(); }
    void failureWritesNothing();
};

// One line of the massage, 100 for 2 unless the case says otherwise, with a
// card of type G (default rate 0.8). Each case is priced twice: the second
// call must change nothing, and no case may depend on the line's amount
// received before the call (it starts at 1).
void TestCardDiscount::linePricing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("line");       // "should,num[,room]"
    QTest::addColumn<QString>("brokeRate");  // PayCards(0).BrokeRate
    QTest::addColumn<QStringList>("rows");   // "type:rate;PriceList[;houses[;hands]]"
    // kept=1 keeps one of two units at the full price: 50 + 50 x 0.8 = 90; kept=3 is capped at the
    // line's 2 units, leaving 100. period=1,40 sets aside one unit worth 40: 40 + 60 x 0.8 = 88.
    // period0 plants the same part but sets the mode to 0, where it is discounted like the rest,
    // giving 80.
    QTest::addColumn<QString>("setup");      // tokens: nobroke rep kept=q disCard disGift ticket period
    // The item's book amount replaces the money it pays, and the rate applies to the rest:
    // "30,40,1" on 100 gives 30 + (100 - 40) x 0.8 = 78. With a book amount of 0 the money paid
    // counts instead, 40 + 48 = 88. Two items that pay both units leave nothing to discount: 30 +
    // 60 = 90, the Null amount being read as the 60 paid.
    QTest::addColumn<QStringList>("uses");   // "AccountMoney,Use_Money,Use_ItemNum"
    // Card money and the card tip both fall under disCard, gift money under disGift. The discount
    // is lost when an amount meets its own flag; gift money with disCard alone still gets 80.
    QTest::addColumn<QString>("boxes");      // "cardPay,giftPay,cardTip"
    QTest::addColumn<QString>("expected");

    struct Case {
        const char* name;
        QString line, brokeRate;
        QStringList rows;
        QString setup;
        QStringList uses;
        QString boxes, expected;
    };
    // A rate such as 0.8 multiplies, while one above 1 is an amount off each unit: 5 on two units
    // makes 100 into 90, and 8 into 0, where it stops. PriceList is matched with its commas, so
    // ",1010," does not cover 101. Among matching rows the lowest rate wins, here 0.7. The case
    // with a card item and a period part adds up to 20 + 30 + (100 - 40 - 30) x 0.8 = 74.
    const QList<Case> cases{
        {"default rate multiplies", "100,2", "0.8", {}, "", {}, "0,0,0", "80"},
        {"rate above 1 is off per unit", "100,2", "0.8", {"G:5;,101,"}, "", {}, "0,0,0", "90"},
        {"off per unit never below 0", "8,2", "0.8", {"G:5;,101,"}, "", {}, "0,0,0", "0"},
        {"lowest matching rate wins", "100,2", "0.8", {"G:0.9;,101,", "G:0.7;,001,101,", "G:0.75;,101,"}, "", {}, "0,0,0", "70"},
        {"a row of another item does not match", "100,2", "0.8", {"G:0.5;,1010,"}, "", {}, "0,0,0", "80"},
        {"room list needs a room", "100,2", "0.8", {"G:0.5;,101,;,01,"}, "", {}, "0,0,0", "80"},
        {"room list matches the room's type", "100,2,101", "0.8", {"G:0.5;,101,;,01,"}, "", {}, "0,0,0", "50"},
        {"empty room list matches every room", "100,2,101", "0.8", {"G:0.5;,101,;"}, "", {}, "0,0,0", "50"},
        {"hand list matches the tag's type", "100,2", "0.8", {"G:0.6;,101,;;,01,", "G:0.5;,101,;;,02,"}, "", {}, "0,0,0", "60"},
        {"rate 0 or below: no discount", "100,2", "0", {"G:0.5;,101,"}, "", {}, "0,0,0", "100"},
        {"disabled discount: default rate only", "100,2", "0.9", {"G:0.5;,101,"}, "nobroke", {}, "0,0,0", "90"},
        {"a stand-in type's rates", "100,2", "0.8", {"G:0.5;,101,", "S:0.6;,101,"}, "rep", {}, "0,0,0", "60"},
        {"item without discount", "68,1", "0.8", {}, "ticket", {}, "0,0,0", "68"},
        {"kept quantity", "100,2", "0.8", {}, "kept=1", {}, "0,0,0", "90"},
        {"kept quantity capped at the line", "100,2", "0.8", {}, "kept=3", {}, "0,0,0", "100"},
        {"kept quantity with a rate per unit", "100,2", "0.8", {"G:5;,101,"}, "kept=1", {}, "0,0,0", "95"},
        {"card item worth its book amount", "100,2", "0.8", {}, "", {"30,40,1"}, "0,0,0", "78"},
        {"card item without book amount", "100,2", "0.8", {}, "", {"0,40,1"}, "0,0,0", "88"},
        {"card item of no amount", "100,2", "0.8", {}, "", {"0,0,1"}, "0,0,0", "80"},
        {"card item paying the whole amount, a unit kept", "100,2", "0.8", {}, "kept=1", {"0,100,1"}, "0,0,0", "100"},
        {"card items pay every unit", "100,2", "0.8", {}, "", {"30,40,1", ",60,1"}, "0,0,0", "90"},
        {"card items with a kept quantity", "100,2", "0.8", {}, "kept=1", {"30,40,1"}, "0,0,0", "90"},
        {"quantity 0", "100,0", "0.8", {}, "", {}, "0,0,0", "0"},
        {"period part undiscounted", "100,2", "0.8", {}, "period=1,40", {}, "0,0,0", "88"},
        {"period part discounted in mode 0", "100,2", "0.8", {}, "period0=1,40", {}, "0,0,0", "80"},
        {"period part over the whole line", "100,2", "0.8", {}, "period=3,120", {}, "0,0,0", "100"},
        {"period part after card items", "100,3", "0.8", {}, "period=1,30", {"20,40,1"}, "0,0,0", "74"},
        {"card money pays: no discount", "100,2", "0.8", {}, "disCard", {}, "1,0,0", "100"},
        {"card tip: no discount", "100,2", "0.8", {}, "disCard", {}, "0,0,5", "100"},
        {"gift money pays: no discount", "100,2", "0.8", {}, "disGift", {}, "0,1,0", "100"},
        {"gift money while only card money is forbidden", "100,2", "0.8", {}, "disCard", {}, "0,1,0", "80"},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            TestDb::newRow(e, c.name) << c.line << c.brokeRate << c.rows << c.setup << c.uses << c.boxes << c.expected;
}

void TestCardDiscount::linePricing()
{
    QFETCH(QString, engine);
    QFETCH(QString, line);
    QFETCH(QString, brokeRate);
    QFETCH(QStringList, rows);
    QFETCH(QString, setup);
    QFETCH(QStringList, uses);
    QFETCH(QString, boxes);
    QFETCH(QString, expected);

    DiscountBill b(engine);
    b.card(brokeRate);
    // Splits at the first colon: "S:0.6;,101," is card type S with the row text "0.6;,101,".
    for (const QString& r : rows) b.rateRow(r.section(u':', 0, 0), r.section(u':', 1));
    cards::CardPayInfo& row0 = cards::PayCards()[0];
    const QStringList tokens = setup.split(u' ', Qt::SkipEmptyParts);
    const QStringList l = line.split(u',');
    const bool ticket = tokens.contains("ticket");
    const qint64 id = b.line(ticket ? Ticket : Massage, l[1], l[0], "1", l.value(2));
    for (const QString& tok : tokens) {
        if (tok == "nobroke") row0.NoBrokeBL = true;
        if (tok == "rep") row0.RepCardType = "S";
        if (tok == "disCard") row0.BrokeDisabled_CardPay = true;
        if (tok == "disGift") row0.BrokeDisabled_GiftMoneyPay = true;
        // For order 7, kept=1 gives "/7,1/": the order id, then the quantity kept out of the
        // discount.
        if (tok.startsWith("kept=")) row0.NoRebateList = QString("/%1,%2/").arg(id).arg(tok.mid(5));
        if (tok.startsWith("period")) {
            const QStringList p = tok.section(u'=', 1).split(u',');
            b.db().exec("UPDATE OrderTemp SET MTNum_1 = ?, MTMoney_1 = ? WHERE OrderID = ?", {m(p[0]).toDb(), m(p[1]).toDb(), id});
            SaveSystemSetup(b.db(), "收银", "分时段优惠时贵宾卡的折扣模式", tok.startsWith("period0") ? "0" : "1");
        }
    }
    for (const QString& u : uses) b.use(id, u);
    // Another workstation's card items on the line do not count.
    b.use(id, "10,10,1", "SY-02");

    cards::BrokeInputs in = b.inputs();
    const QStringList box = boxes.split(u',');
    in.cardPay = m(box[0]);
    in.giftPay = m(box[1]);
    in.cardTip = m(box[2]);

    const cards::BrokeResult r = cards::BrokeYes(b.db(), in);
    QVERIFY(r.applied);
    QCOMPARE(b.recv(id), expected);
    QCOMPARE(r.SumRecvMoney, m(expected));
    QCOMPARE(r.SumBrokeMoney, m(l[0]) - m(expected));
    QVERIFY(!b.db().inTransaction());

    // The line now holds the discounted amount. It must stay there because the discount starts
    // from the amount due; taken from the 80 received it would give 64.
    cards::BrokeYes(b.db(), in);
    QCOMPARE(b.recv(id), expected);
}

void TestCardDiscount::rounding_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("lines");  // "item should num" at rate 0.5 (item 101 or 001)
    QTest::addColumn<QString>("wholeBill");  // 收银/结帐时贵宾卡折扣后的合计金额取整模式
    QTest::addColumn<QString>("cz1");        // the money-rounding mode of discounted amounts
    QTest::addColumn<QStringList>("expected");

    struct Case {
        const char* name;
        QStringList lines;
        QString wholeBill, cz1;
        QStringList expected;
    };
    // In the largest-fraction case the lines come to 40.35 + 17 + 17.25 = 74.6, which is brought
    // to 74; the 0.6 comes off 40.35, whose 0.35 is the largest fraction, leaving 39.75. Two lines
    // of 10.35 make 20.7 and then 20, and the first of the equals gives up the 0.7. A line without
    // discount can also give way: 68.5 drops to 68.15 while 40.35 stays.
    const QList<Case> cases{
        {"per line, to cents", {"101 80.7 1", "101 34 1"}, "0", "99", {"40.35", "17"}},
        {"per line, a started unit counts", {"101 80.7 1", "101 34 1"}, "0", "0", {"41", "17"}},
        {"per line, to cents half up", {"101 0.03 1"}, "0", "99", {"0.02"}},
        {"whole bill: the largest fraction takes the difference", {"101 80.7 1", "101 34 1", "101 34.5 1"}, "1", "1",
         {"39.75", "17", "17.25"}},
        {"whole bill: lines to cents first", {"101 0.03 1", "101 34 1"}, "1", "99", {"0.02", "17"}},
        {"whole bill: already whole", {"101 80 1", "101 34 1"}, "1", "1", {"40", "17"}},
        {"whole bill: an undiscounted line's fraction", {"101 80.7 1", "001 68.5 1"}, "1", "1", {"40.35", "68.15"}},
        {"whole bill: equal fractions, the first line", {"101 20.7 1", "101 20.7 1"}, "1", "1", {"9.65", "10.35"}},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases) TestDb::newRow(e, c.name) << c.lines << c.wholeBill << c.cz1 << c.expected;
}

void TestCardDiscount::rounding()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, lines);
    QFETCH(QString, wholeBill);
    QFETCH(QString, cz1);
    QFETCH(QStringList, expected);

    DiscountBill b(engine);
    b.card("0.5");
    SaveSystemSetup(b.db(), "收银", "结帐时贵宾卡折扣后的合计金额取整模式", wholeBill);
    SaveSystemSetup(b.db(), "cz", "cz1", cz1);
    for (const QString& l : lines) {
        const QStringList f = l.split(u' ');
        b.line(f[0], f[2], f[1]);
    }
    cards::BrokeYes(b.db(), b.inputs());
    QCOMPARE(b.recvs(), expected);
    // The second call has to arrive at the same difference and the same line again; if it started
    // from the amounts the first one wrote, the bill would drift with each call.
    cards::BrokeYes(b.db(), b.inputs());
    QCOMPARE(b.recvs(), expected);
}

// The arithmetic alone, at rate 0.5, for what no bill of the database tests
// reaches: empty bills and the lines that must not take the whole bill's
// rounding difference, and the blocked price kind against card items and
// time-period parts.
void TestCardDiscount::amounts_data()
{
    QTest::addColumn<QString>("terms");       // tokens: whole blocked periods round=mode
    QTest::addColumn<QStringList>("lines");   // "item should num recv [kind=x] [used=num,money,worth] [period=num,money]"
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no lines") << "whole round=1" << QStringList{} << QStringList{};
    // Item 999 keeps its 10.5. The bill is 10.5 + 10.35 = 20.85 and goes to 20, and though 10.5
    // has the larger fraction, the 0.85 comes off the discounted line, leaving 9.5.
    QTest::newRow("whole bill: an untouched line's fraction takes none of the difference")
        << "whole round=1" << QStringList{"999 12 1 10.5", "101 20.7 1 20.7"} << QStringList{"10.5", "9.5"};
    // The bill is 20.5, but the 10 has no fraction and the 10.5 may not be touched, so it stays
    // unrounded.
    QTest::newRow("whole bill: no line with a fraction to take it")
        << "whole round=1" << QStringList{"999 12 1 10.5", "101 20 1 20"} << QStringList{"10.5", "10"};
    // The card item counts 60, already more than the kind's 50, so the rest adds nothing and takes
    // nothing off either.
    QTest::newRow("blocked kind: card items above the kind's amount")
        << "blocked" << QStringList{"101 98 1 98 kind=50 used=0.5,60,60"} << QStringList{"60"};
    // 40 for the period part and 40 for the rest of the kind's 80; counting the part on top of the
    // 80 would give 120.
    QTest::newRow("blocked kind: the time-period part counted once")
        << "blocked periods" << QStringList{"101 100 2 100 kind=80 period=1,40"} << QStringList{"80"};
    // A returned item cancels the same item sold, whatever the rate's kind.
    QTest::newRow("returned item at a rate")
        << "" << QStringList{"101 100 1 100", "101 -100 -1 -100"} << QStringList{"50", "-50"};
    // The amount off follows the sign of the quantity: 100 - 2 x 10 = 80, and -50 + 1 x 10 = -40.
    QTest::newRow("returned item at an amount off each unit")
        << "rate=10" << QStringList{"101 100 2 100", "101 -50 -1 -50"} << QStringList{"80", "-40"};
    // The returned line cancels the sold one to the cent, so the bill is 9.99 x 0.5, rounded to 5,
    // and no difference is left to place.
    QTest::newRow("returned item, whole bill rounded")
        << "whole round=1" << QStringList{"101 20.7 1 20.7", "101 -20.7 -1 -20.7", "102 9.99 1 9.99"}
        << QStringList{"10.35", "-10.35", "5"};
    QTest::newRow("returned item with a time-period part")
        << "periods" << QStringList{"101 100 2 100 period=1,40", "101 -100 -2 -100 period=-1,-40"}
        << QStringList{"70", "-70"};
}

// Fills DiscountTerms by hand and calls DiscountAmounts() without a database, so there is no
// engine column. The rate is 0.5 and the rounding to cents unless a token changes them.
void TestCardDiscount::amounts()
{
    QFETCH(QString, terms);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    cards::DiscountTerms t;
    t.defaultRate = m("0.5");
    t.roundMode = 99;
    for (const QString& tok : terms.split(u' ', Qt::SkipEmptyParts)) {
        if (tok == "whole") t.wholeBill = true;
        if (tok == "blocked") t.kindBlocked = true;
        if (tok == "periods") t.periodsUndiscounted = true;
        if (tok.startsWith("round=")) t.roundMode = tok.mid(6).toInt();
        if (tok.startsWith("rate=")) t.defaultRate = m(tok.mid(5));
    }
    for (const QString& text : lines) {
        const QStringList f = text.split(u' ');
        cards::DiscountLine l;
        l.orderId = t.lines.size() + 1;
        l.priceId = f[0];
        l.should = l.kindAmount = m(f[1]);
        l.itemNum = m(f[2]);
        l.recv = m(f[3]);
        l.mayDiscount = true;
        for (const QString& tok : f.mid(4)) {
            const QStringList v = tok.section(u'=', 1).split(u',');
            if (tok.startsWith("kind=")) l.kindAmount = m(v[0]);
            // Commas, not semicolons, join the assignments, so the if governs all three.
            if (tok.startsWith("used=")) l.usedNum = m(v[0]), l.usedMoney = m(v[1]), l.itemMoney = m(v[2]);
            if (tok.startsWith("period=")) l.periodNum = m(v[0]), l.periodMoney = m(v[1]);
        }
        t.lines << l;
    }
    QStringList got;
    for (const Money& a : cards::DiscountAmounts(t)) got << a.toString();
    QCOMPARE(got, expected);
}

// No card is put in the pay list, so an earlier discount is undone: the line that may be
// discounted returns from 80 to 100, while the ticket and item 999 keep what they had. That is 100
// + 50 + 5 = 155 received of 100 + 68 + 9 = 177 due.
void TestCardDiscount::withoutCard()
{
    QFETCH(QString, engine);
    DiscountBill b(engine);
    const qint64 allowed = b.line(Massage, "2", "100", "80");
    const qint64 ticket = b.line(Ticket, "1", "68", "50");
    const qint64 salon = b.line("999", "1", "9", "5");
    b.use(allowed, "30,40,1"); // no card: items are not looked at

    const cards::BrokeResult r = cards::BrokeYes(b.db(), b.inputs());
    QVERIFY(r.applied);
    QCOMPARE(b.recv(allowed), QString("100"));
    QCOMPARE(b.recv(ticket), QString("50"));
    QCOMPARE(b.recv(salon), QString("5"));
    QCOMPARE(r.SumRecvMoney, m("155"));
    QCOMPARE(r.SumShouldMoney, m("177"));

    // An empty bill: nothing to do, the totals are 0.
    cards::BrokeInputs none = b.inputs();
    none.bill.orderIds.clear();
    const cards::BrokeResult empty = cards::BrokeYes(b.db(), none);
    QVERIFY(empty.applied);
    QCOMPARE(empty.SumRecvMoney, Money());
}

void TestCardDiscount::sharedCard()
{
    QFETCH(QString, engine);
    DiscountBill b(engine);
    const qint64 id = b.line(Massage, "2", "100", "70");
    b.rateRow("S", "0.6;,101,");
    b.card();

    // While a shared card's discount stands, the checkout's own call leaves
    // the bill alone.
    cards::BrokeInputs in = b.inputs();
    in.remoteDiscountFlag = -1;
    QVERIFY(!cards::BrokeYes(b.db(), in).applied);
    QCOMPARE(b.recv(id), QString("70"));

    // The shared-card window prices with the local type standing for it,
    // whatever local card the records hold.
    in.RemoteBL = true;
    in.CardType = "S";
    in.RemoteBroke = m("0.9");
    // remoteDiscountFlag is still -1, so it is RemoteBL that lets this call through. Type S has a
    // row of 0.6 for the item, which gives 60; neither the 0.9 in RemoteBroke nor the local card's
    // 0.8 is used.
    QVERIFY(cards::BrokeYes(b.db(), in).applied);
    QCOMPARE(b.recv(id), QString("60"));
    in.CardType = "X"; // a type without rows: its default rate
    cards::BrokeYes(b.db(), in);
    QCOMPARE(b.recv(id), QString("90"));
}

void TestCardDiscount::nonStandardPrice_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("allowed"); // 收银/使用非标准价时是否允许贵宾卡折扣
    QTest::addColumn<QString>("expected");
    for (const QString& e : TestDb::engines()) {
        // The line keeps its member price 80, less the 40 the card item pays,
        // plus the item's book amount 30.
        TestDb::newRow(e, "kept at the member price") << "否" << "70";
        // Discounted from the amount due 98: 30 + (98 - 40) x 0.8.
        TestDb::newRow(e, "discounted from the amount due") << "是" << "76.4";
    }
}

void TestCardDiscount::nonStandardPrice()
{
    QFETCH(QString, engine);
    QFETCH(QString, allowed);
    QFETCH(QString, expected);
    DiscountBill b(engine);
    b.db().exec("UPDATE Prices SET CardPrice = 80 WHERE PriceID = ?", {Massage});
    SaveSystemSetup(b.db(), "收银", "使用非标准价时是否允许贵宾卡折扣", allowed);
    const qint64 id = b.line(Massage, "1", "98");
    b.use(id, "30,40,0.5");
    b.card();
    cards::BrokeInputs in = b.inputs();
    in.priceMode = checkout::MemberPrice;
    // Has to run before BrokeYes(): it brings the received amount from 98 to the member price 80,
    // from which the case that keeps the member price starts.
    checkout::ApplyPriceMode(b.db(), in.bill, in.priceMode);
    QCOMPARE(b.recv(id), QString("80"));

    cards::BrokeYes(b.db(), in);
    QCOMPARE(b.recv(id), expected);
    // A repeat must not take the card item's 40 off and add its 30 once more, which would turn 70
    // into 60.
    cards::BrokeYes(b.db(), in);
    QCOMPARE(b.recv(id), expected);
}

void TestCardDiscount::serviceCharge()
{
    QFETCH(QString, engine);
    DiscountBill b(engine);
    venue::PriceDef p;
    p.id = "601", p.name = "服务费", p.type = "其他", p.price = m("5");
    venue::addPrice(b.db(), p);
    // With the charge itself barred from discounts, a drop from 10 to 8 has to come from working
    // it out anew; the card's 0.8 applied to the charge would give the same 8 and hide the
    // difference.
    b.db().exec("UPDATE Prices SET BrokeEnable = 0 WHERE PriceID = '601'");
    b.db().exec("INSERT INTO Prices_ServiceSet (Tno, PriceID, Rate) VALUES (1, '601', 0.1)");
    b.line(Goods, "10", "100");
    QVERIFY(pricing::CalcuOrderMoney(b.db(), "").ok);
    // The service line, 100 x 0.1 = 10, was written by CalcuOrderMoney() and not by line(), so the
    // ids are read again from the bill; otherwise BrokeYes() would not be told of it.
    b.ids.clear();
    for (const db::Row& r : b.v.workingBill()) b.ids << r.toInt("OrderID");
    QCOMPARE(b.recvs(), (QStringList{"100", "10"}));
    b.card();

    cards::BrokeYes(b.db(), b.inputs());
    QCOMPARE(b.recvs(), (QStringList{"80", "10"}));

    SaveSystemSetup(b.db(), "收银", "使用贵宾卡折扣时是否重新计算服务费", "是");
    const cards::BrokeResult r = cards::BrokeYes(b.db(), b.inputs());
    QCOMPARE(b.recvs(), (QStringList{"80", "8"}));
    QCOMPARE(r.SumRecvMoney, m("88"));
    cards::BrokeYes(b.db(), b.inputs());
    QCOMPARE(b.recvs(), (QStringList{"80", "8"}));
}

// Makes the second of two line updates fail after the first has gone through, and expects the
// first to be rolled back with it. Without the failure the lines would be 80 and 40.
void TestCardDiscount::failureWritesNothing()
{
    QFETCH(QString, engine);
    DiscountBill b(engine);
    b.line(Massage, "1", "100");
    b.line(Goods, "1", "50");
    b.card();
    int updates = 0;
    b.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (sql.startsWith("UPDATE OrderTemp SET RecvMoney=?") && ++updates == 2) throw db::DbError("磁盘已满");
    });
    QVERIFY_THROWS_EXCEPTION(db::DbError, cards::BrokeYes(b.db(), b.inputs()));
    // Taken off before the reads below; it also refers to the local counter, so it must not
    // outlive this function.
    b.db().setStatementObserver({});
    QCOMPARE(updates, 2);
    QVERIFY(!b.db().inTransaction());
    QCOMPARE(b.recvs(), (QStringList{"100", "50"}));
}

QTEST_GUILESS_MAIN(TestCardDiscount)
#include "tst_carddiscount.moc"
