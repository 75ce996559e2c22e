#include "cards/CardDiscount.h"

#include "cards/CardPayInfo.h"
#include "cards/NoRebateList.h"
#include "core/Rounding.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "pricing/PricingLines.h"
#include "pricing/ServiceChargePass.h"

#include <QHash>
#include <QMultiHash>
#include <algorithm>

namespace cards {

namespace {

const QString Cashier = QStringLiteral("收银");

struct RateRow {
    Money rate;
    QString priceList;
    QString houseTypes;
    QString handTypes;
};

struct ItemUse {
    Money accountMoney;
    Money useMoney;
    Money useNum;
};

// One call's view of the card and its settings.
struct Context {
    Context(const BrokeInputs& inputs, db::Database& conn) : in(inputs), db(conn) {}
    const BrokeInputs& in;
    db::Database& db;
    bool wholeBill = false;
    int periodMode = 0;
    bool kindBlocked = false;
    int brokeRoundMode = 0;
    Money defaultRate = Money::fromInt(1);
    QList<RateRow> rates;
    QHash<QString, QString> houseTypes;
    QHash<QString, QString> handTypes;
    QHash<QString, bool> brokeEnable;

    QString houseType(const QString& house)
    {
        auto it = houseTypes.find(house);
        if (it == houseTypes.end()) it = houseTypes.insert(house, pricing::GetHouseType(db, house));
        return *it;
    }
    QString handType(const QString& hand)
    {
        auto it = handTypes.find(hand);
        if (it == handTypes.end())
            it = handTypes.insert(hand, db.scalar(QStringLiteral("SELECT HandType FROM HandKeys WHERE HandCode=?"), {hand}).toString());
        return *it;
    }
    bool mayDiscount(const QString& priceId)
    {
        auto it = brokeEnable.find(priceId);
        if (it == brokeEnable.end()) it = brokeEnable.insert(priceId, CheckBrokeEnable(db, priceId));
        return *it;
    }
};

bool listHolds(const QString& list, const QString& code)
{
    // The lists are searched as they stand, letter case included.
    return list.contains(QStringLiteral(",") + code + QStringLiteral(","), Qt::CaseSensitive);
}

Money lineRate(Context& c, const db::Row& line)
{
    const QString priceId = line.text(QStringLiteral("PriceId"));
    QString house, hand;
    bool typesRead = false;
    for (const RateRow& r : c.rates) {
        if (!listHolds(r.priceList, priceId)) continue;
        if (!typesRead) {
            house = c.houseType(line.text(QStringLiteral("HouseCode")));
            hand = c.handType(line.text(QStringLiteral("HandCode")));
            typesRead = true;
        }
        if (!r.houseTypes.isEmpty() && !listHolds(r.houseTypes, house)) continue;
        if (!r.handTypes.isEmpty() && !listHolds(r.handTypes, hand)) continue;
        return r.rate;
    }
    return c.defaultRate;
}

// The discounted amount of the part of a line left after card items and
// time-period parts (CalcuBrokeMoney).
Money calcuBrokeMoney(const Context& c, qint64 orderId, Money money, Money quantity, Money rate)
{
    const CardPayInfo& card = PayCards()[0];
    const Money one = Money::fromInt(1);
    if ((c.in.cardPay > Money() || c.in.cardTip > Money()) && card.BrokeDisabled_CardPay) rate = one;
    if (c.in.giftPay > Money() && card.BrokeDisabled_GiftMoneyPay) rate = one;
    if (quantity.isZero() || rate == one) return money;

    Money keptAmount;
    const Money kept = std::min(KeptQuantity(card.NoRebateList, orderId), quantity);
    if (kept > Money() && quantity > Money()) {
        keptAmount = Money::mulDiv(kept, money, quantity);
        money -= keptAmount;
        quantity -= kept;
    }
    Money discounted;
    if (rate > one || rate < Money()) {
        const Money left = money - quantity * rate;
        discounted = left > Money() ? left : Money();
    } else {
        discounted = money * rate;
    }
    const Money sum = discounted + keptAmount;
    return c.wholeBill ? sum.rounded(2) : RoundMoney(sum, c.brokeRoundMode);
}

struct Priced {
    qint64 orderId = 0;
    QString priceId;
    Money should;
    Money recv;    // as stored
    Money newRecv; // as the discount makes it
};

} // namespace

bool CheckBrokeEnable(db::Database& db, const QString& priceId)
{
    return !db.query(QStringLiteral("SELECT PriceID FROM Prices WHERE PriceID=? AND COALESCE(BrokeEnable,0)<>0"), {priceId})
                .isEmpty();
}

BrokeResult BrokeYes(db::Database& db, const BrokeInputs& in)
{
    Context c(in, db);
    c.wholeBill = Money::parse(GetSystemSetup(db, Cashier, QStringLiteral("结帐时贵宾卡折扣后的合计金额取整模式"), QStringLiteral("0"),
                                              QStringLiteral("0:按每记录取整,1:按全单取整")))
                  == Money::fromInt(1);
    c.periodMode = RoundModeOf(GetSystemSetup(db, Cashier, QStringLiteral("分时段优惠时贵宾卡的折扣模式"), QStringLiteral("0"),
                                              QStringLiteral("0:按优惠价折扣,1:不允许折扣")));
    if (in.priceMode != checkout::StandardPrice)
        c.kindBlocked = GetSystemSetup(db, Cashier, QStringLiteral("使用非标准价时是否允许贵宾卡折扣"), QStringLiteral("是"))
                        != QStringLiteral("是");

    const CardPayInfo& card = PayCards()[0];
    QString rateType;
    if (in.RemoteBL) {
        rateType = in.CardType;
        c.defaultRate = in.RemoteBroke;
    } else {
        // The shared card's discount stands; only its own window changes it.
        if (in.remoteDiscountFlag == -1) return {};
        if (!card.CardNo.isEmpty() && card.BrokeRate > Money()) {
            rateType = card.RepCardType.isEmpty() ? card.CardType : card.RepCardType;
            c.defaultRate = card.BrokeRate;
        }
    }
    const bool noCard = !in.RemoteBL && card.CardNo.isEmpty();
    c.brokeRoundMode = RoundModeOf(GetSystemSetup(db, QStringLiteral("cz"), QStringLiteral("cz1"), QStringLiteral("0")));

    db::Transaction tx(db);
    if (!rateType.isEmpty() && !(!in.RemoteBL && card.NoBrokeBL)) {
        const db::RecordSet rows = db.query(
            QStringLiteral("SELECT Rebate_Rate, PriceList, COALESCE(HouseType_List,'') AS HouseType_List,"
                           " COALESCE(HandType_List,'') AS HandType_List FROM CardTypes_Item_Rebate"
                           " WHERE PriceList<>'' AND CardType<>'' AND CardType=? AND PriceType='保健'"
                           " ORDER BY Rebate_Rate, ID"),
            {rateType});
        for (const db::Row& r : rows)
            c.rates << RateRow{r.money(QStringLiteral("Rebate_Rate")), r.text(QStringLiteral("PriceList")),
                               r.text(QStringLiteral("HouseType_List")), r.text(QStringLiteral("HandType_List"))};
    }

    const db::RecordSet lines = checkout::LoadBillLines(db, in.bill);
    QList<Priced> priced;
    if (!lines.isEmpty()) {
        QMultiHash<qint64, ItemUse> uses;
        if (!noCard) {
            const db::RecordSet rows = db.query(
                QStringLiteral("SELECT OrderID, COALESCE(AccountMoney,0) AS AccountMoney, Use_Money, Use_ItemNum"
                               " FROM Card_Item_RecvTemp WHERE UserCode=? AND Computer_Name=?"),
                {in.userCode, in.computerName});
            for (const db::Row& r : rows)
                uses.insert(r.toInt(QStringLiteral("OrderID")),
                            ItemUse{r.money(QStringLiteral("AccountMoney")), r.money(QStringLiteral("Use_Money")),
                                    r.money(QStringLiteral("Use_ItemNum"))});
        }
        // Under the non-standard block a line keeps its amount at the price
        // kind, computed afresh rather than read back from RecvMoney, which
        // an earlier call has already changed.
        const QHash<qint64, Money> kindAmounts =
            c.kindBlocked ? checkout::PriceModeAmounts(db, in.bill, in.priceMode) : QHash<qint64, Money>();

        for (const db::Row& line : lines) {
            Priced p;
            p.orderId = line.toInt(QStringLiteral("OrderID"));
            p.priceId = line.text(QStringLiteral("PriceId"));
            p.should = line.money(QStringLiteral("ShouldMoney"));
            p.recv = p.newRecv = line.money(QStringLiteral("RecvMoney"));
            if (p.priceId == QStringLiteral("999")) {
                priced << p;
                continue;
            }
            if (noCard) {
                if (c.mayDiscount(p.priceId)) p.newRecv = p.should;
                priced << p;
                continue;
            }

            Money usedNum, usedMoney, itemMoney;
            for (auto it = uses.constFind(p.orderId); it != uses.cend() && it.key() == p.orderId; ++it) {
                usedNum += it->useNum;
                usedMoney += it->useMoney;
                itemMoney += it->accountMoney > Money() ? it->accountMoney : it->useMoney;
            }
            Money leftNum = line.money(QStringLiteral("ItemNum")) - usedNum;
            Money leftMoney = p.should - usedMoney;
            Money periodMoney;
            if (c.periodMode == 1) {
                Money periodNum;
                for (int i = 1; i <= 3; ++i) {
                    periodNum += line.money(QStringLiteral("MTNum_%1").arg(i));
                    periodMoney += line.money(QStringLiteral("MTMoney_%1").arg(i));
                }
                leftNum = periodNum > leftNum ? Money() : leftNum - periodNum;
                if (periodMoney > leftMoney) {
                    periodMoney = leftMoney;
                    leftMoney = Money();
                } else {
                    leftMoney -= periodMoney;
                }
            }

            Money part;
            if (leftNum > Money()) {
                if (c.kindBlocked) {
                    // The kind's amount already holds the time-period part,
                    // which the sum below adds back.
                    const Money kept = kindAmounts.value(p.orderId, p.should) - usedMoney - periodMoney;
                    part = kept > Money() ? kept : Money();
                } else if (!c.mayDiscount(p.priceId)) {
                    part = leftMoney;
                } else {
                    part = calcuBrokeMoney(c, p.orderId, leftMoney, leftNum, lineRate(c, line));
                }
            }
            p.newRecv = itemMoney + periodMoney + part;
            priced << p;
        }

        if (c.wholeBill) {
            Money total;
            for (const Priced& p : priced)
                if (p.newRecv != p.should) total += p.newRecv;
            const Money rounded = RoundMoney(total, c.brokeRoundMode);
            if (rounded != total) {
                // The highest amount with a fraction takes the difference;
                // among equal amounts the first line of the bill.
                Priced* target = nullptr;
                for (Priced& p : priced) {
                    if (p.priceId == QStringLiteral("999") || p.newRecv.units() % Money::Scale == 0) continue;
                    if (!target || p.newRecv > target->newRecv) target = &p;
                }
                if (target) target->newRecv += rounded - total;
            }
        }

        for (const Priced& p : priced)
            if (p.newRecv != p.recv)
                db.exec(QStringLiteral("UPDATE OrderTemp SET RecvMoney=? WHERE OrderID=?"), {p.newRecv.toDb(), p.orderId});
    }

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
    for (const db::Row& r : checkout::LoadBillLines(db, in.bill)) {
        result.SumShouldMoney += r.money(QStringLiteral("ShouldMoney"));
        result.SumRecvMoney += r.money(QStringLiteral("RecvMoney"));
    }
    result.SumBrokeMoney = result.SumShouldMoney - result.SumRecvMoney;
    return result;
}

} // namespace cards
