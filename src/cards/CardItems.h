#pragma once

#include "platform/money/Money.h"

#include <QList>
#include <QSet>
#include <QString>

namespace db { class Database; }

// Card items applied to the bill being settled: the cashier's rows of
// Card_Item_RecvTemp, one per use of a card's item on a bill line, keyed by
// the cashier's user code and the computer name. The card items window
// writes and deletes them; the card dialog, the discount, the points and
// the checkout window read or clear them; settlement takes each use off its
// own item (CardItem_ID). A database error reaches the caller.
namespace cards {

// One row of Card_Item_RecvTemp; Null amounts read as 0.
struct CardItemUse {
    QString cardNo;
    qint64 orderId = 0;    // the bill line (OrderTemp.OrderID)
    qint64 cardItemId = 0; // the item on the card (Card_Item_Prices.ID)
    QString usePriceId;    // the item's PriceID
    bool gift = false;     // FreeBL not 0: a gift item (赠送), else counted (划卡)
    Money useMoney;        // the part of the line's amount the item pays
    Money accountMoney;    // book amount of the use
    Money useItemNum;      // the count used

    // What the use is worth to the card: its book amount when above 0,
    // otherwise the part of the line it pays.
    Money value() const { return accountMoney > Money() ? accountMoney : useMoney; }
};

// The cashier's rows on this workstation, in the order written.
QList<CardItemUse> CashierItemUses(db::Database& db, const QString& userCode, const QString& computerName);

// The values of one card's uses among the cashier's rows, split by kind.
struct CardItemValues {
    Money cardPriceMoney; // counted items (FreeBL 0 or Null): UseCardPriceMoney
    Money freePriceMoney; // gift items: UseFreePriceMoney
};
CardItemValues CardItemUseValues(db::Database& db, const QString& userCode, const QString& computerName,
                                 const QString& cardNo);
// Writes them into PayCards()[row] (1..10) for the card that row holds;
// both 0 when the row is free.
void LoadCardItemValues(db::Database& db, int row, const QString& userCode, const QString& computerName);

// The bill lines on which the cashier has a card item use, on any
// workstation (the points by item leave those lines out).
QSet<qint64> OrdersWithItemUses(db::Database& db, const QString& userCode);

// Deletes the cashier's rows on this workstation (clearing the card payment).
void ClearCashierItemUses(db::Database& db, const QString& userCode, const QString& computerName);

} // namespace cards
