// The technicians' tips and the company tip paid with the bill: booked in
// XiaoFei / XiaoFei_Company and as other income, not as bill lines.
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleSteps.h"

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

void technicianTips(Settlement& s)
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
    // the rest is paid by the window's method.
    Money budget = r.cardTip;
    const db::RecordSet rs = s.db.query(QStringLiteral("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp "
                                                       "WHERE UserCode = ? AND Computer_Name = ? ORDER BY EmpCode"),
                                        {r.cashier, r.computerName});
    for (const db::Row& t : rs) {
        const QString emp = t.text(QStringLiteral("EmpCode"));
        const Money tip = t.money(QStringLiteral("XiaoFei"));
        Money card;
        if (budget > Money()) {
            card = budget >= tip ? tip : budget;
            budget -= card;
        }
        if (card > Money()) technicianTip(s, emp, cardMethod(s), card, card);
        const Money rest = tip - card;
        if (rest > Money()) technicianTip(s, emp, r.payMentCode, rest, rest);
    }
    if (r.cardTip > Money()) otherIncome(s, TechnicianKind, cardMethod(s), r.cardTip, r.cardTip);
    const Money rest = r.empTips - r.cardTip;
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

void companyTips(Settlement& s)
{
    const SettleRequest& r = s.req;
    if (!(r.companyTip > Money())) return;
    if (!r.splitMode) {
        companyTip(s, r.payMentCode, r.companyTip, r.companyTip);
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
    technicianTips(s);
    stampEnteredTips(s);
    companyTips(s);
}

} // namespace settlement
