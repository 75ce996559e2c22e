// A bill paid with two VIP cards, a gift balance and a counted card item,
// from the card button of the checkout window to the settled bill: the
// cards' balances and points, the item's count and the ledger rows are exact.
#include "CardPayFixture.h"
#include "PayWindowDriver.h"
#include "ScriptedBoxes.h"
#include "cards/windows/frmPay_CardPay_Custom.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "settlement/windows/SettleCommand.h"

#include <QStandardItemModel>
#include <QTest>

namespace {

const QStringList Traced{"Bills", "Bills_Currency", "Orders", "Cards", "Card_UseList", "Card_Item_Prices",
                         "Card_Item_UseList", "Card_Item_RecvTemp", "OrderTemp"};

} // namespace

class TestCardSettle : public QObject {
    Q_OBJECT
private slots:
    void twoCardsGiftAndItem_data();
    void twoCardsGiftAndItem();
};

void TestCardSettle::twoCardsGiftAndItem_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("split");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QStringList>("ledger");
    for (const QString& e : TestDb::engines()) {
        // Undivided, the first card pays what it has and the second the rest.
        TestDb::newRow(e, "shared by the settlement")
            << false << QStringList{"8001|0|0|1|196", "8002|492|0|1|0"}
            << QStringList{"8001|50|40|98|0|0|0|196|101", "8002|8|0|0|0|492|0|0|101"};
        // The cashier moved most of the card money onto the second card.
        TestDb::newRow(e, "split by the cashier")
            << true << QStringList{"8001|42|0|1|196", "8002|450|0|1|0"}
            << QStringList{"8001|8|40|98|0|42|0|196|101", "8002|50|0|0|0|450|0|0|101"};
    }
}

void TestCardSettle::twoCardsGiftAndItem()
{
    QFETCH(QString, engine);
    QFETCH(bool, split);
    QFETCH(QStringList, cards);
    QFETCH(QStringList, ledger);
    CardPayVenue v(engine, Traced);
    settlement::RegisterSettleCommand();
    for (const auto& [code, name] : {std::pair{"11", "贵宾卡付款"}, {"12", "贵宾卡赠送金额"}, {"13", "贵宾卡划卡项目"}})
        v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate, Use_Disabled) VALUES (?, ?, 1, 1)",
                    {QString::fromUtf8(code), QString::fromUtf8(name)});
    SaveSystemSetup(QStringLiteral("printsys"), QStringLiteral("print"), QStringLiteral("2"));

    // A foot massage (98) paid by the first card's counted item, a ticket
    // (68) and three drinks (30).
    const qint64 massage = v.line(TestVenue::Massage, "1", "98");
    v.line(TestVenue::Ticket, "1", "68");
    v.line(TestVenue::Goods, "3", "30");
    // One point for each unit of the bill's total, on the first card.
    cardvenue::addCardType(v.db(), "01", "金卡", "1",
                           {{"GiftMoneyPayRate", m("0.5").toDb()}, {"JiFen_Multiple", m("1").toDb()}});
    cardvenue::addCard(v.db(), "8001", "01", "50", "40");
    cardvenue::addCard(v.db(), "8002", "01", "500", "0");
    const qint64 item = cardvenue::addCardItem(v.db(), "8001", TestVenue::Massage, false, "3", "98");

    ScriptedBoxes boxes;
    frmPay w;
    open(w);
    // In the dialog the cashier applies the first card's item to the massage.
    v.reader.inDialog = [&] {
        v.db().exec("INSERT INTO Card_Item_RecvTemp (CardNo, OrderID, Use_PriceID, FreeBL, Use_Money, Use_ItemNum,"
                    " CardItem_ID, UserCode, Computer_Name) VALUES ('8001', ?, ?, 0, 98, 1, ?, ?, ?)",
                    {massage, TestVenue::Massage, item, CurUserCode, w.ComputerName});
        cards::PayCards()[1].UseCardPriceMoney = m("98");
    };
    v.reader.queue({"8001", "8002"});
    w.Command1_Click();
    // 98 left after the item: the first card pays its 50 and its 40 of
    // gift, the second card the last 8.
    QCOMPARE(cardBoxes(w), QStringLiteral("多卡|58|550|40|40|98|0|0"));
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("0"));

    if (split) {
        frmPay_CardPay_Custom d(m("58"), m("0"), m("40"), &w);
        d.model->item(0, frmPay_CardPay_Custom::ColUseMoney)->setText("8");
        d.model->item(0, frmPay_CardPay_Custom::ColUseGiftMoney)->setText("40");
        d.model->item(1, frmPay_CardPay_Custom::ColUseMoney)->setText("50");
        d.Command1_Click(0);
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    boxes.answer(box::vbYes);
    w.Toolbar2_ButtonClick(6);
    VERIFY_BOXES(boxes);
    QVERIFY(w.BillPaid);

    const QVariantList bill{v.db().scalar("SELECT BillID FROM Bills")};
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money FROM Bills_Currency WHERE BillID=? AND Cy_Money<>0 ORDER BY PayMentCode",
                    bill),
             (QStringList{"11|58", "12|40", "13|98"}));
    QCOMPARE(v.rows("SELECT CardNo, RemainNum, GiftMoney, UseTimes, JiFen FROM Cards ORDER BY CardNo"), cards);
    QCOMPARE(v.rows("SELECT CardNo, Use_CardMoney, Use_GiftMoney, Use_CardPriceMoney, Use_FreePriceMoney, Cu_CardMoney,"
                    " Cu_GiftMoney, Gain_JiFen, RecvUser FROM Card_UseList WHERE BillID=? ORDER BY CardNo",
                    bill),
             ledger);
    QCOMPARE(v.rows("SELECT RemainNum FROM Card_Item_Prices"), QStringList{"2"});
    QCOMPARE(v.rows("SELECT CardNo, PriceID, FreeBL, UseNum, RemainNum, Last_RemainNum, UseMoney, CardItem_ID"
                    " FROM Card_Item_UseList WHERE BillID=?",
                    bill),
             QStringList{QStringLiteral("8001|101|0|1|2|3|98|%1").arg(item)});
    QCOMPARE(v.rows("SELECT PriceId, Card_PriceMode FROM Orders WHERE BillID=? ORDER BY PriceId", bill),
             (QStringList{"001|null", "101|划卡", "301|null"}));
}

QTEST_MAIN(TestCardSettle)
#include "tst_cardsettle.moc"
