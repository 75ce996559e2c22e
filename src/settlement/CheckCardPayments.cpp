/*
 * Compares the bill's card payment with its division between the cards, then looks up the payment
 * method code for each special kind of payment whose amount is above zero. The codes and cardSplit
 * are reset first, so a kind the bill does not use keeps its reset code. The first refusal ends
 * the check and leaves in `out` the codes found up to then.
 */
#include "settlement/CheckCardPayments.h"

#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "settlement/CheckSupport.h"

namespace settlement {

namespace {

// Finds the method of a fixed name into `code`; shows `missing` when none.
bool fixedMethod(db::Database& db, const SettleRequest& request, const QString& name, QString& code,
                 const QString& missing)
{
    // An empty code is the sign that no method has this name, and the caller's field then stays
    // empty too.
    code = PayMentCodeByName(db, name);
    if (code.isEmpty()) {
        CheckMessage(request, missing);
        return false;
    }
    return true;
}

// Price kind 0 passes without reading the setting; for other kinds the setting must read exactly
// 是, which is also handed over as its default.
bool allowedAtPrice(db::Database& db, const SettleRequest& request, const QString& setting, const QString& refused)
{
    if (request.priceKind == 0) return true;
    if (GetSystemSetup(db, QStringLiteral("收银"), setting, QStringLiteral("是")) == QStringLiteral("是")) return true;
    CheckMessage(request, refused);
    return false;
}

} // namespace

bool CheckCardPayments(db::Database& db, const SettleRequest& request, SettleChecked& out)
{
    const Money zero;
    out.codes = {};
    out.cardSplit = false;

    // This must come first: the steps below act only on amounts above zero and would pass over a
    // negative one.
    if (request.cardMoney < zero || request.cardGiftMoney < zero || request.cardTip < zero) {
        CheckMessage(request, QStringLiteral("贵宾卡支付不能小于零"));
        return false;
    }

    if (request.cardMoney > zero || request.cardGiftMoney > zero || request.cardTip > zero) {
        Money useMoney, useGiftMoney;
        for (const CardPay& card : request.cards) {
            // A row without a card number is left out of both sums, even if it carries amounts.
            if (card.cardNo.isEmpty()) continue;
            useMoney += card.useMoney;
            useGiftMoney += card.useGiftMoney;
        }
        // With no amount on any card there is no division to compare, and cardSplit stays false.
        if (useMoney > zero || useGiftMoney > zero) {
            // The tip is taken from the cards together with the card money: 80 plus a tip of 20
            // needs 100 across the cards, say 60 and 40. Gift money is compared on its own.
            if (request.cardMoney + request.cardTip != useMoney) {
                CheckMessage(request, QStringLiteral("当前使用了贵宾卡支付分配，但分配的卡付金额与当前帐单支付的不相同！"));
                return false;
            }
            if (request.cardGiftMoney != useGiftMoney) {
                CheckMessage(request, QStringLiteral("当前使用了贵宾卡支付分配，但分配的贵宾卡赠送金额与当前帐单支付的不相同！"));
                return false;
            }
            out.cardSplit = true;
        }
    }

    FixedPayCodes& c = out.codes;
    // A tip alone is enough to need the card method.
    if (request.cardMoney > zero || request.cardTip > zero) {
        if (!fixedMethod(db, request, QStringLiteral("贵宾卡付款"), c.card,
                         QStringLiteral("用卡金额付款时，必须在收款方式中增加“贵宾卡付款”才可收款！")))
            return false;
        if (!allowedAtPrice(db, request, QStringLiteral("使用非标准价时是否允许贵宾卡付款"),
                            QStringLiteral("使用非标准价时不允许贵宾卡付款！")))
            return false;
    }
    // Gift money has its own method and its own price setting, so it can be refused where card
    // money is allowed.
    if (request.cardGiftMoney > zero) {
        if (!fixedMethod(db, request, QStringLiteral("贵宾卡赠送金额"), c.cardGift,
                         QStringLiteral("用赠送金额付款时，必须在收款方式中增加“贵宾卡赠送金额”才可收款！")))
            return false;
        if (!allowedAtPrice(db, request, QStringLiteral("使用非标准价时是否允许贵宾卡赠送金额付款"),
                            QStringLiteral("使用非标准价时不允许贵宾卡赠送金额付款！")))
            return false;
    }
    // From here on only the method has to exist; the price kind plays no part.
    if (request.cardItemMoney > zero
        && !fixedMethod(db, request, QStringLiteral("贵宾卡划卡项目"), c.cardItem,
                        QStringLiteral("用划卡项目时，必须在收款方式中增加“贵宾卡划卡项目”才可收款！")))
        return false;
    if (request.cardGiftItemMoney > zero
        && !fixedMethod(db, request, QStringLiteral("贵宾卡赠送项目"), c.cardGiftItem,
                        QStringLiteral("用卡赠送项目时，必须在收款方式中增加“贵宾卡赠送项目”才可收款！")))
        return false;
    if (request.remoteCardMoney > zero
        && !fixedMethod(db, request, QStringLiteral("远程贵宾卡付款"), c.remoteCard,
                        QStringLiteral("用远程贵宾卡付款时，必须在收款方式中增加“远程贵宾卡付款”才可收款！")))
        return false;
    if (request.couponFaceMoney > zero
        && !fixedMethod(db, request, QStringLiteral("优惠券金额"), c.couponFace,
                        QStringLiteral("用优惠券面值金额付款时，必须在收款方式中增加“优惠券金额”才可收款！")))
        return false;
    if (request.couponItemMoney > zero
        && !fixedMethod(db, request, QStringLiteral("优惠券项目"), c.couponItem,
                        QStringLiteral("用优惠券面值金额付款时，必须在收款方式中增加“优惠券项目”才可收款！")))
        return false;
    return true;
}

} // namespace settlement
