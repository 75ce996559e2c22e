/*
 * Works out a bill's points in stages: CalcuJifen picks the multiple, takes a base from
 * pointsByTotal or pointsByItem, passes a positive base through ratedPoints and then applies the
 * cap. A multiple of 0 or less ends the calculation before a base is computed. The PayCards rows
 * are read only when no remote multiple is given, so they must be filled before the call; with a
 * remote multiple the card type stays empty.
 */
#include "cards/CardPoints.h"

#include "cards/CardPayInfo.h"
#include "checkout/PayMethods.h"
#include "core/ErrorLog.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"

#include <QHash>
#include <QSet>

namespace cards {

namespace {

// The largest whole number not above the amount.
Money floorWhole(Money m)
{
    // Cutting -2.5 gives -2, which lies above the amount, so 1 is taken off to reach -3; 2.5
    // simply becomes 2.
    const Money cut = m.truncated(0);
    return cut > m ? cut - Money::fromInt(1) : cut;
}

// The nearest whole number, halves to the even neighbour.
qint64 wholeHalfEven(Money m)
{
    const Money cut = m.truncated(0);
    const qint64 whole = cut.wholePart();
    const qint64 frac = (m - cut).abs().units();
    const qint64 half = Money::Scale / 2;
    const qint64 step = m.isNegative() ? -1 : 1;
    // An exact half moves only when the whole part is odd: 2.5 stays 2, 3.5 becomes 4. The step
    // carries the sign, so -3.5 becomes -4.
    if (frac > half || (frac == half && whole % 2 != 0)) return whole + step;
    return whole;
}

// Counts the full money steps in the total; the integer division drops an unfinished step. With a
// step of 10, 3 points per step and a multiple of 1.5, a total of 35.5 is rounded to 36, holds 3
// steps and earns 13.5, cut to 13. `stop` makes CalcuJifen return 0 at once.
Money pointsByTotal(db::Database& db, const JifenInputs& in, Money multiple, bool* stop)
{
    const QString stepText = GetSystemSetup(db, QStringLiteral("贵宾卡"), QStringLiteral("积分计算单位金额"), QStringLiteral("1"));
    const Money stepPoints =
        Money::parse(GetSystemSetup(db, QStringLiteral("贵宾卡"), QStringLiteral("积分计算单位积分"), QStringLiteral("1")));
    const Money stepMoney = Money::parse(stepText);
    // A step of 0 or less ends the calculation silently, while one between 0 and 1 is also logged
    // below.
    if (stepMoney <= Money()) {
        *stop = true;
        return {};
    }
    if (stepMoney < Money::fromInt(1)) {
        // A step below one unit of money would divide by nothing once made
        // whole: the setting is wrong, and the bill earns no points.
        WriteErrorLog(db, QStringLiteral("贵宾卡积分计算单位金额设置错误(") + stepText + QStringLiteral(")，本单不计积分"));
        *stop = true;
        return {};
    }
    if (in.recvTotal <= Money()) return {};
    const qint64 steps = wholeHalfEven(in.recvTotal) / wholeHalfEven(stepMoney);
    return floorWhole(Money::fromInt(steps) * stepPoints * multiple);
}

// Sums points times quantity over the lines and rounds down once at the end, so fractions add up:
// two lines of 1.5 points each give 3 at a multiple of 1, not 2.
Money pointsByItem(db::Database& db, const JifenInputs& in, Money multiple)
{
    QHash<QString, Money> itemPoints; // the first item of each name
    // The order by PriceID decides which row wins when several share a name.
    const db::RecordSet items =
        db.query(QStringLiteral("SELECT PriceName, JiFen FROM Prices WHERE COALESCE(JiFen,0)>0 ORDER BY PriceID"));
    for (const db::Row& r : items) {
        const QString name = r.text(QStringLiteral("PriceName"));
        if (!itemPoints.contains(name)) itemPoints.insert(name, r.money(QStringLiteral("JiFen")));
    }
    // Lines whose order ID this user has in Card_Item_RecvTemp earn no item points.
    QSet<qint64> withItems;
    for (const db::Row& r :
         db.query(QStringLiteral("SELECT OrderID FROM Card_Item_RecvTemp WHERE UserCode=?"), {in.userCode}))
        withItems.insert(r.toInt(QStringLiteral("OrderID")));

    Money points;
    for (const JifenLine& line : in.lines) {
        if (line.itemNum.isZero()) continue;
        const auto it = itemPoints.constFind(line.priceName);
        if (it == itemPoints.cend() || withItems.contains(line.orderId)) continue;
        points += *it * line.itemNum;
    }
    return floorWhole(points * multiple);
}

// Points corrected by the card type's rates per payment method.
Money ratedPoints(db::Database& db, const JifenInputs& in, const QString& cardType, Money multiple, Money points)
{
    // Codes are trimmed and upper-cased here and again in `part`, so both sides match whatever
    // their case or padding. The lowest ID wins for a repeated code, and a type without rates
    // leaves the points unchanged.
    QHash<QString, Money> rates;
    for (const db::Row& r :
         db.query(QStringLiteral("SELECT PaymentCode, JFRate FROM CardTypes_JFPaymentRate WHERE CardType=? ORDER BY ID"),
                  {cardType.isNull() ? QStringLiteral("") : cardType})) {
        const QString code = r.text(QStringLiteral("PaymentCode")).trimmed().toUpper();
        if (!rates.contains(code)) rates.insert(code, r.money(QStringLiteral("JFRate")));
    }
    if (rates.isEmpty()) return points;

    Money ratedMoney, rated;
    auto part = [&](const QString& code, Money amount) {
        // A method without a code (not on file, none chosen) has no rate.
        if (code.trimmed().isEmpty()) return;
        const auto it = rates.constFind(code.trimmed().toUpper());
        if (it == rates.cend()) return;
        ratedMoney += amount;
        rated += *it * amount;
    };
    auto byName = [&](const QString& name) { return checkout::GetPayMentCode(db, QString(), name); };
    if (in.cardPay > Money()) part(byName(QStringLiteral("贵宾卡付款")), in.cardPay);
    if (in.giftPay > Money()) part(byName(QStringLiteral("贵宾卡赠送金额")), in.giftPay);
    if (in.cardItems > Money()) part(byName(QStringLiteral("贵宾卡划卡项目")), in.cardItems);
    if (in.giftItems > Money()) part(byName(QStringLiteral("贵宾卡赠送项目")), in.giftItems);
    if (in.splitPayment) {
        const db::RecordSet split = db.query(
            QStringLiteral("SELECT SUM(Recv_Money) AS Recv_Money, SUM(Exchange_Money) AS Exchange_Money, PayMentCode"
                           " FROM Recv_Temp_MultiPC WHERE UserCode=? AND Computer_Name=? GROUP BY PayMentCode"),
            {in.userCode, in.computerName});
        for (const db::Row& r : split) part(r.text(QStringLiteral("PayMentCode")), r.money(QStringLiteral("Exchange_Money")));
    } else {
        // The change is taken off so that only the money kept is rated.
        part(in.payMentCode, in.received - in.change);
    }
    // Each rated amount gives up its plain share and gets it back times its rate: 100 points, 40
    // paid at rate 0.5 and a multiple of 1 give 100 - 40 + 20 = 80. Methods without a rate enter
    // neither sum.
    const Money result = points - ratedMoney * multiple + rated * multiple;
    return result.isNegative() ? Money() : result;
}

} // namespace

Money CalcuJifen(db::Database& db, const JifenInputs& in)
{
    Money multiple;
    QString cardType;
    if (!in.Remote_JiFen_Multiple.isEmpty()) {
        multiple = Money::parse(in.Remote_JiFen_Multiple);
    } else {
        const Money mode = Money::parse(GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("使用多张贵宾卡时获取积分的模式"),
                                                       QStringLiteral("1"),
                                                       QStringLiteral("1:第一张卡获取积分,99:最后一张卡获取积分")));
        // Every mode other than 1 takes the last card, not just 99. Without cards LastCardRow
        // gives 0, the multiple stays 0 and no points are earned.
        const int row = mode == Money::fromInt(1) ? 1 : LastCardRow();
        if (row > 0) {
            multiple = PayCards()[row].JiFen_Multiple;
            cardType = PayCards()[row].CardType;
        }
    }
    if (multiple <= Money()) return {};

    Money points;
    // Any other text in this setting selects the calculation by item.
    if (GetSystemSetup(db, QStringLiteral("贵宾卡"), QStringLiteral("积分计算方式"), QStringLiteral("按合计金额"))
        == QStringLiteral("按合计金额")) {
        bool stop = false;
        points = pointsByTotal(db, in, multiple, &stop);
        if (stop) return {};
    } else {
        points = pointsByItem(db, in, multiple);
    }
    if (points > Money()) points = ratedPoints(db, in, cardType, multiple, points);

    const Money limit = Money::parse(GetSystemSetup(db, QStringLiteral("贵宾卡"), QStringLiteral("积分计算的最大值"), QStringLiteral("0")));
    // The cap comes after the multiple and the payment rates; a limit of 0 or less means no cap.
    if (limit > Money() && points > limit) points = limit;
    return points.isNegative() ? Money() : points;
}

} // namespace cards
