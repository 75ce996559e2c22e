/*
 * Takes each card's share of a bill out of PayCards as rows, checks edited rows against the
 * checkout amounts and writes them back. The rows are copies, so PayCards stays unchanged until
 * ApplyCardSplit runs. ApplyCardSplit checks nothing itself, so CheckCardSplit has to pass first.
 */
#include "cards/CardSplit.h"

#include "cards/CardPayInfo.h"

namespace cards {

QList<CardSplitRow> CardSplitRows()
{
    QList<CardSplitRow> rows;
    for (int i = 1; i <= MaxCards; ++i) {
        const CardPayInfo& c = PayCards()[i];
        // The first free slot ends the walk, so a card behind a gap would not be listed;
        // ApplyCardSplit stops at the same place.
        if (c.isFree()) break;
        rows << CardSplitRow{c.CardNo, c.RemainNum - c.LockMoney, c.GiftMoney, c.UseMoney, c.UseGiftMoney};
    }
    return rows;
}

CardSplitTotals SplitTotals(const QList<CardSplitRow>& rows)
{
    CardSplitTotals t;
    for (const CardSplitRow& r : rows) {
        t.useMoney += r.useMoney;
        t.useGiftMoney += r.useGiftMoney;
    }
    return t;
}

QString CheckCardSplit(const QList<CardSplitRow>& rows, Money cardPay, Money cardTip, Money giftPay)
{
    const Money zero;
    for (const CardSplitRow& r : rows) {
        const QString card = QStringLiteral("卡(") + r.cardNo + QStringLiteral(") ");
        if (r.useMoney < zero || r.useGiftMoney < zero) return card + QStringLiteral("的支付金额或积分不能小于零");
        if (r.useMoney > r.cardMoney) return card + QStringLiteral("的支付金额不能大于可用金额");
        if (r.useGiftMoney > r.giftMoney) return card + QStringLiteral("的支付赠送金额不能大于可用赠送金额");
    }
    const CardSplitTotals t = SplitTotals(rows);
    // With cardPay 80 and cardTip 10, shares of 50 and 40 pass, while 50 and 30 are refused.
    if (t.useMoney > zero && t.useMoney != cardPay + cardTip)
        return QStringLiteral("支付总金额与当前帐单支付的不相同，操作无效！");
    if (t.useGiftMoney > zero && t.useGiftMoney != giftPay)
        return QStringLiteral("支付总赠送金额与当前帐单支付的不相同，操作无效！");
    return {};
}

void ApplyCardSplit(const QList<CardSplitRow>& rows)
{
    for (int i = 1; i <= MaxCards; ++i) {
        CardPayInfo& c = PayCards()[i];
        if (c.isFree()) break;
        c.UseMoney = Money();
        c.UseGiftMoney = Money();
        // Rows are matched by card number, not position, so their order is free; the first row
        // with the number wins.
        for (const CardSplitRow& r : rows) {
            if (r.cardNo != c.CardNo) continue;
            c.UseMoney = r.useMoney;
            c.UseGiftMoney = r.useGiftMoney;
            break;
        }
    }
}

} // namespace cards
