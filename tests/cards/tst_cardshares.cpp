// How the card payment is shared out: between money and gift balances (the
// gift share, with the card type's gift rules), and between the cards of
// the bill (the cashier's split).
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cards/CardPayInfo.h"
#include "cards/CardSplit.h"
#include "cards/GiftShare.h"

#include <QtTest>

using cards::CardSplitRow;
using cards::GiftShareCard;

namespace {

Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

// "remain/gift/rate" per card, ";" between cards.
QList<GiftShareCard> cardsOf(const QString& list)
{
    QList<GiftShareCard> out;
    int n = 0;
    for (const QString& c : list.split(u';', Qt::SkipEmptyParts)) {
        const QStringList f = c.split(u'/');
        out << GiftShareCard{QStringLiteral("C%1").arg(++n), Money::parse(f.at(0)), Money::parse(f.at(1)),
                             Money::parse(f.value(2))};
    }
    return out;
}

// "no/available/gift/use/useGift" per card, ";" between cards.
QList<CardSplitRow> rowsOf(const QString& list)
{
    QList<CardSplitRow> out;
    for (const QString& c : list.split(u';', Qt::SkipEmptyParts)) {
        const QStringList f = c.split(u'/');
        out << CardSplitRow{f.at(0), Money::parse(f.at(1)), Money::parse(f.at(2)), Money::parse(f.at(3)),
                            Money::parse(f.at(4))};
    }
    return out;
}

} // namespace

class TestCardShares : public QObject {
    Q_OBJECT
private slots:
    void shareOut_data();
    void shareOut();
    void giftAllowance_data() { ENGINE_DATA(); }
    void giftAllowance();
    void splitChecked_data();
    void splitChecked();
    void splitWritten();
};

void TestCardShares::shareOut_data()
{
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("cards");
    QTest::addColumn<QString>("allowance"); // "" = the type has no gift rules
    QTest::addColumn<QString>("cardSum");
    QTest::addColumn<QString>("giftSum");
    QTest::newRow("type's rate 0.3 of the bill") << "100" << "500/50/0.3" << "" << "70" << "30";
    QTest::newRow("rate, less spendable gift") << "100" << "500/10/0.3" << "" << "90" << "10";
    QTest::newRow("rate 0: gift's part of the funds") << "100" << "300/100/0" << "" << "75" << "25";
    QTest::newRow("rate share rounded half up") << "25" << "500/50/0.3" << "" << "17" << "8";
    QTest::newRow("rate above 1 taken as 1") << "100" << "500/200/1.5" << "" << "0" << "100";
    QTest::newRow("negative rate: gift only after the balance") << "100" << "60/100/-1" << "" << "60" << "40";
    QTest::newRow("no money balance: gift first") << "100" << "0/150/0.3" << "" << "0" << "100";
    QTest::newRow("first card pays all it has") << "100" << "50/20/0.3;500/0/0" << "" << "80" << "20";
    QTest::newRow("cards short of the bill") << "100" << "30/10/0;20/5/0" << "" << "50" << "15";
    QTest::newRow("an overdrawn card pays nothing") << "100" << "-40/0/0;500/0/0" << "" << "100" << "0";
    QTest::newRow("gift rules cap all cards' gift") << "100" << "10/25/0;500/25/0" << "30" << "70" << "30";
    QTest::newRow("gift rules: gift within the allowance first") << "100" << "500/80/0.9" << "20" << "80" << "20";
    QTest::newRow("nothing due") << "0" << "500/50/0.3" << "" << "0" << "0";
}

// The cards pay in reading order; the one that covers the rest of the bill
// pays its gift part by the type's rate (or the gift rules' allowance) and
// the rest from its balance.
void TestCardShares::shareOut()
{
    QFETCH(QString, due);
    QFETCH(QString, cards);
    QFETCH(QString, allowance);
    QFETCH(QString, cardSum);
    QFETCH(QString, giftSum);
    const std::optional<Money> a = allowance.isEmpty() ? std::nullopt : std::optional<Money>(Money::parse(allowance));
    const cards::GiftShareResult r = cards::ShareOut(Money::parse(due), cardsOf(cards), a);
    QCOMPARE(r.cardSum.toString(), cardSum);
    QCOMPARE(r.giftSum.toString(), giftSum);
}

// Each line's gift allowance by the lowest rate listing its item: a share
// below 1, an amount per unit from 1 (up to the line's amount), the type's
// rate for unlisted items; the sum rounded to a whole amount.
void TestCardShares::giftAllowance()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardvenue::addCardType(t.db(), "01", "金卡");
    cardvenue::addCardType(t.db(), "02", "银卡");
    for (const auto& [list, rate] : {std::pair{",301,", "0.5"}, {",101,", "20"}, {",302,301,", "0.8"}, {",001,", "1"}})
        t.db().exec("INSERT INTO CardTypes_Item_GiftPayRate (CardType, PriceList, PayRate) VALUES ('01', ?, ?)",
                    {QString::fromLatin1(list), m(rate).toDb()});
    const QList<cards::GiftShareLine> lines{
        {"301", m("2"), m("60")},   // 0.5 (below 0.8): 30
        {"101", m("2"), m("196")},  // 20 a unit: 40
        {"101", m("1"), m("15")},   // 20 a unit, at most the line: 15
        {"001", m("2"), m("136")},  // exactly 1 is 1 a unit: 2
        {"102", m("1"), m("88")},   // unlisted, the type's 0.3: 26.4
        {"301", m("1"), m("0")},    // no amount: nothing
        {"301", m("-1"), m("-10")}, // returned: nothing
    };
    QCOMPARE(cards::GiftAllowance(t.db(), "01", lines, m("0.3")), std::optional<Money>(m("113")));
    QCOMPARE(cards::GiftAllowance(t.db(), "01", {{"102", m("1"), m("5")}}, m("0.5")), std::optional<Money>(m("3")));
    QCOMPARE(cards::GiftAllowance(t.db(), "02", lines, m("0.3")), std::nullopt);
}

void TestCardShares::splitChecked_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("boxes"); // 卡付金额/卡付小费/赠送付款
    QTest::addColumn<QString>("refusal");
    QTest::newRow("100 moved from card 1 to card 2") << "A/300/0/100/0;B/300/0/200/0" << "280/20/0" << "";
    QTest::newRow("gift moved too") << "A/300/50/100/30;B/300/50/200/20" << "300/0/50" << "";
    QTest::newRow("all zero: totals not compared") << "A/300/50/0/0;B/300/50/0/0" << "300/0/50" << "";
    QTest::newRow("negative share") << "A/300/0/-1/0;B/300/0/301/0" << "300/0/0" << "卡(A) 的支付金额或积分不能小于零";
    QTest::newRow("negative gift share") << "A/300/9/0/-1" << "0/0/0" << "卡(A) 的支付金额或积分不能小于零";
    QTest::newRow("above the available balance") << "A/300/0/100/0;B/150/0/200/0" << "300/0/0"
                                                 << "卡(B) 的支付金额不能大于可用金额";
    QTest::newRow("lock above balance: nothing payable") << "A/-10/0/0.01/0" << "0.01/0/0"
                                                         << "卡(A) 的支付金额不能大于可用金额";
    QTest::newRow("above the gift balance") << "A/300/10/0/11" << "0/0/11" << "卡(A) 的支付赠送金额不能大于可用赠送金额";
    QTest::newRow("first failing card reported") << "A/300/10/0/11;B/1/0/5/0" << "5/0/11"
                                                 << "卡(A) 的支付赠送金额不能大于可用赠送金额";
    QTest::newRow("total off by the smallest unit") << "A/300/0/100/0;B/300/0/200.0001/0" << "280/20/0"
                                                    << "支付总金额与当前帐单支付的不相同，操作无效！";
    QTest::newRow("gift total differs") << "A/300/50/100/30;B/300/50/200/10" << "300/0/50"
                                        << "支付总赠送金额与当前帐单支付的不相同，操作无效！";
}

void TestCardShares::splitChecked()
{
    QFETCH(QString, rows);
    QFETCH(QString, boxes);
    QFETCH(QString, refusal);
    const QStringList b = boxes.split(u'/');
    QCOMPARE(cards::CheckCardSplit(rowsOf(rows), Money::parse(b.at(0)), Money::parse(b.at(1)), Money::parse(b.at(2))),
             refusal);
}

// The shares go into the card records in reading order; the rows come from
// the records up to the first free one, balances less their locks.
void TestCardShares::splitWritten()
{
    cards::ClearPayCards();
    auto& c = cards::PayCards();
    c[1].CardNo = "A", c[1].RemainNum = m("300"), c[1].LockMoney = m("50"), c[1].UseMoney = m("9");
    c[2].CardNo = "B", c[2].RemainNum = m("100"), c[2].GiftMoney = m("20");
    c[4].CardNo = "stray"; // beyond a free row: not a card of the bill
    QList<CardSplitRow> rows = cards::CardSplitRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].cardMoney, m("250"));
    QCOMPARE(rows[0].useMoney, m("9"));
    QCOMPARE(rows[1].giftMoney, m("20"));
    rows[1].useMoney = m("70");
    rows[1].useGiftMoney = m("20");
    rows.removeFirst(); // a card without a row pays nothing
    cards::ApplyCardSplit(rows);
    QCOMPARE(c[1].UseMoney, Money());
    QCOMPARE(c[2].UseMoney, m("70"));
    QCOMPARE(c[2].UseGiftMoney, m("20"));
    cards::ClearPayCards();
}

QTEST_GUILESS_MAIN(TestCardShares)
#include "tst_cardshares.moc"
