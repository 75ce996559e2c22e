#pragma once

#include "checkout/PayBill.h"
#include "checkout/PayRecords.h"
#include "core/LoginState.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>

namespace db { class Database; }

// The card discount of the bill being settled (the checkout window's
// BrokeYes). Every line's amount received is computed from its amount at the
// price kind, the card items applied to it, the rates of the card type and
// the rounding settings, and then all lines are written in one transaction.
// With no card on the bill (PayCards(0).CardNo empty and no shared card) the
// same call takes earlier discounts off again. A second call with the same
// inputs writes the same amounts.
namespace cards {

struct BrokeInputs {
    // The bill's lines, as the checkout window selects them.
    checkout::BillFilter bill;
    // Option1: the price kind; any kind but StandardPrice is non-standard.
    int priceMode = checkout::StandardPrice;
    // The card boxes: "卡付金额" Text6(1), "赠送付款" Text6(3), "卡付小费" Text6(7).
    Money cardPay;
    Money giftPay;
    Money cardTip;
    // The shared-card discount flag, RemotePay's first field: -1 while a
    // shared card's discount is on the bill.
    int remoteDiscountFlag = RemotePay.RemoteBroke;
    // True only for the shared-card payment window, which passes the local
    // card type standing for the shared card and that type's default rate.
    bool RemoteBL = false;
    QString CardType;
    Money RemoteBroke = Money::fromInt(1);
    // Whose card-item uses (Card_Item_RecvTemp) count: the cashier and the
    // checkout window's workstation.
    QString userCode = CurUserCode;
    QString computerName = PCName;
};

struct BrokeResult {
    // False when the call stopped at once because a shared card's discount
    // is on the bill: nothing was written, the totals need no refresh.
    bool applied = false;
    // Totals of the bill's lines after the call (footers of the bill grid).
    Money SumShouldMoney; // 应收金额
    Money SumRecvMoney;   // 实收金额
    Money SumBrokeMoney;  // the bill's discount: SumShouldMoney - SumRecvMoney
};

// Reads PayCards(0): CardNo, CardType, BrokeRate, RepCardType, NoBrokeBL,
// NoRebateList, BrokeDisabled_CardPay, BrokeDisabled_GiftMoneyPay.
// A database error reaches the caller with no line changed.
BrokeResult BrokeYes(db::Database& db, const BrokeInputs& in);

// The discount's arithmetic, apart from the database: BrokeYes reads the
// settings, the card, its rates and the bill's lines into DiscountTerms and
// writes what DiscountAmounts makes of them.
struct DiscountRate {
    Money rate;
    QString priceList;  // ",item,": the lists are searched as they stand, letter case included
    QString houseTypes; // "" for every room type
    QString handTypes;  // "" for every hand type
};

struct DiscountLine {
    qint64 orderId = 0;
    QString priceId;     // "999" is never touched
    Money itemNum;
    Money should;        // ShouldMoney
    Money recv;          // RecvMoney as stored
    Money periodNum;     // MTNum_1 to MTNum_3
    Money periodMoney;   // MTMoney_1 to MTMoney_3
    bool mayDiscount = false; // the item allows the discount
    QString houseType;   // of its room and its hand tag, where a rate row names the item
    QString handType;
    Money keptNum;       // the quantity kept from the discount (NoRebateList)
    Money kindAmount;    // its amount at the price kind, under the non-standard block
    // The card items applied to the line: units, money, and what they are
    // worth on it (the book amount, else the money).
    Money usedNum;
    Money usedMoney;
    Money itemMoney;
};

struct DiscountTerms {
    bool noCard = false;     // takes earlier discounts off
    bool wholeBill = false;  // the bill's total is rounded, not each line
    bool periodsUndiscounted = false; // time-period parts keep their amount
    bool kindBlocked = false; // a non-standard price kind without the discount
    bool rateOff = false;    // the card's own settings forbid a discount for the boxes' payments
    int roundMode = 0;       // RoundMoney's mode of discounted amounts
    Money defaultRate = Money::fromInt(1);
    QList<DiscountRate> rates; // lowest rate first
    QList<DiscountLine> lines;
};

// The amount received of each line after the discount, in the lines' order.
QList<Money> DiscountAmounts(const DiscountTerms& terms);

// Whether the item allows the card discount (Prices.BrokeEnable not 0).
bool CheckBrokeEnable(db::Database& db, const QString& priceId);

} // namespace cards
