#pragma once

#include "cards/CardDetails.h" // TimesLimitText, shown beside each item

#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"

#include <QHash>
#include <QList>
#include <QString>

namespace db { class Database; }
namespace checkout { struct BillFilter; }

// Paying lines of the bill with one card's items (the card items window,
// frmRead_Card_Prices): which items a line may take, the proposal, the
// checks, and the cashier's Card_Item_RecvTemp rows written and deleted.
// No widgets: messages and questions go through the message-box layer,
// titled with the window's caption. A database error reaches the caller.
namespace cards {

inline const QString CardItemsCaption = QStringLiteral("选择赠送项目");

// Whose rows and which card: the cashier, the workstation, the card.
struct ItemPickScope {
    QString userCode;
    QString computerName;
    QString cardNo;
};

// One item held on the card, as the upper grid shows it.
struct CardItemRow {
    qint64 id = 0;
    QString priceType, priceId, priceName;
    bool gift = false;
    Money allNum, itemMoney, remainNum;
    QString accountMoney; // as stored, "" when Null
    QString expireDate;   // "yyyy-mm-dd", "" when none
    QString timesLimit;
};
// The card's items whose PriceID names a price, by kind and PriceID.
QList<CardItemRow> LoadCardItemRows(db::Database& db, const QString& cardNo);

// One bill line the card's items may pay, with its use columns.
struct ItemLine {
    qint64 orderId = 0;
    QString handCode, empCode, houseCode, priceId, priceName;
    Money itemNum;   // 数量
    Money recvMoney; // 金额
    QString cardItemNames; // 本卡使用项目
    Money cardCount;       // 本卡使用数量
    Money cardMoney;       // 本卡使用金额
    Money totalCount;      // 总使用数: the cashier's rows, any card
    Money totalMoney;      // 总使用金额
    Money remainAmount;    // 金额 less every row's Use_Money on the line, whoever wrote it

    Money remainCount() const { return itemNum - totalCount; }
};

// The bill's lines with an amount above 0, by tag, technician and room,
// with their use columns filled.
QList<ItemLine> LoadItemLines(db::Database& db, const checkout::BillFilter& bill, const ItemPickScope& scope);
// Recomputes the use columns of the lines from the rows as they stand.
void RefreshUseColumns(db::Database& db, QList<ItemLine>& lines, const ItemPickScope& scope);

// One item offered for a line (an entry of the drop-down list).
struct PickItem {
    qint64 id = 0; // CardItem_ID
    QString priceId;
    Money available; // its count left less what the cashier's rows of the card already take
    Money itemMoney;
    Money accountMoney; // 0 when Null
    bool gift = false;
    QString caption; // the price's name, "  (赠送)" after a gift item
};

// The items the line may take: of kind "保健", with a count left, costing at
// least the line's standard price or of the line's own price item, not
// expired by the server's date, not wholly taken by the cashier's rows.
// Empty after telling the cashier why (a line already used up, no item).
QList<PickItem> OfferItems(db::Database& db, const ItemPickScope& scope, const ItemLine& line);

// What selecting an item proposes. Quantity mode: the smaller of the
// available and the remaining count (nothing while the line has no count
// left). Amount mode: the whole count the remaining amount buys, at least 1
// and at most the available count; both boxes "0" when nothing is left to
// pay. An item that costs less than one whole unit is proposed 1.
struct Proposal {
    bool setQuantity = false;
    Money quantity;
    bool zeroAmount = false; // amount mode: the amount box gets "0" too
};
Proposal ProposeQuantity(const ItemLine& line, const PickItem& item, bool amountMode);
// Amount mode: the amount box for a quantity, its value at the item's price
// but never more than the line's remaining amount.
Money AmountFor(const ItemLine& line, const PickItem& item, Money quantity);

// Whether the item's period limit (TimesLimit: day, week or month of the
// business day under way, by the server's clock) allows `quantity` more;
// a refusal is told to the cashier.
bool CheckTimesLimit(db::Database& db, const ItemPickScope& scope, qint64 itemId, Money quantity);

// What the confirmation came to.
enum class UseOutcome {
    Refused,     // a check refused, or the cashier answered No
    AmountReset, // amount mode: the amount box now holds the remaining amount; nothing written
    Unknown,     // the row's commit is not known (told)
    Written,     // the row is written
};
// The confirmation of an entry: the checks in order, the questions, and the
// row written in one transaction. `quantityText` comes back rounded to one
// place, `amountText` as the box should then show it (amount mode). A row
// whose commit is not known is told so (Unknown) and kept (ItemUseRequest);
// the next confirmation on that line is refused while it is not known
// (KeptCommits::mayRun).
UseOutcome ConfirmItemUse(db::Database& db, const ItemPickScope& scope, const ItemLine& line, const PickItem* item,
                          QString& quantityText, bool amountMode, QString& amountText);

// Takes this card's items off the line (every row of the card on it,
// whoever wrote it) after the cashier's Yes; false when the card has no use
// on the line or the cashier answered No.
bool CancelLineUses(db::Database& db, const ItemPickScope& scope, const ItemLine& line);

// A use of the card's items on a line as the message of a commit not known
// names it, and what it is kept under.
inline const QString ItemUseOperation = QStringLiteral("划卡或赠送");
inline const QString ItemUseKind = QStringLiteral("card.items"); // its kept commits' kind
QString ItemUseSubject(const ItemPickScope& scope, qint64 orderId);
// A use as a kept commit names it: the card and the line, the card's item
// and the count.
CommitParticulars ItemUseRequest(const ItemPickScope& scope, qint64 orderId, const QString& priceId, Money quantity);

// The row of one use, written in its own transaction. A commit whose answer
// was lost is looked up by the row (commitoutcome/CommitOutcome.h): found, done; not
// known, CommitOutcomeUnknown.
struct NewItemUse {
    qint64 orderId = 0;
    qint64 cardItemId = 0;
    QString usePriceId;
    bool gift = false;
    Money useMoney;
    Money accountMoney;
    Money useItemNum;
};
void WriteItemUse(db::Database& db, const ItemPickScope& scope, const NewItemUse& use);

} // namespace cards
