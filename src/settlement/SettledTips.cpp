// The technicians' tips and the company tip paid with the bill: booked in
// XiaoFei / XiaoFei_Company and as other income, not as bill lines.
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleSteps.h"

#include <algorithm>

namespace settlement {

namespace {

const QString TechnicianKind = QStringLiteral("技师小费");
const QString CompanyKind = QStringLiteral("公司小费");

void otherIncome(Settlement& s, const QString& kind, const QString& code, Money amount, Money home)
{
    s.db.exec(QStringLiteral("INSERT INTO Other_RecvList (SourceID, BillID, RecvType, PayMentCode, CurrencyID, Cy_Money, "
                             "Left_Money, RecvUser, RecvTime) VALUES (0, ?, ?, ?, 1, ?, ?, ?, ?)"),
              {s.billId, kind, code, amount.toDb(), home.toDb(), s.req.cashier, s.payTime});
}

void technicianTip(Settlement& s, const QString& emp, const QString& code, Money amount, Money home)
{
    s.db.exec(QStringLiteral("INSERT INTO XiaoFei (BillID, EmpCode, XiaoFei, Exchange_Money, PayMentCode, CurrencyID, "
                             "RecvUser, RecvTime, RecvMode, BG) VALUES (?, ?, ?, ?, ?, 1, ?, ?, 0, ?)"),
              {s.billId, emp, amount.toDb(), home.toDb(), code, s.req.cashier, s.payTime, text(s.req.tipRemarks.value(emp))});
}

void companyTip(Settlement& s, const QString& code, Money amount, Money home)
{
    s.db.exec(QStringLiteral("INSERT INTO XiaoFei_Company (BillID, XiaoFei, Exchange_Money, PayMentCode, CurrencyID, "
                             "RecvUser, RecvTime, RecvMode) VALUES (?, ?, ?, ?, 1, ?, ?, 0)"),
              {s.billId, amount.toDb(), home.toDb(), code, s.req.cashier, s.payTime});
    otherIncome(s, CompanyKind, code, amount, home);
}

QString cardMethod(Settlement& s)
{
    const QString code = PayMentCodeNamed(s.db, QStringLiteral("贵宾卡付款"));
    if (code.isEmpty()) throw SettleConflict(QStringLiteral("付款方式“贵宾卡付款”不存在"));
    return code;
}

// In single mode the mobile money that pays tips (MobileTipMoney) pays the
// technicians' tips first, then the company's; WeChat's before Alipay's.
struct MobileTipPlan {
    Money technicianWeChat, technicianAliPay, companyWeChat, companyAliPay;
};

MobileTipPlan planMobileTips(const SettleRequest& r)
{
    const MobileTipShares shares = MobileTipSharesOf(r);
    const Money technicians = std::min(shares.weChat + shares.aliPay, std::max(r.empTips - r.cardTip, Money()));
    MobileTipPlan plan;
    plan.technicianWeChat = std::min(shares.weChat, technicians);
    plan.technicianAliPay = technicians - plan.technicianWeChat;
    plan.companyWeChat = shares.weChat - plan.technicianWeChat;
    plan.companyAliPay = shares.aliPay - plan.technicianAliPay;
    return plan;
}

// A payment apart from the window's method that pays the technicians' tips
// in code order until it is used up.
struct TipPayer {
    QString code;
    Money left;
    Money take(Money tip)
    {
        const Money part = std::min(left, tip);
        if (!(part > Money())) return {};
        left -= part;
        return part;
    }
};

void technicianTips(Settlement& s, const MobileTipPlan& mobile)
{
    const SettleRequest& r = s.req;
    if (!(r.empTips > Money())) return;
    if (r.splitMode) {
        const db::RecordSet rs = s.db.query(
            QStringLiteral("SELECT EmpCode, PayMentCode, SUM(XiaoFei_Money) AS M, SUM(Exchange_Money) AS E "
                           "FROM XiaoFei_RecvTemp_List WHERE UserCode = ? AND Computer_Name = ? "
                           "GROUP BY EmpCode, PayMentCode ORDER BY EmpCode, PayMentCode"),
            {r.cashier, r.computerName});
        for (const db::Row& g : rs) {
            const Money amount = g.money(QStringLiteral("M"));
            if (amount.isZero()) continue;
            const Money home = g.money(QStringLiteral("E"));
            const QString code = g.text(QStringLiteral("PayMentCode"));
            technicianTip(s, g.text(QStringLiteral("EmpCode")), code, amount, home);
            otherIncome(s, TechnicianKind, code, amount, home);
        }
        return;
    }

    // One method: the card-paid tips go to the technicians in code order,
    // then the mobile money that pays them, and the rest is paid by the
    // window's method.
    TipPayer payers[] = {{r.cardTip > Money() ? cardMethod(s) : QString(), r.cardTip},
                         {r.weChatPayCode, mobile.technicianWeChat},
                         {r.aliPayCode, mobile.technicianAliPay}};
    const db::RecordSet rs = s.db.query(QStringLiteral("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp "
                                                       "WHERE UserCode = ? AND Computer_Name = ? ORDER BY EmpCode"),
                                        {r.cashier, r.computerName});
    for (const db::Row& t : rs) {
        const QString emp = t.text(QStringLiteral("EmpCode"));
        Money rest = t.money(QStringLiteral("XiaoFei"));
        for (TipPayer& p : payers) {
            const Money part = p.take(rest);
            if (!(part > Money())) continue;
            technicianTip(s, emp, p.code, part, part);
            rest -= part;
        }
        if (rest > Money()) technicianTip(s, emp, r.payMentCode, rest, rest);
    }
    // The other income by method, as the window's totals give it.
    Money rest = r.empTips;
    for (const auto& [code, amount] : {std::pair{payers[0].code, r.cardTip},
                                       std::pair{payers[1].code, mobile.technicianWeChat},
                                       std::pair{payers[2].code, mobile.technicianAliPay}}) {
        if (!(amount > Money())) continue;
        otherIncome(s, TechnicianKind, code, amount, amount);
        rest -= amount;
    }
    if (rest > Money()) otherIncome(s, TechnicianKind, r.payMentCode, rest, rest);
}

// The entered tips the window counted belong to this bill; one settled or
// cancelled meanwhile would be paid twice or paid while void.
void stampEnteredTips(Settlement& s)
{
    const QList<qint64>& counted = s.req.countedTipIds;
    if (counted.isEmpty()) return;
    QVariantList params = ids(counted);
    params.prepend(s.billId);
    const int stamped = s.db.exec(QStringLiteral("UPDATE XiaoFei_Temp SET BillID = ? WHERE ID IN (%1) "
                                                 "AND (BillID IS NULL OR BillID = 0) AND CancelTime IS NULL")
                                      .arg(db::placeholders(counted.size())),
                                  params);
    if (stamped != counted.size()) throw SettleConflict(TipsChangedReason);
}

void companyTips(Settlement& s, const MobileTipPlan& mobile)
{
    const SettleRequest& r = s.req;
    if (!(r.companyTip > Money())) return;
    if (!r.splitMode) {
        // What the mobile money left after the technicians' tips, then the window's method.
        if (mobile.companyWeChat > Money()) companyTip(s, r.weChatPayCode, mobile.companyWeChat, mobile.companyWeChat);
        if (mobile.companyAliPay > Money()) companyTip(s, r.aliPayCode, mobile.companyAliPay, mobile.companyAliPay);
        const Money rest = r.companyTip - mobile.companyWeChat - mobile.companyAliPay;
        if (rest > Money()) companyTip(s, r.payMentCode, rest, rest);
        return;
    }
    const db::RecordSet rs = s.db.query(
        QStringLiteral("SELECT PayMentCode, SUM(XiaoFei_Money) AS M, SUM(Exchange_Money) AS E FROM XiaoFei_Company_RecvTemp "
                       "WHERE UserCode = ? AND Computer_Name = ? GROUP BY PayMentCode ORDER BY PayMentCode"),
        {r.cashier, r.computerName});
    for (const db::Row& g : rs) {
        const Money amount = g.money(QStringLiteral("M"));
        if (!amount.isZero())
            companyTip(s, g.text(QStringLiteral("PayMentCode")), amount, g.money(QStringLiteral("E")));
    }
}

} // namespace

void WriteTips(Settlement& s)
{
    const MobileTipPlan mobile = planMobileTips(s.req);
    technicianTips(s, mobile);
    stampEnteredTips(s);
    companyTips(s, mobile);
}

} // namespace settlement
