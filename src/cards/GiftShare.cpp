/*
 * Works out how a bill is paid from the cards' balances and gift money. GiftAllowance turns the
 * card type's rules and the bill's lines into a ceiling for gift money, and GiftShareCards copies
 * the cards from PayCards. ShareOut takes both and goes through the cards until nothing is due. It
 * only returns sums and writes nothing back.
 */
#include "cards/GiftShare.h"

#include "cards/CardPayInfo.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

namespace cards {

namespace {

Money minOf(Money a, Money b) { return a < b ? a : b; }
Money positive(Money a) { return a < Money() ? Money() : a; }

} // namespace

std::optional<Money> GiftAllowance(db::Database& db, const QString& cardType, const QList<GiftShareLine>& lines,
                                   Money typePayRate)
{
    const db::RecordSet rules = db.query(
        QStringLiteral("SELECT PriceList, PayRate FROM CardTypes_Item_GiftPayRate WHERE CardType = ? ORDER BY PayRate"),
        {cardType});
    if (rules.isEmpty()) return std::nullopt;

    const Money one = Money::fromInt(1);
    Money allowance;
    for (const GiftShareLine& line : lines) {
        if (!(line.itemNum > Money()) || !(line.recvMoney > Money())) continue;
        // The commas make the match cover a whole ID, so 12 is not found inside 112. The rule's
        // list needs commas at both ends too, as in ",12,13,", for its first and last IDs to
        // match.
        const QString listed = u',' + line.priceId.trimmed() + u',';
        std::optional<Money> rate;
        // The rules come sorted by PayRate, so the first match is the lowest rate and the search
        // can stop.
        for (const db::Row& rule : rules) {
            if (rule.text(QStringLiteral("PriceList")).contains(listed, Qt::CaseInsensitive)) {
                rate = rule.money(QStringLiteral("PayRate"));
                break;
            }
        }
        // An unlisted line of 100 at a type rate of 0.5 adds 50. A rule rate of 5 for 3 units
        // gives 15, cut to the line's 12. A rule rate of 0.3 on 100 adds 30. Together that is 92.
        if (!rate)
            allowance += line.recvMoney * typePayRate;
        else if (*rate >= one)
            allowance += minOf(*rate * line.itemNum, line.recvMoney);
        else
            allowance += *rate * line.recvMoney;
    }
    return allowance.rounded(0);
}

GiftShareResult ShareOut(Money due, const QList<GiftShareCard>& cards, std::optional<Money> allowance)
{
    const Money zero;
    const Money one = Money::fromInt(1);
    GiftShareResult r;
    for (const GiftShareCard& card : cards) {
        if (due <= zero) break;
        // A balance below zero pays nothing, and takes nothing off the others.
        const Money remain = positive(card.remainNum);
        Money g = positive(card.spendableGift);
        if (card.cardNo.isEmpty() || (remain <= zero && g <= zero)) continue;
        // The allowance is shared by all cards: with 50 allowed and 30 already taken, this card
        // can give at most 20.
        if (allowance && g > *allowance - r.giftSum) g = positive(*allowance - r.giftSum);

        if (remain + g <= due) {
            // The card pays all it has.
            r.cardSum += remain;
            r.giftSum += g;
            due -= remain + g;
            if (due <= zero) break;
            continue;
        }

        // The card covers the rest of the bill.
        Money p;
        // With only one kind of money there is nothing to divide, and with an allowance gift money
        // goes first, as it is already capped. The cut to the amount due follows below.
        if (remain <= zero || g <= zero || allowance) {
            p = g;
        } else {
            // For 60 due, a balance of 80 and gift money of 40, rate 0 gives 60 * 40 / 120 = 20
            // from gift money, and rate 0.5 gives 30. A negative rate starts with the balance
            // alone.
            const Money rate = card.giftMoneyPayRate;
            if (rate < zero)
                p = Money();
            else if (rate.isZero())
                p = Money::mulDiv(due, g, remain + g).rounded(0);
            else
                p = (due * minOf(rate, one)).rounded(0);
        }
        // Rounding to a whole amount can go above the gift money or the amount due, so both limits
        // are applied afterwards.
        p = minOf(minOf(p, g), due);
        r.giftSum += p;
        due -= p;
        if (due <= zero) break;
        if (remain > zero) {
            const Money paid = minOf(remain, due);
            r.cardSum += paid;
            due -= paid;
            if (due <= zero) break;
        }
        // Gift money beyond its rate fills what the balance cannot. For 60 due, balance 30, gift
        // 40 and rate 0.3, gift pays 18, the balance 30 and gift the last 12.
        if (g - p > zero) {
            const Money extra = minOf(g - p, due);
            r.giftSum += extra;
            due -= extra;
            if (due <= zero) break;
        }
    }
    return r;
}

QList<GiftShareCard> GiftShareCards()
{
    QList<GiftShareCard> out;
    for (int i = 1; i <= MaxCards; ++i) {
        const CardPayInfo& c = PayCards()[i];
        // Empty slots are copied as well, and ShareOut skips them by their empty card number, so a
        // gap does not hide later cards.
        out << GiftShareCard{c.CardNo, c.RemainNum, c.GiftMoney - c.ACLimitGiftMoney, c.GiftMoneyPayRate};
    }
    return out;
}

} // namespace cards
