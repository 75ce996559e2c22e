// The card fixture's rows can be read back as the card routines read them.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cards/CardPayInfo.h"

#include <QtTest>

// Checks the fixture and the card records that other card tests build on. One slot writes a type,
// a card and an item on each engine and reads the card joined to its type; the other fills the
// global PayCards records and clears them, leaving no card behind.
class TestCardVenue : public QObject {
    Q_OBJECT
private slots:
    void engines_data() { ENGINE_DATA(); }
    void engines();
    void clearing();
};

void TestCardVenue::engines()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardvenue::addCardType(t.db(), "01", "金卡", "0.8", {{"GiftMoneyPayRate", "0.5"}});
    cardvenue::addCard(t.db(), "8001", "01", "500", "50", {{"PassWord", "abc"}});
    const qint64 item = cardvenue::addCardItem(t.db(), "8001", TestVenue::Massage, true, "3", "98");
    QVERIFY(item > 0);
    // The card is found by its chip number, which the fixture forms as "chip-" and the card
    // number.
    const db::RecordSet rs = t.db().query("SELECT c.RemainNum, c.GiftMoney, t.BrokeRate, t.GiftMoneyPayRate FROM Cards c"
                                          " JOIN CardTypes t ON t.CardType=c.CardType WHERE c.IDCardNo='chip-8001'");
    QCOMPARE(rs.size(), 1);
    QCOMPARE(rs.first().money("GiftMoney"), Money::fromInt(50));
    QCOMPARE(rs.first().money("BrokeRate"), Money::parse("0.8"));
}

void TestCardVenue::clearing()
{
    cards::PayCards()[1].CardNo = "8001";
    cards::PayCards()[1].BrokeRate = Money::parse("0.8");
    // Row 0 holds no card: the search for a free row starts at 1, so two cards give 3.
    cards::PayCards()[0].NoRebateList = "/1,2/";
    cards::PayCards()[2].CardNo = "8002";
    QCOMPARE(cards::FirstFreeCardRow(), 3);
    QCOMPARE(cards::LastCardRow(), 2);
    QCOMPARE(cards::CardRowOf("8002"), 2);
    cards::ClearPayCards();
    QCOMPARE(cards::FirstFreeCardRow(), 1);
    // Clearing puts the rate back to 1, not to zero.
    QCOMPARE(cards::PayCards()[1].BrokeRate, Money::fromInt(1));
    QVERIFY(cards::PayCards()[0].NoRebateList.isEmpty());
}

QTEST_GUILESS_MAIN(TestCardVenue)
#include "tst_cardvenue.moc"
