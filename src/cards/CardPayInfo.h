#pragma once

#include "platform/money/Money.h"

#include <QString>
#include <array>

// The VIP cards of the bill being settled. Row 0 is the aggregate of the
// bill's cards (their totals, card 1's type, rates and flags, the lines kept
// from the discount); rows 1 to 10 hold the cards in the order read, filled
// from row 1 upward without gaps, no card number twice. A row is free while
// its CardNo is empty. The card dialog fills the rows, the checkout window
// reads row 0, settlement reads every row.
namespace cards {

// Entries of a card's item arrays: its first twelve items of kind "保健".
inline constexpr int CardItemSlots = 12;
inline constexpr int MaxCards = 10;

struct CardPayInfo {
    QString CardNo;    // card number; "多卡" in row 0 when two or more cards
    QString CardType;  // type code (row 0: card 1's)
    QString CardName;  // type name; "多卡" in row 0 when two or more cards
    Money RemainNum;   // money balance (0 when typed in under "NoPay")
    Money GiftMoney;   // gift balance (0 when typed in under "NoPay")
    Money JiFen;       // points
    Money LockMoney;   // pre-authorised amount held on the card, never below 0
    Money UseMoney;    // card money this card pays (row 0: the bill's total)
    Money UseGiftMoney; // gift money this card pays (row 0: the bill's total)
    bool EmpCardBL = false; // staff card; nothing sets it true
    QString NoRebateList;   // row 0: lines kept from the discount, "/OrderID,qty/" entries
    Money BrokeRate = Money::fromInt(1); // discount rate, 1 = full price
    Money JiFen_Multiple;   // points multiple of the type; 0 under "NoJiFen"
    QString SuppCardNo;     // the subsidiary card this master card was presented through
    bool NoBrokeBL = false; // the card's discount is disabled
    Money GiftMoneyPayRate; // share of the bill gift money may pay
    Money ACLimitGiftMoney; // gift money from recent top-ups that may not be spent now
    std::array<qint32, CardItemSlots> CardItemID{};       // Card_Item_Prices.ID, 0 = none
    std::array<QString, CardItemSlots> CardItemPriceID{}; // the items' PriceID
    std::array<QString, CardItemSlots> CardItemFreeBL{};  // "1" gift item, "0" bought
    std::array<Money, CardItemSlots> CardItemReMainNum{}; // count left when the card was read
    Money UseCardPriceMoney; // value of bought card items used on the bill
    Money UseFreePriceMoney; // value of gift card items used on the bill
    bool BrokeDisabled_CardPay = false;     // no discount once card money pays
    bool BrokeDisabled_GiftMoneyPay = false; // no discount once gift money pays
    QString RepCardType; // row 1: the type whose rates stand in for a short balance

    bool isFree() const { return CardNo.isEmpty(); }
};

// The one set of card records of the program (PayCards(0) … PayCards(10)).
using CardPayRecords = std::array<CardPayInfo, MaxCards + 1>;
CardPayRecords& PayCards();

// Empties all eleven rows, row 0 included: texts empty, amounts and item
// identifiers 0, flags false, BrokeRate 1.
void ClearPayCards();

// The first free row of 1..10; 0 when all ten hold a card.
int FirstFreeCardRow();
// The highest row of 1..10 holding a card; 0 when none.
int LastCardRow();
// The row of 1..10 holding `cardNo`; 0 when none.
int CardRowOf(const QString& cardNo);

// The amount to receive handed to the card reading dialog.
Money& CardBillMoney();
// The card row (1..10) whose items the card items window shows.
int& CardRowIndex();

} // namespace cards
