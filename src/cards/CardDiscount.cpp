/*
 * Works out what each line of a bill costs under a VIP card's discount and writes it to the line's
 * RecvMoney. BrokeYes settles the terms from the settings and from the card, loadLines adds the
 * bill's lines, and DiscountAmounts computes the amounts from these terms alone, without the
 * database. Amounts that differ are then stored, the service charge is recalculated if so set, and
 * the bill is summed again. Reading the lines and writing them happen in one transaction. The card
 * is the first of the shared PayCards, unless the caller passes a remote card's type and rate.
 */
#include "cards/CardDiscount.h"

#include "cards/CardPayInfo.h"
#include "cards/NoRebateList.h"
#include "core/Rounding.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "pricing/PricingLines.h"
#include "pricing/ServiceChargePass.h"

#include <QHash>
#include <algorithm>

namespace cards {

namespace {

const QString Cashier = QStringLiteral("收银");
const QString Untouched = QStringLiteral("999");

bool listHolds(const QString& list, const QString& code)
{
    // The lists are searched as they stand, letter case included.
    return list.contains(QStringLiteral(",") + code + QStringLiteral(","), Qt::CaseSensitive);
}

bool anyRateNames(const QList<DiscountRate>& rates, const QString& priceId)
{
    return std::any_of(rates.cbegin(), rates.cend(), [&](const DiscountRate& r) { return listHolds(r.priceList, priceId); });
}

Money lineRate(const DiscountTerms& t, const DiscountLine& line)
{
    for (const DiscountRate& r : t.rates) {
        if (!listHolds(r.priceList, line.priceId)) continue;
        if (!r.houseTypes.isEmpty() && !listHolds(r.houseTypes, line.houseType)) continue;
        if (!r.handTypes.isEmpty() && !listHolds(r.handTypes, line.handType)) continue;
        return r.rate;
    }
    return t.defaultRate;
}

// The discounted amount of the part of a line left after card items and
// time-period parts (CalcuBrokeMoney).
Money calcuBrokeMoney(const DiscountTerms& t, const DiscountLine& line, Money money, Money quantity, Money rate)
{
    const Money one = Money::fromInt(1);
    if (t.rateOff) rate = one;
    // At a rate of 1 the amount goes back as it is, without rounding.
    if (quantity.isZero() || rate == one) return money;

    Money keptAmount;
    // The kept units stay at full price and are taken out pro rata. With 3 units for 300, 1 kept
    // and a rate of 0.8, 100 is kept, the other 200 becomes 160 and the sum is 260.
    const Money kept = std::min(line.keptNum, quantity);
    if (kept > Money() && quantity > Money()) {
        keptAmount = Money::mulDiv(kept, money, quantity);
        money -= keptAmount;
        quantity -= kept;
    }
    Money discounted;
    // A rate from 0 to 1 is a factor. Beyond 1 it is an amount taken off per unit, not going below
    // 0: rate 20 on 2 units for 100 leaves 60.
    if (rate > one || rate < Money()) {
        const Money left = money - quantity * rate;
        discounted = left > Money() ? left : Money();
    } else {
        discounted = money * rate;
    }
    const Money sum = discounted + keptAmount;
    // With whole-bill rounding only the cents are settled here, as DiscountAmounts rounds the
    // total afterwards.
    return t.wholeBill ? sum.rounded(2) : RoundMoney(sum, t.roundMode);
}

Money lineAmount(const DiscountTerms& t, const DiscountLine& line)
{
    if (line.priceId == Untouched) return line.recv;
    // Without a card, a line that may be discounted goes back to its amount due, which undoes an
    // earlier card's discount; other lines keep the amount they have.
    if (t.noCard) return line.mayDiscount ? line.should : line.recv;
    if (line.itemNum < Money()) {
        // A returned item (a line of negative quantity) takes back what the
        // same line sold is charged under the card, so that the two cancel;
        // worked out as a remaining quantity above 0 only, it would be
        // charged nothing and its refund dropped from the bill.
        DiscountLine sold = line;
        // Every quantity and amount the calculation reads has to change sign together. A return of
        // -1 at -100 is worked out as 1 at 100, gives 80 at a rate of 0.8, and comes back as -80.
        // The quantity is then positive, so the call does not recurse again.
        for (Money* m : {&sold.itemNum, &sold.should, &sold.recv, &sold.periodNum, &sold.periodMoney, &sold.keptNum,
                         &sold.kindAmount, &sold.usedNum, &sold.usedMoney, &sold.itemMoney})
            *m = -*m;
        return -lineAmount(t, sold);
    }

    Money leftNum = line.itemNum - line.usedNum;
    Money leftMoney = line.should - line.usedMoney;
    Money periodMoney;
    // The time-period part is set aside at its own price, limited to what card items left. With 3
    // units for 300, one card item of 100 and one period unit of 60, 1 unit and 140 remain; at 0.8
    // that is 112, and the line comes to 100 + 60 + 112 = 272.
    if (t.periodsUndiscounted) {
        periodMoney = line.periodMoney;
        leftNum = line.periodNum > leftNum ? Money() : leftNum - line.periodNum;
        if (periodMoney > leftMoney) {
            periodMoney = leftMoney;
            leftMoney = Money();
        } else {
            leftMoney -= periodMoney;
        }
    }

    Money part;
    if (leftNum > Money()) {
        if (t.kindBlocked) {
            // The kind's amount already holds the time-period part, which
            // the sum below adds back.
            const Money kept = line.kindAmount - line.usedMoney - periodMoney;
            part = kept > Money() ? kept : Money();
        } else if (!line.mayDiscount) {
            part = leftMoney;
        } else {
            part = calcuBrokeMoney(t, line, leftMoney, leftNum, lineRate(t, line));
        }
    }
    // What card items cover was taken off as usedMoney but is added back as itemMoney, and the two
    // can differ.
    return line.itemMoney + periodMoney + part;
}

// Reads what the discount of the bill's lines depends on, inside the
// caller's transaction.
void loadLines(db::Database& db, const BrokeInputs& in, const CardPayInfo& card, DiscountTerms& t)
{
    const db::RecordSet lines = checkout::LoadBillLines(db, in.bill);
    if (lines.isEmpty()) return;

    struct ItemUse {
        Money num, money, worth;
    };
    // Several card-item rows can belong to one order line, so they are summed per OrderID before
    // the lines are read.
    QHash<qint64, ItemUse> uses;
    if (!t.noCard) {
        const db::RecordSet rows = db.query(
            QStringLiteral("SELECT OrderID, COALESCE(AccountMoney,0) AS AccountMoney, Use_Money, Use_ItemNum"
                           " FROM Card_Item_RecvTemp WHERE UserCode=? AND Computer_Name=?"),
            {in.userCode, in.computerName});
        for (const db::Row& r : rows) {
            ItemUse& u = uses[r.toInt(QStringLiteral("OrderID"))];
            const Money account = r.money(QStringLiteral("AccountMoney"));
            const Money money = r.money(QStringLiteral("Use_Money"));
            u.num += r.money(QStringLiteral("Use_ItemNum"));
            u.money += money;
            // A positive AccountMoney replaces Use_Money as what the item adds to the bill. With
            // 100 used and 80 accounted, the line loses 100 of its due amount and gets 80 back.
            u.worth += account > Money() ? account : money;
        }
    }
    // Under the non-standard block a line keeps its amount at the price
    // kind, computed afresh rather than read back from RecvMoney, which an
    // earlier call has already changed.
    const QHash<qint64, Money> kindAmounts =
        t.kindBlocked ? checkout::PriceModeAmounts(db, in.bill, in.priceMode) : QHash<qint64, Money>();

    QHash<QString, bool> brokeEnable;
    QHash<QString, QString> houseTypes, handTypes;
    // Looks a code up once per bill: lines sharing an item, house or hand code reuse the first
    // answer instead of querying again.
    auto cached = [](auto& cache, const QString& key, auto read) {
        auto it = cache.find(key);
        if (it == cache.end()) it = cache.insert(key, read());
        return *it;
    };
    for (const db::Row& row : lines) {
        DiscountLine l;
        l.orderId = row.toInt(QStringLiteral("OrderID"));
        l.priceId = row.text(QStringLiteral("PriceId"));
        l.itemNum = row.money(QStringLiteral("ItemNum"));
        l.should = row.money(QStringLiteral("ShouldMoney"));
        l.recv = row.money(QStringLiteral("RecvMoney"));
        for (int i = 1; i <= 3; ++i) {
            l.periodNum += row.money(QStringLiteral("MTNum_%1").arg(i));
            l.periodMoney += row.money(QStringLiteral("MTMoney_%1").arg(i));
        }
        l.keptNum = KeptQuantity(card.NoRebateList, l.orderId);
        // A line without an amount at the price kind falls back to its amount due.
        l.kindAmount = kindAmounts.value(l.orderId, l.should);
        const ItemUse u = uses.value(l.orderId);
        l.usedNum = u.num;
        l.usedMoney = u.money;
        l.itemMoney = u.worth;
        // Under the block a card's discount asks nothing of the item.
        if (l.priceId != Untouched && (t.noCard || !t.kindBlocked)) {
            l.mayDiscount = cached(brokeEnable, l.priceId, [&] { return CheckBrokeEnable(db, l.priceId); });
            // House and hand type are looked up only when some rate names the item, because
            // lineRate passes over the other rates before it compares these types.
            if (!t.noCard && l.mayDiscount && anyRateNames(t.rates, l.priceId)) {
                const QString house = row.text(QStringLiteral("HouseCode"));
                const QString hand = row.text(QStringLiteral("HandCode"));
                l.houseType = cached(houseTypes, house, [&] { return pricing::GetHouseType(db, house); });
                l.handType = cached(handTypes, hand, [&] {
                    return db.scalar(QStringLiteral("SELECT HandType FROM HandKeys WHERE HandCode=?"), {hand}).toString();
                });
            }
        }
        t.lines << l;
    }
}

} // namespace

QList<Money> DiscountAmounts(const DiscountTerms& terms)
{
    QList<Money> amounts;
    for (const DiscountLine& l : terms.lines) amounts << lineAmount(terms, l);
    if (!terms.wholeBill) return amounts;

    // Only lines whose amount differs from the amount due count towards the rounded total. With
    // 45.50 and 30.20 the total is 75.70; if the mode rounds it to 76, the 0.30 goes to the first
    // line, making 45.80.
    Money total;
    for (qsizetype i = 0; i < amounts.size(); ++i)
        if (amounts.at(i) != terms.lines.at(i).should) total += amounts.at(i);
    const Money rounded = RoundMoney(total, terms.roundMode);
    if (rounded == total) return amounts;
    // The highest amount with a fraction takes the difference; among equal
    // amounts the first line of the bill.
    qsizetype target = -1;
    // A line at a whole amount, or one with the untouched code, does not take the difference. When
    // no line qualifies, the amounts stay unrounded.
    for (qsizetype i = 0; i < amounts.size(); ++i) {
        if (terms.lines.at(i).priceId == Untouched || amounts.at(i).units() % Money::Scale == 0) continue;
        if (target < 0 || amounts.at(i) > amounts.at(target)) target = i;
    }
    if (target >= 0) amounts[target] += rounded - total;
    return amounts;
}

// A Null BrokeEnable counts as 0, and an item missing from Prices gives no row, so both mean no
// discount.
bool CheckBrokeEnable(db::Database& db, const QString& priceId)
{
    return !db.query(QStringLiteral("SELECT PriceID FROM Prices WHERE PriceID=? AND COALESCE(BrokeEnable,0)<>0"), {priceId})
                .isEmpty();
}

BrokeResult BrokeYes(db::Database& db, const BrokeInputs& in)
{
    DiscountTerms t;
    t.wholeBill = Money::parse(GetSystemSetup(db, Cashier, QStringLiteral("结帐时贵宾卡折扣后的合计金额取整模式"), QStringLiteral("0"),
                                              QStringLiteral("0:按每记录取整,1:按全单取整")))
                  == Money::fromInt(1);
    t.periodsUndiscounted = RoundModeOf(GetSystemSetup(db, Cashier, QStringLiteral("分时段优惠时贵宾卡的折扣模式"), QStringLiteral("0"),
                                                       QStringLiteral("0:按优惠价折扣,1:不允许折扣")))
                            == 1;
    // The setting is read only for a price kind other than the standard one; any answer but "是"
    // blocks the discount.
    if (in.priceMode != checkout::StandardPrice)
        t.kindBlocked = GetSystemSetup(db, Cashier, QStringLiteral("使用非标准价时是否允许贵宾卡折扣"), QStringLiteral("是"))
                        != QStringLiteral("是");

    const CardPayInfo& card = PayCards()[0];
    QString rateType;
    if (in.RemoteBL) {
        rateType = in.CardType;
        t.defaultRate = in.RemoteBroke;
    } else {
        // The shared card's discount stands; only its own window changes it.
        if (in.remoteDiscountFlag == -1) return {};
        // A card without a number or without a positive rate leaves rateType empty, so no item
        // rates are read for it. A replacement type, when set, decides the rates instead of the
        // card's own type.
        if (!card.CardNo.isEmpty() && card.BrokeRate > Money()) {
            rateType = card.RepCardType.isEmpty() ? card.CardType : card.RepCardType;
            t.defaultRate = card.BrokeRate;
        }
    }
    t.noCard = !in.RemoteBL && card.CardNo.isEmpty();
    // One matching payment is enough to switch the rate off for the whole bill: a tip paid by card
    // counts like a card payment. calcuBrokeMoney then treats each rate as 1.
    t.rateOff = ((in.cardPay > Money() || in.cardTip > Money()) && card.BrokeDisabled_CardPay)
        || (in.giftPay > Money() && card.BrokeDisabled_GiftMoneyPay);
    t.roundMode = RoundModeOf(GetSystemSetup(db, QStringLiteral("cz"), QStringLiteral("cz1"), QStringLiteral("0")));

    db::Transaction tx(db);
    // NoBrokeBL leaves out only the rates per item; the default rate set above still applies. It
    // is not asked for a remote card.
    if (!rateType.isEmpty() && !(!in.RemoteBL && card.NoBrokeBL)) {
        const db::RecordSet rows = db.query(
            QStringLiteral("SELECT Rebate_Rate, PriceList, COALESCE(HouseType_List,'') AS HouseType_List,"
                           " COALESCE(HandType_List,'') AS HandType_List FROM CardTypes_Item_Rebate"
                           " WHERE PriceList<>'' AND CardType<>'' AND CardType=? AND PriceType='保健'"
                           " ORDER BY Rebate_Rate, ID"),
            {rateType});
        for (const db::Row& r : rows)
            t.rates << DiscountRate{r.money(QStringLiteral("Rebate_Rate")), r.text(QStringLiteral("PriceList")),
                                    r.text(QStringLiteral("HouseType_List")), r.text(QStringLiteral("HandType_List"))};
    }
    loadLines(db, in, card, t);

    const QList<Money> amounts = DiscountAmounts(t);
    // Both lists run in the same order, so the index pairs an amount with its line. Lines already
    // at their amount are not written.
    for (qsizetype i = 0; i < amounts.size(); ++i)
        if (amounts.at(i) != t.lines.at(i).recv)
            db.exec(QStringLiteral("UPDATE OrderTemp SET RecvMoney=? WHERE OrderID=?"), {amounts.at(i).toDb(), t.lines.at(i).orderId});

    if (GetSystemSetup(db, Cashier, QStringLiteral("使用贵宾卡折扣时是否重新计算服务费"), QStringLiteral("否")) == QStringLiteral("是")) {
        // A service-charge line is priced afresh only while it stands at its
        // amount due, as when the price kind changes.
        db.exec(QStringLiteral("UPDATE OrderTemp SET RecvMoney=ShouldMoney WHERE ") + in.bill.condition()
                    + QStringLiteral(" AND HelpStr LIKE '%附加费用%'"),
                in.bill.args());
        pricing::CheckServiceMoney(db, -1);
    }
    tx.commit();

    BrokeResult result;
    result.applied = true;
    // The lines are read again because the service charge may have changed amounts after the
    // discount was stored. The sums are those of the bill as it now stands.
    for (const db::Row& r : checkout::LoadBillLines(db, in.bill)) {
        result.SumShouldMoney += r.money(QStringLiteral("ShouldMoney"));
        result.SumRecvMoney += r.money(QStringLiteral("RecvMoney"));
    }
    result.SumBrokeMoney = result.SumShouldMoney - result.SumRecvMoney;
    return result;
}

} // namespace cards
