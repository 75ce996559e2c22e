/*
 * Works out a bill's figures at checkout from its OrderTemp lines: totals, what is left to pay,
 * amounts under another price kind, and the number of guests. BillFilter turns the order IDs into
 * an SQL condition and its arguments, and the reads of OrderTemp here are limited by that pair.
 * PriceModeAmounts computes received amounts without writing them, and ApplyPriceMode stores them.
 * The payment sums touch no database and work on the values handed in.
 */
#include "checkout/PayBill.h"

#include "core/Rounding.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace checkout {

QString BillFilter::condition(const QString& column) const
{
    // An empty list must match no line; IN with nothing between its brackets is not standard SQL.
    if (orderIds.isEmpty()) return QStringLiteral("(1=0)");
    return QStringLiteral("(") + column + QStringLiteral(" IN (") + db::placeholders(orderIds.size()) + QStringLiteral("))");
}

// One value per placeholder of condition(), and none for an empty list. The two must be used
// together, with the arguments at the place where the condition stands in the statement.
QVariantList BillFilter::args() const
{
    QVariantList a;
    a.reserve(orderIds.size());
    for (qint64 id : orderIds) a << id;
    return a;
}

QString PriceModeCaption(int mode)
{
    switch (mode) {
    case MemberPrice: return QStringLiteral("会员价");
    case GroupPrice: return QStringLiteral("团体价");
    case FeePrice: return QStringLiteral("套票价");
    default: return QStringLiteral("标准价");
    }
}

db::RecordSet LoadBillLines(db::Database& db, const BillFilter& bill)
{
    // COALESCE sorts a missing value with the blank ones on every engine, and OrderID keeps the
    // order of otherwise equal lines stable.
    return db.query(QStringLiteral("SELECT * FROM OrderTemp WHERE ") + bill.condition()
                        + QStringLiteral(" ORDER BY COALESCE(HandCode,''), COALESCE(PriceId,''), COALESCE(EmpCode,''),"
                                         " COALESCE(HouseCode,''), OrderID"),
                    bill.args());
}

bool HasOtherOrders(const db::RecordSet& lines)
{
    for (const db::Row& r : lines)
        if (r.toInt(QStringLiteral("Other_OrdersID")) > 0) return true;
    return false;
}

// The names are keyed by the code in upper case, so a lookup must upper-case its code too. Codes
// that differ only in letter case are asked for once, and a code without a Prices row gets no
// entry.
QMap<QString, QString> PriceNameList(db::Database& db, const db::RecordSet& lines)
{
    QMap<QString, QString> names;
    QStringList codes;
    QSet<QString> seen;
    for (const db::Row& r : lines) {
        const QString code = r.text(QStringLiteral("PriceId"));
        if (seen.contains(code.toUpper())) continue;
        seen.insert(code.toUpper());
        codes << code;
    }
    if (codes.isEmpty()) return names;
    QVariantList args;
    for (const QString& c : codes) args << c;
    const db::RecordSet rows = db.query(QStringLiteral("SELECT PriceID, PriceName FROM Prices WHERE PriceID IN (")
                                            + db::placeholders(args.size()) + QStringLiteral(")"),
                                        args);
    for (const db::Row& r : rows) names.insert(r.text(QStringLiteral("PriceID")).toUpper(), r.text(QStringLiteral("PriceName")));
    return names;
}

QString ItemSummary(db::Database& db, const BillFilter& bill)
{
    // The LEFT JOIN keeps an item that has no Prices row, and MAX is there because the grouping is
    // by PriceId alone. Lines with no quantity or no amount due are left out.
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT o.PriceId AS PriceId, MAX(p.PriceName) AS PriceName, SUM(o.ItemNum) AS Num"
                       " FROM OrderTemp o LEFT JOIN Prices p ON p.PriceID=o.PriceId WHERE ")
            + bill.condition(QStringLiteral("o.OrderID"))
            + QStringLiteral(" AND o.ItemNum>0 AND o.ShouldMoney>0 GROUP BY o.PriceId ORDER BY o.PriceId"),
        bill.args());
    QStringList parts;
    for (const db::Row& r : rows)
        parts << r.text(QStringLiteral("PriceName")) + QStringLiteral("-") + r.money(QStringLiteral("Num")).toString();
    return parts.join(QStringLiteral("，"));
}

BillTotals SumBill(const db::RecordSet& lines, Money technicianTips, Money companyTip)
{
    BillTotals t;
    for (const db::Row& r : lines) {
        t.quantity += r.money(QStringLiteral("ItemNum"));
        t.shouldMoney += r.money(QStringLiteral("ShouldMoney"));
        t.recvMoney += r.money(QStringLiteral("RecvMoney"));
    }
    // The reduction is taken before tips, which raise both totals alike. With 300 due, 260
    // received, tips of 50 and a company tip of 10, it is 40 and the totals are 360 and 320.
    t.brokeMoney = t.shouldMoney - t.recvMoney;
    t.labShould = t.shouldMoney + technicianTips + companyTip;
    t.labRecv = t.recvMoney + technicianTips + companyTip;
    return t;
}

Money AmountStillDue(Money labRecvMoney, const OtherPayments& p)
{
    // The result is not held at 0: payments above the amount give a negative figure.
    return labRecvMoney - (p.giftPay + p.cardPay + p.cardItems + p.giftItems) - p.cardTip - p.couponFace
         - p.couponItems - p.remoteCard - p.mobile;
}

Money TipsLeftToPay(Money empTips, Money cardTip, Money companyTip)
{
    // A card tip counts against the technicians' tips only. With tips of 50, a card tip of 60 and
    // a company tip of 10 the result is 10, since the 10 over does not reduce the company's part.
    const Money technicians = empTips - cardTip;
    return std::max(technicians, Money()) + std::max(companyTip, Money());
}

Money MobilePayProposal(Money amountDue, Money tipsLeft, bool splitMode)
{
    // In split mode the tips are left out of the proposal: 320 due with 60 in tips proposes 260,
    // and never less than 0. Otherwise the amount due is passed on unchanged, even if negative.
    if (!splitMode) return amountDue;
    return std::max(amountDue - tipsLeft, Money());
}

namespace {

// The Prices column of a price kind.
QString priceColumn(int mode)
{
    switch (mode) {
    case MemberPrice: return QStringLiteral("CardPrice");
    case GroupPrice: return QStringLiteral("GroupPrice");
    case FeePrice: return QStringLiteral("FeePrice");
    // An empty name means the standard price, and both callers branch on it before building SQL.
    // The name is joined into the statement as text, so it must stay one of these fixed words.
    default: return {};
    }
}

// The price of the kind when it applies: present, not below 0 and not the
// standard price. A missing price keeps the standard amount as a negative
// one does, instead of making the item free.
bool kindPriceApplies(const db::Row& r, Money* price)
{
    if (r.isNull(QStringLiteral("KindPrice"))) return false;
    const Money p = r.money(QStringLiteral("KindPrice"));
    // False also when the kind's price equals the standard one, so the recorded amount stands and
    // is not recomputed. *price is set only when the result is true.
    if (p.isNegative() || p == r.money(QStringLiteral("Price"))) return false;
    *price = p;
    return true;
}

} // namespace

// Returns the received amount for each order ID the price kind affects. For a kind other than the
// standard, locked lines are skipped, the item charge is worked out first, and the room charge is
// then added to it.
QHash<qint64, Money> PriceModeAmounts(db::Database& db, const BillFilter& bill, int mode)
{
    QHash<qint64, Money> amounts;
    const QString column = priceColumn(mode);
    if (column.isEmpty()) {
        const db::RecordSet lines = db.query(QStringLiteral("SELECT OrderID, ShouldMoney FROM OrderTemp WHERE ") + bill.condition()
                                                 + QStringLiteral(" AND PriceId<>'999' AND Other_OrdersID IS NULL"),
                                             bill.args());
        for (const db::Row& r : lines) amounts.insert(r.toInt(QStringLiteral("OrderID")), r.money(QStringLiteral("ShouldMoney")));
        return amounts;
    }
    const int roundMode = OrderRoundMode();

    const db::RecordSet items = db.query(
        QStringLiteral("SELECT o.OrderID AS OrderID, o.ItemNum AS ItemNum, o.PriceMoney AS PriceMoney, p.Price AS Price, p.")
            + column + QStringLiteral(" AS KindPrice FROM OrderTemp o JOIN Prices p ON o.PriceId=p.PriceID WHERE ")
            + bill.condition(QStringLiteral("o.OrderID")) + QStringLiteral(" AND COALESCE(o.Money_Locked,0)=0"),
        bill.args());
    for (const db::Row& r : items) {
        Money price;
        // A kind price of 88 for a quantity of 2 gives 176, then rounded by the order mode.
        // Without a kind price the recorded PriceMoney is taken as it is.
        const Money recv = kindPriceApplies(r, &price) ? RoundMoney(price * r.money(QStringLiteral("ItemNum")), roundMode)
                                                       : r.money(QStringLiteral("PriceMoney"));
        amounts.insert(r.toInt(QStringLiteral("OrderID")), recv);
    }

    // Must follow the item pass, whose amounts it builds on. The join is on HousePriceID, so the
    // room's kind price is judged apart from the item's.
    const db::RecordSet rooms = db.query(
        QStringLiteral("SELECT o.OrderID AS OrderID, o.RecvMoney AS RecvMoney, o.HousePrice_Num AS HousePrice_Num,"
                       " o.HousePrice_Money AS HousePrice_Money, p.Price AS Price, p.")
            + column + QStringLiteral(" AS KindPrice FROM OrderTemp o JOIN Prices p ON o.HousePriceID=p.PriceID WHERE ")
            + bill.condition(QStringLiteral("o.OrderID"))
            + QStringLiteral(" AND COALESCE(o.Money_Locked,0)=0 AND o.HousePrice_Num>0"),
        bill.args());
    for (const db::Row& r : rooms) {
        Money price;
        const qint64 id = r.toInt(QStringLiteral("OrderID"));
        const Money current = amounts.value(id, r.money(QStringLiteral("RecvMoney")));
        // The sum is rounded, not the room charge alone: 176 for the item plus 2 at 30 rounds 236.
        // Without a kind price the recorded room charge is added unrounded.
        const Money recv = kindPriceApplies(r, &price)
                             ? RoundMoney(current + price * r.money(QStringLiteral("HousePrice_Num")), roundMode)
                             : current + r.money(QStringLiteral("HousePrice_Money"));
        amounts.insert(id, recv);
    }
    return amounts;
}

// The amounts are read and written in one transaction, so the bill never ends up with only some of
// its lines changed. Lines that PriceModeAmounts leaves out keep their RecvMoney.
void ApplyPriceMode(db::Database& db, const BillFilter& bill, int mode)
{
    db::Transaction tx(db);
    // The conditions must match those of the standard branch in PriceModeAmounts, or the computed
    // and the stored amounts would differ.
    if (priceColumn(mode).isEmpty()) {
        db.exec(QStringLiteral("UPDATE OrderTemp SET RecvMoney=ShouldMoney WHERE ") + bill.condition()
                    + QStringLiteral(" AND PriceId<>'999' AND Other_OrdersID IS NULL"),
                bill.args());
        tx.commit();
        return;
    }
    const QHash<qint64, Money> amounts = PriceModeAmounts(db, bill, mode);
    for (auto it = amounts.cbegin(); it != amounts.cend(); ++it)
        db.exec(QStringLiteral("UPDATE OrderTemp SET RecvMoney=? WHERE OrderID=?"), {it.value().toDb(), it.key()});
    tx.commit();
}

int DefaultGuestNum(db::Database& db, const BillFilter& bill)
{
    const QString cond = bill.condition();
    int guests = int(db.scalar(QStringLiteral("SELECT COUNT(DISTINCT HandCode) FROM OrderTemp WHERE ") + cond
                                   + QStringLiteral(" AND COALESCE(HandCode,'')<>''"),
                               bill.args())
                         .toLongLong());
    // With one tag or none, the technicians are counted instead if they are more: one tag with
    // three technicians makes 3 guests, one tag with none stays 1. The second count asks for a tag
    // too, so a bill without tags gives 0.
    if (guests <= 1) {
        const int techs = int(db.scalar(QStringLiteral("SELECT COUNT(DISTINCT EmpCode) FROM OrderTemp WHERE ") + cond
                                            + QStringLiteral(" AND COALESCE(HandCode,'')<>'' AND COALESCE(EmpCode,'')<>''"
                                                             " AND ItemNum>0"),
                                        bill.args())
                                  .toLongLong());
        if (techs >= guests) guests = techs;
    }
    return guests;
}

// Returns the entry as first set up when the count is refused; otherwise it carries the rounded
// count and whether to ask first.
GuestCountEntry CheckGuestCount(const QString& typed)
{
    GuestCountEntry e;
    const Money n = Money::typed(typed);
    if (n.isNegative()) return e;
    // Whole guests, halves to the even neighbour.
    const Money whole = n.truncated(0);
    const Money frac = n - whole;
    qint64 g = whole.units() / Money::Scale;
    const Money half = Money::parse(QStringLiteral("0.5"));
    // 2.5 becomes 2, 3.5 becomes 4, and 2.6 becomes 3.
    if (frac > half || (frac == half && g % 2 != 0)) ++g;
    // A count the bill's guest number cannot hold is refused like one below 0,
    // never wrapped round to another number.
    if (g > std::numeric_limits<int>::max()) return e;
    e.guests = int(g);
    // Zero, or 10 and more, is unusual enough to need a confirmation. The question shows the
    // number as typed, not the rounded count.
    if (n.isZero() || n >= Money::fromInt(10)) {
        e.verdict = GuestCountEntry::Confirm;
        e.question = QStringLiteral("你确定实际客人数为: ") + n.toString() + QStringLiteral(" 人吗?");
    } else {
        e.verdict = GuestCountEntry::Accepted;
    }
    return e;
}

// Unlike the standard branch of ApplyPriceMode, this also resets lines that carry an
// Other_OrdersID.
void RestoreRecvMoney(db::Database& db, const BillFilter& bill)
{
    db.tryExec(QStringLiteral("UPDATE OrderTemp SET RecvMoney=ShouldMoney WHERE PriceId<>'999' AND ") + bill.condition(),
               bill.args());
}

} // namespace checkout
