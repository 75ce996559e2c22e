/*
 * Keeps slot 0 of PayCards as the summary of the cards read into slots 1 to MaxCards, lets the
 * cashier change the first card's discount rate, and reads and sizes the card photo. CalcuCardSum
 * takes the balances from the dialog's cells but the price and gift limits from the records, so
 * both must be filled before it runs. The other functions do not touch slot 0.
 */
#include "cards/CardLoad.h"

#include "cards/CardPayInfo.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <cmath>

using namespace box;

namespace cards {

void CalcuCardSum(CardReadView& view)
{
    CardPayRecords& cards = PayCards();
    CardPayInfo& all = cards[0];
    // Index 0 stays unused so that t matches the numbering of setTotal. The cell arithmetic needs
    // the four columns to be adjacent, in the order balance, gift money, points, locked money.
    Money totals[5];
    all.UseCardPriceMoney = Money();
    all.UseFreePriceMoney = Money();
    all.ACLimitGiftMoney = Money();
    int last = 0;
    for (int i = 1; i <= MaxCards; ++i) {
        // This ends as the highest filled row, not as a count of cards; 1 means that only the
        // first row is filled.
        if (!view.cell(i, CellCardNo).isEmpty()) last = i;
        // A cell showing "禁用" or nothing reads as 0.
        for (int t = 1; t <= 4; ++t) totals[t] += Money::parse(view.cell(i, CellRemainNum + t - 1));
        all.UseCardPriceMoney += cards[i].UseCardPriceMoney;
        all.UseFreePriceMoney += cards[i].UseFreePriceMoney;
        all.ACLimitGiftMoney += cards[i].ACLimitGiftMoney;
    }
    for (int t = 1; t <= 4; ++t) view.setTotal(t, totals[t].toString());

    if (last == 0) {
        all.CardNo.clear();
    } else if (last == 1) {
        all.CardNo = cards[1].CardNo;
        all.CardName = cards[1].CardName;
        all.CardType = cards[1].CardType;
    } else {
        all.CardNo = QStringLiteral("多卡");
        all.CardName = QStringLiteral("多卡");
    }
    all.RemainNum = totals[1];
    all.GiftMoney = totals[2];
    all.JiFen = totals[3];
    all.LockMoney = totals[4];

    // The first card's terms govern the whole bill, whatever the other cards allow. Without a
    // first card the rate is 1, which leaves prices undiscounted.
    const CardPayInfo& first = cards[1];
    all.BrokeRate = first.CardNo.isEmpty() ? Money::fromInt(1) : first.BrokeRate;
    all.EmpCardBL = first.EmpCardBL;
    all.JiFen_Multiple = first.JiFen_Multiple;
    all.BrokeDisabled_CardPay = first.BrokeDisabled_CardPay;
    all.BrokeDisabled_GiftMoneyPay = first.BrokeDisabled_GiftMoneyPay;
    all.NoBrokeBL = first.NoBrokeBL;
    all.RepCardType = first.RepCardType;
    all.GiftMoneyPayRate = first.GiftMoneyPayRate;
}

void InputCustomBroke(db::Database& db, CardReadView& view)
{
    CardPayInfo& first = PayCards()[1];
    if (first.CardNo.isEmpty()) return;
    // The floor is the lowest rate the card type permits. It stays 1 when the type has no row or a
    // NULL rate, and a rate of 0 or less is turned back into 1, so that only 1 can then be
    // entered.
    Money floor = Money::fromInt(1);
    const db::RecordSet rs = db.query(QStringLiteral("SELECT BrokeRate FROM CardTypes WHERE CardType = ?"), {first.CardType});
    if (!rs.isEmpty() && !rs.first().isNull(QStringLiteral("BrokeRate"))) floor = rs.first().money(QStringLiteral("BrokeRate"));
    if (floor <= Money()) floor = Money::fromInt(1);

    // A cancelled box, or text that is no number, reads as 0.
    const Money rate = Money::parse(
        InputBox(QStringLiteral("请录入新的折扣率(0-1):"), view.caption(), first.BrokeRate.toString()));
    if (rate <= Money() || rate > Money::fromInt(1)) {
        MsgBox(QStringLiteral("折扣率必须在0-1之间(不包括0)"), vbInformation, view.caption());
        return;
    }
    // With a floor of 0.8, an entry of 0.85 or 1 is accepted and 0.75 is refused, since a smaller
    // rate is a bigger discount.
    if (rate < floor) {
        MsgBox(QStringLiteral("录入的折扣率已超过该卡所允许的折扣"), vbInformation, view.caption());
        return;
    }
    // The record and the cell are changed together. Slot 0 gets the new rate when CalcuCardSum
    // copies it from the first card.
    first.BrokeRate = rate;
    view.setCell(1, CellBrokeRate, rate.toString());
}

QByteArray ReadCardPhoto(db::Database& db, const QString& cardNo)
{
    // Several photos may be stored for a card; the one with the lowest ID is used.
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT Photo FROM Cards_Photo WHERE CardNo = ? ORDER BY ID LIMIT 1"), {cardNo});
    if (rs.isEmpty()) return {};
    return rs.first().value(QStringLiteral("Photo")).toByteArray();
}

// Shrinks a picture to fit the box in proportion and never enlarges it. A side of 0 or less, in
// picture or box, gives 0 by 0.
QSize PictureFitSize(QSize picture, QSize box)
{
    const int w = picture.width(), h = picture.height();
    const int bw = box.width(), bh = box.height();
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return {0, 0};
    if (h <= bh && w <= bw) return picture;
    // Working in double avoids integer overflow in the product, and lround avoids cutting the
    // fraction off.
    auto scaled = [](int side, int to, int from) { return static_cast<int>(std::lround(double(side) * to / from)); };
    // A tall or square picture is fitted by height first, then by width if still too wide. For
    // 400x800 in a 100x300 box, height 300 gives width 150, so width becomes 100 and height 200.
    if (h >= w) {
        int nh = bh, nw = scaled(w, bh, h);
        if (nw > bw) nw = bw, nh = scaled(h, bw, w);
        return {nw, nh};
    }
    // A wide picture goes the other way round: 800x400 in a 300x100 box first gives 300x150, then
    // 200x100.
    int nw = bw, nh = scaled(h, bw, w);
    if (nh >= bh) nh = bh, nw = scaled(w, bh, h);
    return {nw, nh};
}

} // namespace cards
