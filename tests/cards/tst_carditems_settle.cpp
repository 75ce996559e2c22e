// Card items chosen at checkout reach the settlement: every use is taken off
// the item it was chosen from, however many items the card holds and even
// where two items are of the same price item.
#include "../settlement/SettleFixture.h"
#include "CardVenue.h"
#include "ScriptedBoxes.h"
#include "cards/CardItemPick.h"
#include "cards/CardItems.h"
#include "cards/CardPayInfo.h"
#include "checkout/PayBill.h"

#include <QtTest>

using namespace cards;

class TestCardItemsSettle : public QObject {
    Q_OBJECT
private slots:
    void thirteenItems_data() { ENGINE_DATA(); }
    void thirteenItems();
};

// A card with thirteen massage items, the last a gift; thirteen massage
// lines each paid with one of them through the items logic; the card record
// carries the first twelve items only, as the card load fills it.
void TestCardItemsSettle::thirteenItems()
{
    QFETCH(QString, engine);
    SettleVenue v(engine, {});
    db::Database& db = v.db();
    for (const auto& [code, name] : {std::pair{"13", "贵宾卡划卡项目"}, std::pair{"14", "贵宾卡赠送项目"}})
        db.exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES (?, ?, 1)", {code, name});
    cardvenue::addCardType(db, "01", "金卡");
    cardvenue::addCard(db, "8001", "01", "0");
    QList<qint64> items;
    for (int i = 0; i < 13; ++i)
        items << cardvenue::addCardItem(db, "8001", TestVenue::Massage, i == 12, "2", "98",
                                        {{"AccountMoney", Money::fromInt(60 + i).toDb()}});

    ItemPickScope scope{TestVenue::CashierCode, PricedVenue::Workstation, "8001"};
    checkout::BillFilter bill;
    for (int i = 0; i < 13; ++i) bill.orderIds << v.working("A01", TestVenue::Massage, "1", "98", 1, {}, {});
    ScriptedBoxes boxes;
    const QList<ItemLine> lines = LoadItemLines(db, bill, scope);
    QCOMPARE(lines.size(), 13);
    for (int i = 0; i < 13; ++i) {
        const QList<PickItem> offer = OfferItems(db, scope, lines.at(i));
        QCOMPARE(offer.size(), 13); // every item qualifies, the thirteenth too
        const auto it = std::find_if(offer.begin(), offer.end(), [&](const PickItem& p) { return p.id == items.at(i); });
        QVERIFY(it != offer.end());
        QString quantity = QStringLiteral("1"), amount;
        boxes.answer(box::vbYes);
        QCOMPARE(ConfirmItemUse(db, scope, lines.at(i), &*it, quantity, false, amount), UseOutcome::Written);
    }
    VERIFY_BOXES(boxes);

    ClearPayCards();
    CardPayInfo& card = PayCards()[1];
    card.CardNo = "8001";
    for (int i = 0; i < CardItemSlots; ++i) {
        card.CardItemID[i] = qint32(items.at(i));
        card.CardItemPriceID[i] = TestVenue::Massage;
        card.CardItemFreeBL[i] = QStringLiteral("0");
        card.CardItemReMainNum[i] = Money::fromInt(2);
    }
    LoadCardItemValues(db, 1, scope.userCode, scope.computerName);
    // The book amounts 60..71 of the counted items, 72 of the gift one.
    QCOMPARE(card.UseCardPriceMoney, Money::fromInt(786));
    QCOMPARE(card.UseFreePriceMoney, Money::fromInt(72));

    settlement::SettleRequest r = v.request();
    r.cardNo = card.CardNo;
    r.cardItemMoney = card.UseCardPriceMoney;
    r.cardGiftItemMoney = card.UseFreePriceMoney;
    settlement::CardPay pay;
    pay.cardNo = card.CardNo;
    pay.cardPriceMoney = card.UseCardPriceMoney;
    pay.freePriceMoney = card.UseFreePriceMoney;
    for (int i = 0; i < CardItemSlots; ++i)
        pay.items << settlement::CardItemSlot{card.CardItemID[i], card.CardItemPriceID[i], false, card.CardItemReMainNum[i]};
    r.cards = {pay};
    r.received = r.recvMoney - r.cardItemMoney - r.cardGiftItemMoney;

    const settlement::SettleResult res = settlement::SettleBill(db, r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    QStringList remain, used;
    for (int i = 0; i < 13; ++i) {
        remain << QStringLiteral("%1|1").arg(items.at(i));
        used << QStringLiteral("%1|1|1|2|%2|%3").arg(items.at(i)).arg(i == 12 ? 1 : 0).arg(60 + i);
    }
    QCOMPARE(v.rows("SELECT ID, RemainNum FROM Card_Item_Prices ORDER BY ID"), remain);
    QCOMPARE(v.rows("SELECT CardItem_ID, UseNum, RemainNum, Last_RemainNum, FreeBL, UseMoney FROM Card_Item_UseList"
                    " WHERE BillID = ? ORDER BY CardItem_ID",
                    {res.billId}),
             used);
    QCOMPARE(v.rows("SELECT Card_PriceMode, COUNT(*) FROM Orders WHERE BillID = ? GROUP BY Card_PriceMode"
                    " ORDER BY Card_PriceMode",
                    {res.billId}),
             (QStringList{"划卡|12", "赠送|1"}));
    ClearPayCards();
}

QTEST_GUILESS_MAIN(TestCardItemsSettle)
#include "tst_carditems_settle.moc"
