// The bill's payment lines (Bills_Currency) and their authorising users.
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleSteps.h"

namespace settlement {

namespace {

void insertLine(Settlement& s, const QString& code, Money amount, Money home)
{
    s.db.exec(QStringLiteral("INSERT INTO Bills_Currency (BillID, PayMentCode, CurrencyID, Cy_Money, Left_Money) "
                             "VALUES (?, ?, 1, ?, ?)"),
              {s.billId, code, amount.toDb(), home.toDb()});
}

// The till's tip shares of one payment method in `table`, subtracted from
// its split line.
void subtractTips(Settlement& s, const QString& table, const QString& extra, const QString& code, Money& amount,
                  Money& home)
{
    const db::RecordSet rs = s.db.query(
        QStringLiteral("SELECT SUM(XiaoFei_Money) AS M, SUM(Exchange_Money) AS E, COUNT(*) AS N FROM %1 "
                       "WHERE UserCode = ? AND Computer_Name = ? AND PayMentCode = ?%2")
            .arg(table, extra),
        {s.req.cashier, s.req.computerName, code});
    if (rs.isEmpty() || rs.first().toInt(QStringLiteral("N")) == 0) return;
    amount -= rs.first().money(QStringLiteral("M"));
    home -= rs.first().money(QStringLiteral("E"));
}

} // namespace

void WritePaymentLines(Settlement& s)
{
    const SettleRequest& r = s.req;

    // The split, one line per method less the tips it carries.
    if (r.splitMode) {
        const db::RecordSet split = s.db.query(
            QStringLiteral("SELECT PayMentCode, SUM(Recv_Money) AS Recv_Money, SUM(Exchange_Money) AS Exchange_Money "
                           "FROM Recv_Temp_MultiPC WHERE UserCode = ? AND Computer_Name = ? GROUP BY PayMentCode "
                           "ORDER BY PayMentCode"),
            {r.cashier, r.computerName});
        for (const db::Row& row : split) {
            Money amount = row.money(QStringLiteral("Recv_Money"));
            if (amount.isZero()) continue;
            Money home = row.money(QStringLiteral("Exchange_Money"));
            const QString code = row.text(QStringLiteral("PayMentCode"));
            if (r.empTips > Money())
                subtractTips(s, QStringLiteral("XiaoFei_RecvTemp_List"),
                             QStringLiteral(" AND COALESCE(SourceID, 0) = 0"), code, amount, home);
            if (r.companyTip > Money())
                subtractTips(s, QStringLiteral("XiaoFei_Company_RecvTemp"), QString(), code, amount, home);
            if (!amount.isZero()) insertLine(s, code, amount, home);
        }
    }

    // The special kinds, each on its method found by name. The mobile money
    // that pays tips is booked with the tips, not as a line of the bill.
    const MobileTipShares mobileTips = MobileTipSharesOf(r);
    struct Special {
        Money amount;
        QString name; // the method's name, or empty when `code` is given
        QString code;
    };
    const Special specials[] = {
        {r.cardMoney, QStringLiteral("贵宾卡付款"), {}},
        {r.cardGiftMoney, QStringLiteral("贵宾卡赠送金额"), {}},
        {r.cardItemMoney, QStringLiteral("贵宾卡划卡项目"), {}},
        {r.cardGiftItemMoney, QStringLiteral("贵宾卡赠送项目"), {}},
        {r.remoteCardMoney, QStringLiteral("远程贵宾卡付款"), {}},
        {r.couponFaceMoney, QStringLiteral("优惠券金额"), {}},
        {r.couponItemMoney, QStringLiteral("优惠券项目"), {}},
        {r.weChatMoney - mobileTips.weChat, {}, r.weChatPayCode},
        {r.aliPayMoney - mobileTips.aliPay, {}, r.aliPayCode},
    };
    bool anySpecial = false;
    for (const Special& k : specials) {
        if (!(k.amount > Money())) continue;
        anySpecial = true;
        const QString code = k.name.isEmpty() ? k.code : PayMentCodeNamed(s.db, k.name);
        // The checks refuse a bill whose method is missing; one deleted
        // since is not booked on no method.
        if (code.isEmpty())
            throw SettleConflict(QStringLiteral("付款方式“%1”不存在").arg(k.name.isEmpty() ? QStringLiteral("手机支付") : k.name));
        insertLine(s, code, k.amount, k.amount);
    }

    // The window's one method pays the rest.
    if (!r.splitMode) {
        const Money rest = MethodPayMoney(r);
        if (!(rest.isZero() && anySpecial)) insertLine(s, r.payMentCode, rest, rest);
    }

    for (const auto& auth : r.authPayList)
        s.db.exec(QStringLiteral("UPDATE Bills_Currency SET AuthUser = ? WHERE BillID = ? AND PayMentCode = ?"),
                  {auth.second, s.billId, auth.first});
}

} // namespace settlement
