#include "pricing/Repricing.h"

#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/dialogs/MessageBoxes.h"
#include "pricing/ItemPackPass.h"
#include "pricing/MinimumPass.h"
#include "pricing/ReductionPass.h"
#include "pricing/RestFeePass.h"
#include "pricing/RoomPackPass.h"
#include "pricing/ServiceChargePass.h"
#include "pricing/PassFailure.h"

#include <QSet>

namespace pricing {

namespace {

// The amount stored is already the one wanted: no write (a second repricing
// of an unchanged bill writes nothing).
bool same(const QVariant& stored, Money wanted)
{
    return !stored.isNull() && Money::fromDb(stored) == wanted;
}

// Regular prices of the lines the period stage did not price.
void priceRegularly(db::Database& conn, const db::RecordSet& workingSet, const QSet<qint64>& byPeriod,
                    const QString& handCode, bool wholeBill)
{
    for (const db::Row& line : workingSet) {
        const qint64 orderId = line.toInt(QStringLiteral("OrderID"));
        if (byPeriod.contains(orderId)) continue;
        const QString hand = line.text(QStringLiteral("HandCode"));
        const bool inScope = handCode.isEmpty() || wholeBill
            || (!hand.isEmpty() && hand.compare(handCode, Qt::CaseInsensitive) == 0);
        // A line that was never priced is priced whoever's it is.
        if (!inScope && !line.isNull(QStringLiteral("PriceMoney"))) continue;

        const Money itemNum = line.money(QStringLiteral("ItemNum"));
        Money price;
        Money housePrice;
        if (itemNum > Money()) {
            const QString priceId = line.text(QStringLiteral("PriceID"));
            price = GetItemMoney(priceId, {}, {}, itemNum, 0);
            const QString houseItem = line.text(QStringLiteral("HousePriceID"));
            const Money houseNum = line.money(QStringLiteral("HousePrice_Num"));
            if (!houseItem.isEmpty() && houseNum > Money())
                housePrice = GetItemMoney(houseItem, line.text(QStringLiteral("WorkStartTime")),
                                          line.text(QStringLiteral("WorkEndTime")),
                                          itemNum < houseNum ? itemNum : houseNum, 1, priceId);
        }
        if (same(line.value(QStringLiteral("PriceMoney")), price)
            && same(line.value(QStringLiteral("HousePrice_Money")), housePrice))
            continue;
        conn.exec(QStringLiteral("UPDATE OrderTemp SET PriceMoney = ?, HousePrice_Money = ? WHERE OrderID = ?"),
                  {price.toDb(), housePrice.toDb(), orderId});
    }
}

void runPipeline(db::Database& conn, const QString& handCode, const RepricingPasses& passes)
{
    const int mode = ReferenceModeOf(GetSystemSetup(conn, QStringLiteral("收银"), QStringLiteral("分时段优惠标准时间"),
                                                    QStringLiteral("1"),
                                                    QStringLiteral("0:首钟时间；1:每个钟的开始时间；2:结帐时间；3:手牌发放时间")));

    // Quantities change before prices.
    const bool wholeBill = passes.housePack(conn);
    passes.pricePack(conn, handCode);

    const QString unlocked =
        QStringLiteral("SELECT * FROM OrderTemp WHERE UserCode = ? AND COALESCE(Money_Locked, 0) = 0 ORDER BY OrderID");
    auto priceStages = [&] {
        db::RecordSet workingSet = conn.query(unlocked, {CurUserCode});
        if (workingSet.isEmpty()) return;
        const QList<qint64> priced = passes.periodStage(conn, workingSet, {handCode, wholeBill, mode});
        // The stage writes only the lines it priced, which the regular stage
        // passes over; read again only when it wrote anything.
        if (!priced.isEmpty()) workingSet = conn.query(unlocked, {CurUserCode});
        priceRegularly(conn, workingSet, QSet<qint64>(priced.begin(), priced.end()), handCode, wholeBill);
    };
    priceStages();

    // Prices before the passes that add lines or fix amounts.
    passes.houseTypeLeast(conn);
    if (!handCode.isEmpty()) {
        // Units the reductions made free or gave back are priced as every
        // repricing prices them, and the room-type minimum sees the result.
        if (passes.freePack(conn, handCode)) {
            priceStages();
            passes.houseTypeLeast(conn);
        }
        passes.restFee(conn, handCode);
        passes.handLeast(conn, handCode);
    } else {
        const db::RecordSet hands = conn.query(
            QStringLiteral("SELECT DISTINCT HandCode FROM OrderTemp WHERE UserCode = ? AND COALESCE(HandCode, '') <> ''"
                           " ORDER BY HandCode"),
            {CurUserCode});
        for (const db::Row& h : hands) passes.handLeast(conn, h.text(QStringLiteral("HandCode")));
    }
    passes.serviceCharge(conn, 0);

    // Totals last, on every line of the cashier; a line without an amount
    // counts 0, so the grid, the checkout and the settlement read one figure.
    const QString should = conn.dialect().moneyAdd("COALESCE(PriceMoney, 0)", "COALESCE(HousePrice_Money, 0)");
    conn.exec(QStringLiteral("UPDATE OrderTemp SET ShouldMoney = %1, RecvMoney = %1, PriceRecvMoney = COALESCE(PriceMoney, 0)"
                             " WHERE UserCode = ? AND (ShouldMoney IS NULL OR RecvMoney IS NULL OR PriceRecvMoney IS NULL"
                             " OR ShouldMoney <> %1 OR RecvMoney <> %1 OR PriceRecvMoney <> COALESCE(PriceMoney, 0))")
                  .arg(should),
              {CurUserCode});
}

} // namespace

RepricingPasses::RepricingPasses()
    : housePack(CalcuHousePack),
      pricePack(CalcuPricePack),
      periodStage(PriceLinesByPeriod),
      houseTypeLeast(CalcuHouseTypeLeastMoney),
      freePack(CalcuFreePack),
      restFee(CalcuXiuXiFeiMoney),
      handLeast(CalcuHandLeastMoney),
      // The pass in the repricing's transaction, not the checkout's form.
      serviceCharge(static_cast<void (*)(db::Database&, int)>(CheckServiceMoney))
{
}

QString RepriceResult::message() const
{
    return box::withReason(QStringLiteral("计算帐单金额时出错，帐单仍是计算之前的样子。"), reason);
}

int ReferenceModeOf(const QString& setting)
{
    const qint64 units = Money::parse(setting).units();
    qint64 whole = units / Money::Scale;
    const qint64 rest = units % Money::Scale;
    const qint64 twice = 2 * (rest < 0 ? -rest : rest);
    const qint64 away = units < 0 ? -1 : 1;
    if (twice > Money::Scale || (twice == Money::Scale && whole % 2 != 0)) whole += away;
    return whole >= 0 && whole <= 3 ? int(whole) : 1;
}

RepriceResult CalcuOrderMoney(db::Database& conn, const QString& handCode, const RepricingPasses& passes)
{
    const auto failure = FailureOf([&] {
        db::Transaction run(conn);
        runPipeline(conn, handCode, passes);
        run.commit();
    });
    if (failure) return {false, *failure};
    return {};
}

} // namespace pricing
