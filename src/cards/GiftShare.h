#pragma once

#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <optional>

namespace db { class Database; }

// How much of the bill the cards pay from their money balances and how much
// from their gift money (the checkout window's "卡付金额" and "赠送付款").
namespace cards {

// One line of the bill as the allowance reads it.
struct GiftShareLine {
    QString priceId;
    Money itemNum;
    Money recvMoney;
};

// The gift money the bill allows under the card type's gift rules
// (CardTypes_Item_GiftPayRate), rounded to a whole amount; nullopt when the
// type has no rules. A line listed by several rules takes the lowest PayRate:
// below 1 a share of the line's amount, 1 or more an amount per unit up to
// the line's amount; an unlisted line takes `typePayRate` of its amount.
// Lines without a positive quantity and amount count nothing.
std::optional<Money> GiftAllowance(db::Database& db, const QString& cardType, const QList<GiftShareLine>& lines,
                                   Money typePayRate);

// One card of the bill (PayCards 1 to 10).
struct GiftShareCard {
    QString cardNo;         // empty: no card in the row
    Money remainNum;        // money balance
    Money spendableGift;    // GiftMoney less the held-back ACLimitGiftMoney
    Money giftMoneyPayRate; // the card type's share of a bill gift money may pay
};

struct GiftShareResult {
    Money cardSum; // paid from the money balances
    Money giftSum; // paid from the gift money
};

// Shares `due` out over the cards in reading order. With gift rules
// (`allowance` set) the gift money of all cards together stays within the
// allowance; without, a card that covers the rest of the bill pays its gift
// part by its type's rate (0: in proportion to its funds).
GiftShareResult ShareOut(Money due, const QList<GiftShareCard>& cards, std::optional<Money> allowance);

// The cards of PayCards 1 to 10, as ShareOut takes them.
QList<GiftShareCard> GiftShareCards();

} // namespace cards
