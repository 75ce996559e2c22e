// The technicians' tips and the company tip paid with the bill: booked in
// XiaoFei / XiaoFei_Company and as other income, not as bill lines.
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "settlement/CheckTips.h"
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

// The mobile money that pays tips (MobileTipMoney) pays the technicians'
// tips first, then the company's; WeChat's before Alipay's.
struct MobileTipPlan {
    Money technicianWeChat, technicianAliPay, companyWeChat, companyAliPay;
};

MobileTipPlan planMobileTips(const SettleRequest& r)
{
    const MobileTipShares shares = MobileTipSharesOf(r);
    const Money technicians = MobileTechnicianTips(r);
    MobileTipPlan plan;
    plan.technicianWeChat = std::min(shares.weChat, technicians);
    plan.technicianAliPay = technicians - plan.technicianWeChat;
    plan.companyWeChat = shares.weChat - plan.technicianWeChat;
    plan.companyAliPay = shares.aliPay - plan.technicianAliPay;
    return plan;
}

void bookTipParts(Settlement& s, const QList<TipPart>& parts)
{
    for (const TipPart& p : parts) {
        technicianTip(s, p.emp, p.code, p.amount, p.amount);
        otherIncome(s, TechnicianKind, p.code, p.amount, p.amount);
    }
}

void technicianTips(Settlement& s, const MobileTipPlan& mobile)
{
    const SettleRequest& r = s.req;
    if (!(r.empTips > Money())) return;
    const QList<std::pair<QString, Money>> mobilePayers{{r.weChatPayCode, mobile.technicianWeChat},
                                                        {r.aliPayCode, mobile.technicianAliPay}};
    if (r.splitMode) {
        // The mobile money first, on what the card's splits leave of each
        // tip; the splits (the checks made them the rest) after.
        bookTipParts(s, SpreadTips(SplitTipsOwed(s.db, r), mobilePayers));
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
    QList<std::pair<QString, Money>> payers{{r.cardTip > Money() ? cardMethod(s) : QString(), r.cardTip}};
    payers += mobilePayers;
    QList<OwedTip> owed;
    for (const db::Row& t : s.db.query(QStringLiteral("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp "
                                                      "WHERE UserCode = ? AND Computer_Name = ? ORDER BY EmpCode"),
                                       {r.cashier, r.computerName}))
        owed.append({t.text(QStringLiteral("EmpCode")), t.money(QStringLiteral("XiaoFei"))});
    const QList<TipPart> parts = SpreadTips(owed, payers);
    for (const OwedTip& t : owed) {
        Money rest = t.amount;
        for (const TipPart& p : parts) {
            if (p.emp != t.emp) continue;
            technicianTip(s, t.emp, p.code, p.amount, p.amount);
            rest -= p.amount;
        }
        if (rest > Money()) technicianTip(s, t.emp, r.payMentCode, rest, rest);
    }
    // The other income by method, as the window's totals give it.
    Money rest = r.empTips;
    for (const auto& [code, amount] : payers) {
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
    // What the mobile money left after the technicians' tips, then the
    // window's method, or the splits (the checks made them the rest).
    if (mobile.companyWeChat > Money()) companyTip(s, r.weChatPayCode, mobile.companyWeChat, mobile.companyWeChat);
    if (mobile.companyAliPay > Money()) companyTip(s, r.aliPayCode, mobile.companyAliPay, mobile.companyAliPay);
    if (!r.splitMode) {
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
