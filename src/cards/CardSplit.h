#pragma once

#include "platform/money/Money.h"

#include <QList>
#include <QString>

// The split between the cards of one bill: how much of the card payment
// each card pays from its balance and from its gift money.
namespace cards {

struct CardSplitRow {
    QString cardNo;
    Money cardMoney;    // available balance: RemainNum less LockMoney
    Money giftMoney;    // gift balance
    Money useMoney;     // what the card pays from its balance
    Money useGiftMoney; // what the card pays from its gift money
};

// The cards of PayCards 1 to 10 up to the first free row, with their
// present shares.
QList<CardSplitRow> CardSplitRows();

struct CardSplitTotals {
    Money useMoney;
    Money useGiftMoney;
};
CardSplitTotals SplitTotals(const QList<CardSplitRow>& rows);

// Why the split cannot stand, "" when it can: a share below zero or beyond
// its card's balance, or totals other than the checkout window's card
// payment plus card-paid tip (`cardPay` + `cardTip`) and gift payment. A
// total of 0 or less is not compared.
QString CheckCardSplit(const QList<CardSplitRow>& rows, Money cardPay, Money cardTip, Money giftPay);

// Writes the shares into PayCards 1 to 10 (up to the first free row); a card
// without a row pays 0.
void ApplyCardSplit(const QList<CardSplitRow>& rows);

} // namespace cards
