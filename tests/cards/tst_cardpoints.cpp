// The points a bill earns on a VIP card: by the bill's total or by its
// items, the card chosen among several, the rates per payment method and
// the cap.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cards/CardPayInfo.h"
#include "cards/CardPoints.h"
#include "core/SystemSetup.h"

#include <QtTest>

namespace {

// Checks cards::CalcuJifen, which turns a bill into points, on bills built from a few strings per
// case. PointsBill prepares the database and the card rows, its helpers add settings and rates,
// and inputs() gives a plain cash bill that each test then alters. Points come either from the
// total in whole steps or from the bill's lines, are multiplied by the card's multiple, and may
// then be shifted by payment method rates and capped. The card rows in cards::PayCards() are
// shared by the whole process, so they are cleared before and after each case.
Money m(const QString& text) { return Money::parse(text); }

// The priced venue with card methods "11" 贵宾卡付款 and "14" 贵宾卡划卡项目
// (no method is named 贵宾卡赠送金额), card 8001 of type G in row 1.
struct PointsBill {
    // t must stay declared before v, because v is constructed from t.share().
    TestDb t;
    PricedVenue v;

    explicit PointsBill(const QString& engine) : t(engine), v(t.share())
    {
        cards::ClearPayCards();
        db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled) VALUES ('11', '贵宾卡付款', 1)");
        db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled) VALUES ('14', '贵宾卡划卡项目', 1)");
        card(1, "8001", "G", "1");
    }
    db::Database& db() { return t.db(); }

    // Overwrites the row if it is already filled, which the tests use to change the multiple of
    // card 8001 in row 1.
    void card(int row, const QString& no, const QString& type, const QString& multiple)
    {
        cards::PayCards()[row].CardNo = no;
        cards::PayCards()[row].CardType = type;
        cards::PayCards()[row].JiFen_Multiple = m(multiple);
    }
    void setting(const QString& main, const QString& sub, const QString& value) { SaveSystemSetup(db(), main, sub, value); }
    void rate(const QString& type, const QString& code, const QString& rate)
    {
        // A null type is replaced by an empty string that is not null, so a rate written without a
        // type, such as ",01,2", is not bound as a null QString.
        db().exec("INSERT INTO CardTypes_JFPaymentRate (CardType, PayMentCode, JFRate) VALUES (?, ?, ?)",
                  {type.isNull() ? QString("") : type, code, m(rate).toDb()});
    }
    // The whole total counts as received by a single method, cash; card, gift, item and change
    // amounts keep their defaults until a test sets them.
    cards::JifenInputs inputs(const QString& recvTotal) const
    {
        cards::JifenInputs in;
        in.recvTotal = m(recvTotal);
        in.userCode = TestVenue::CashierCode;
        in.computerName = PricedVenue::Workstation;
        in.payMentCode = TestVenue::Cash;
        in.received = m(recvTotal);
        return in;
    }
};

} // namespace

class TestCardPoints : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every data row, also when a check has failed, so no card reaches
    // the next case.
    void cleanup() { cards::ClearPayCards(); }
    void byTotal_data();
    void byTotal();
    void byItem_data() { ENGINE_DATA(); }
    void byItem();
    void methodRates_data();
    void methodRates();
};

void TestCardPoints::byTotal_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cards");    // "multiple of row 1[,multiple of row 2]"; "r2" a shared card of multiple 2
    QTest::addColumn<QString>("mode");     // 使用多张贵宾卡时获取积分的模式
    QTest::addColumn<QString>("step");     // "step amount,step points"
    QTest::addColumn<QString>("limit");    // 积分计算的最大值
    QTest::addColumn<QString>("recv");     // the bill's total received
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("logged");      // a configuration error in Error_Log

    struct Case {
        const char* name;
        QString cards, mode, step, limit, recv, expected;
        bool logged;
    };
    // Points are whole steps times points per step times the multiple: 95 at "10,1" makes 9 steps,
    // and a multiple of 2 gives 18. Total and step amount are first made whole, halves going to
    // the even number: 96.5 becomes 96, 2.5 becomes 2. A fraction in the points is dropped, so 15
    // steps at 0.5 give 7.5 and earn 7. Steps of 0.4 and 0.5 both become 0, which earns nothing
    // and is logged; a step set to 0 outright earns nothing without a log entry.
    const QList<Case> cases{
        {"shared card's multiple", "r2", "1", "10,1", "0", "95", "18", false},
        {"total made whole: 94.5 down", "1", "1", "10,1", "0", "94.5", "9", false},
        {"total made whole: 95.5 up, still 9 steps", "1", "1", "10,1", "0", "95.5", "9", false},
        {"total made whole: halves to even", "1", "1", "1,1", "0", "96.5", "96", false},
        {"step amount made whole, halves to even", "1", "1", "2.5,1", "0", "10", "5", false},
        {"points per step with a fraction", "1", "1", "1,0.5", "0", "15", "7", false},
        {"card earning nothing", "0", "1", "1,1", "0", "100", "0", false},
        {"first card's multiple", "1,3", "1", "10,1", "0", "100", "10", false},
        {"last card's multiple", "1,3", "99", "10,1", "0", "100", "30", false},
        {"nothing received", "1", "1", "1,1", "0", "0", "0", false},
        {"step amount 0", "1", "1", "0,1", "5", "100", "0", false},
        {"step amount below one", "1", "1", "0.4,1", "0", "100", "0", true},
        {"step amount of a half", "1", "1", "0.5,1", "0", "100", "0", true},
        {"cap", "1", "1", "1,1", "100", "150", "100", false},
        {"no cap", "1", "1", "1,1", "0", "150", "150", false},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            TestDb::newRow(e, c.name) << c.cards << c.mode << c.step << c.limit << c.recv << c.expected << c.logged;
}

void TestCardPoints::byTotal()
{
    QFETCH(QString, engine);
    QFETCH(QString, cards);
    QFETCH(QString, mode);
    QFETCH(QString, step);
    QFETCH(QString, limit);
    QFETCH(QString, recv);
    QFETCH(QString, expected);
    QFETCH(bool, logged);

    PointsBill b(engine);
    b.setting("收银", "使用多张贵宾卡时获取积分的模式", mode);
    // "10,1" gives a step amount of 10 here and 1 point per step in the next line.
    b.setting("贵宾卡", "积分计算单位金额", step.section(u',', 0, 0));
    b.setting("贵宾卡", "积分计算单位积分", step.section(u',', 1));
    b.setting("贵宾卡", "积分计算的最大值", limit);
    cards::JifenInputs in = b.inputs(recv);
    if (cards.startsWith(u'r')) {
        // Removes card 8001, which PointsBill put in row 1, so that "r2" leaves the shared card's
        // multiple of 2 as the only one.
        cards::ClearPayCards();
        in.Remote_JiFen_Multiple = cards.mid(1);
    } else {
        const QStringList multiples = cards.split(u',');
        // Row 1 is overwritten and further rows are added: "1,3" gives 8001 multiple 1 and 8002
        // multiple 3. On 100 at "10,1", mode 1 takes the first card for 10 points and mode 99 the
        // last for 30.
        for (int i = 0; i < multiples.size(); ++i) b.card(i + 1, QString("800%1").arg(i + 1), "G", multiples[i]);
    }
    QCOMPARE(cards::CalcuJifen(b.db(), in).toString(), expected);
    // The logged text is recognised by the setting's name; only the presence of an entry matters,
    // not how many there are.
    const int logs = int(b.db().scalar("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE '%积分计算单位金额%'").toLongLong());
    QCOMPARE(logs > 0, logged);
}

void TestCardPoints::byItem()
{
    QFETCH(QString, engine);
    PointsBill b(engine);
    b.setting("贵宾卡", "积分计算方式", "按项目");
    b.db().exec("UPDATE Prices SET JiFen = 3 WHERE PriceID = ?", {TestVenue::Massage});
    b.db().exec("UPDATE Prices SET JiFen = 0 WHERE PriceID = ?", {TestVenue::Goods});
    // The bill's lines carry item names, not price IDs, so the names are read from the same rows
    // whose points were just set.
    const QString massage = b.db().scalar("SELECT PriceName FROM Prices WHERE PriceID = ?", {TestVenue::Massage}).toString();
    const QString goods = b.db().scalar("SELECT PriceName FROM Prices WHERE PriceID = ?", {TestVenue::Goods}).toString();
    // A line paid with a card item earns nothing, whichever workstation applied it.
    b.db().exec("INSERT INTO Card_Item_RecvTemp (CardNo, OrderID, Use_PriceID, Use_Money, Use_ItemNum, UserCode, Computer_Name)"
                " VALUES ('8001', 3, ?, 98, 1, ?, 'SY-02')",
                {TestVenue::Massage, TestVenue::CashierCode});

    // With a total of 0 the points can come from the lines alone.
    cards::JifenInputs in = b.inputs("0");
    in.lines = {{1, massage, m("1.5")}, {2, goods, m("4")}, {3, massage, m("1")}, {4, massage, m("0")}, {5, "无此项目", m("2")}};
    QCOMPARE(cards::CalcuJifen(b.db(), in), m("4"));

    b.card(1, "8001", "G", "2");
    // 4.5 x 2 = 9: the multiple is applied before the points are made whole, otherwise this would
    // be 8.
    QCOMPARE(cards::CalcuJifen(b.db(), in), m("9"));
}

// Points by total (one per unit, multiple 1) on a bill of 100, paid as the
// case says; the rates belong to card type G unless the case is a shared card.
void TestCardPoints::methodRates_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("rates"); // "type,code,rate"
    QTest::addColumn<QString>("paid");      // "card:60 gift:10 items:20 single:40 split"
    QTest::addColumn<QString>("expected");

    struct Case {
        const char* name;
        QStringList rates;
        QString paid, expected;
    };
    // Each result is the 100 points of the bill plus, per method with a rate, amount x (rate - 1).
    // Card money of 60 at rate 2 gives 100 + 60 = 160; 80 kept of 100 received at rate 2 gives
    // 180; 20 in card items at rate 0 gives 80. Rate -1 would end at -100 and is held at 0. The
    // "G,,5" rates would add 200 for an amount of 50 if a method without a code were looked up.
    const QList<Case> cases{
        {"no rates for the type", {"S,11,2"}, "card:60 single:40", "100"},
        {"card money at double points", {"G,11,2"}, "card:60 single:40", "160"},
        {"single method at no points", {"G,01,0"}, "single:100", "0"},
        {"never below 0", {"G,01,-1"}, "single:100", "0"},
        {"change is not paid", {"G,01,2"}, "single:80 change:20", "180"},
        {"card items", {"G,14,0", "G,11,1"}, "items:20 card:30 single:50", "80"},
        {"a method not on file is skipped", {"G,,5"}, "gift:50 single:50", "100"},
        {"no method chosen is skipped", {"G,,5", "G,11,2"}, "card:50 nocode", "150"},
        {"split over methods", {"G,01,2"}, "split", "130"},
        {"cap after the rates", {"G,11,2"}, "card:60 single:40 cap:150", "150"},
        {"a shared card: rates of no type", {",01,2", "G,01,0"}, "shared single:100", "200"},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases) TestDb::newRow(e, c.name) << c.rates << c.paid << c.expected;
}

void TestCardPoints::methodRates()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, rates);
    QFETCH(QString, paid);
    QFETCH(QString, expected);

    PointsBill b(engine);
    for (const QString& r : rates) {
        const QStringList f = r.split(u',');
        b.rate(f[0], f[1], f[2]);
    }
    cards::JifenInputs in = b.inputs("100");
    // inputs() counted the full 100 as received; the total stays 100, but what was paid by which
    // method comes from the case's words alone.
    in.received = Money();
    for (const QString& part : paid.split(u' ')) {
        const QString kind = part.section(u':', 0, 0);
        const Money amount = m(part.section(u':', 1));
        if (kind == "card") in.cardPay = amount;
        if (kind == "gift") in.giftPay = amount;
        if (kind == "items") in.cardItems = amount;
        if (kind == "single") in.received = amount;
        // Received money includes the change handed back, so "single:80 change:20" means 100
        // received and 20 returned. The word must follow "single", which assigns the amount and
        // would wipe out the addition.
        if (kind == "change") in.change = amount, in.received += amount;
        if (kind == "nocode") in.payMentCode.clear();
        if (kind == "cap") b.setting("贵宾卡", "积分计算的最大值", amount.toString());
        if (kind == "shared") {
            // With no card row there is no card type either, so the rates stored without a type
            // apply and the G rate of 0 does not.
            cards::ClearPayCards();
            in.Remote_JiFen_Multiple = "1";
        }
        if (kind == "split") {
            in.splitPayment = true;
            const QString insert = "INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money,"
                                   " UserCode, Computer_Name) VALUES (?, 1, ?, ?, ?, ?)";
            // The first tuple fixes the element type for the plain braces after it. Only SY-01's
            // rows belong to this bill: 30 at rate 2 and 70 without a rate give 130, while
            // counting SY-02's 500 as well would give 630.
            for (const auto& [code, money, pc] : {std::tuple{"01", "30", "SY-01"}, {"02", "70", "SY-01"}, {"01", "500", "SY-02"}})
                b.db().exec(insert, {code, m(money).toDb(), m(money).toDb(), TestVenue::CashierCode, pc});
        }
    }
    QCOMPARE(cards::CalcuJifen(b.db(), in).toString(), expected);
}

// No widgets are used here, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestCardPoints)
#include "tst_cardpoints.moc"
