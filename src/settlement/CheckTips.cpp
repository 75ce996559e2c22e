/*
 * Refuses a split payment whose tip records disagree with the amounts entered or with the money
 * taken. The checks go from each technician's tip, through the card-paid and company totals, to
 * the sums per payment method, and the first mismatch shows a message and ends the run. They only
 * read the till's temporary tables. The per-tip and total checks compare Exchange_Money, while the
 * checks per method hold XiaoFei_Money against Recv_Money.
 */
#include "settlement/CheckTips.h"

#include "platform/db/Database.h"
#include "settlement/CheckSupport.h"

#include <QHash>
#include <QMap>

namespace settlement {

namespace {

// Sums by payment method, letter case ignored as the columns compare, in
// the order the database returns the groups.
struct MethodSums {
    QStringList order;       // codes as read
    QMap<QString, Money> by; // upper-cased code -> sum
    bool has(const QString& code) const { return by.contains(code.toUpper()); }
    // A method without rows yields a default Money, which adds nothing to a total; callers that
    // must tell a missing method from a zero sum ask has first.
    Money of(const QString& code) const { return by.value(code.toUpper()); }
};

// The statement has to return the columns PayMentCode and Total, grouped by method.
MethodSums sumsByMethod(db::Database& db, const QString& sql, const QVariantList& values)
{
    MethodSums sums;
    for (const db::Row& row : db.query(sql, values)) {
        const QString code = row.text(QStringLiteral("PayMentCode"));
        sums.order << code;
        // insert replaces an earlier entry instead of adding to it, so the sums are right only
        // when the query returns one row per code, whatever its letter case.
        sums.by.insert(code.toUpper(), row.money(QStringLiteral("Total")));
    }
    return sums;
}

} // namespace

// Reads the card-paid splits into a map by upper-cased technician code, then walks the tips in
// code order and takes each one's card sum off. The order matters to the caller, since SpreadTips
// hands out the mobile money along this list.
QList<OwedTip> SplitTipsOwed(db::Database& db, const SettleRequest& request)
{
    const QVariantList till = tillValues(request);
    QHash<QString, Money> card;
    for (const db::Row& row : db.query(QStringLiteral("SELECT EmpCode, SUM(Exchange_Money) AS Total FROM "
                                                      "XiaoFei_RecvTemp_List WHERE ")
                                           + tillWhere() + QStringLiteral(" AND COALESCE(SourceID, 0) = 1 GROUP BY EmpCode"),
                                       till))
        card.insert(row.text(QStringLiteral("EmpCode")).toUpper(), row.money(QStringLiteral("Total")));
    QList<OwedTip> owed;
    for (const db::Row& tip : db.query(QStringLiteral("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp WHERE ") + tillWhere()
                                           + QStringLiteral(" ORDER BY EmpCode"),
                                       till)) {
        const QString emp = tip.text(QStringLiteral("EmpCode"));
        // A tip of 100 with 30 in card-paid splits leaves 70; without a card split the whole 100
        // stays owed. The full card sum comes off each row, which presumes one tip row per
        // technician.
        owed.append({emp, tip.money(QStringLiteral("XiaoFei")) - card.value(emp.toUpper())});
    }
    return owed;
}

bool CheckTips(db::Database& db, const SettleRequest& request)
{
    if (!request.splitMode) return true;
    const QVariantList till = tillValues(request);

    if (!request.empTips.isZero()) {
        // The mobile money that pays tips pays each technician's as the
        // settlement books it; the splits pay the rest.
        QHash<QString, Money> mobile;
        // Parts are added up under the upper-cased code, so several parts for one technician count
        // together and the lookup below ignores letter case.
        for (const TipPart& p : SpreadTips(SplitTipsOwed(db, request), {{QString(), MobileTechnicianTips(request)}}))
            mobile[p.emp.toUpper()] += p.amount;
        const db::RecordSet tips = db.query(
            QStringLiteral("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp WHERE ") + tillWhere() + QStringLiteral(" ORDER BY ID"),
            till);
        for (const db::Row& tip : tips) {
            const QString emp = tip.text(QStringLiteral("EmpCode"));
            // A tip of 100 that gets 40 of the mobile money needs splits of exactly 60. The split
            // query does not filter on SourceID, so card-paid splits count towards those 60.
            const Money splitDue = tip.money(QStringLiteral("XiaoFei")) - mobile.value(emp.toUpper());
            const db::Row split = db.query(QStringLiteral("SELECT COUNT(*) AS N, SUM(Exchange_Money) AS Total FROM "
                                                          "XiaoFei_RecvTemp_List WHERE ")
                                               + tillWhere() + QStringLiteral(" AND EmpCode = ?"),
                                           till + QVariantList{emp})
                                      .first();
            // COUNT tells a tip without splits from one whose splits add up to zero. Having no
            // splits is accepted only when the mobile money covers the whole tip; otherwise the
            // cashier is told to enter them.
            if (split.toInt(QStringLiteral("N")) == 0 && splitDue.isZero()) continue;
            if (split.toInt(QStringLiteral("N")) == 0) {
                CheckMessage(request, emp + QStringLiteral(" 号技师的小费付款方式并没有设置。使用 “多种付款方式” 结帐时，也要设置技师小费的收款方式。请点击 “小费明细” 进入。"));
                return false;
            }
            if (split.money(QStringLiteral("Total")) != splitDue) {
                CheckMessage(request, emp + QStringLiteral(" 号技师小费的 “多种付款方式” 的本位币金额与所录入的小费金额不同，不可以结帐确认！"));
                return false;
            }
        }
    }

    if (!request.cardTip.isZero()) {
        const Money cardPaid = Money::fromDb(db.scalar(
            QStringLiteral("SELECT SUM(Exchange_Money) FROM XiaoFei_RecvTemp_List WHERE ") + tillWhere()
                + QStringLiteral(" AND COALESCE(SourceID, 0) = 1"),
            till));
        if (cardPaid != request.cardTip) {
            CheckMessage(request, QStringLiteral("技师小费付款分配表中的贵宾卡支付小费记录的金额合计与“卡付小费”不相同，结帐无效！"));
            return false;
        }
    }

    if (!request.companyTip.isZero()) {
        const Money split = Money::fromDb(db.scalar(
            QStringLiteral("SELECT SUM(Exchange_Money) FROM XiaoFei_Company_RecvTemp WHERE ") + tillWhere(), till));
        // The mobile share has no split row of its own: a company tip of 50 with 20 paid by mobile
        // money needs splits of 30.
        if (split != request.companyTip - MobileCompanyTip(request)) {
            CheckMessage(request, QStringLiteral("公司小费的付款方式分配表中的本位币金额与所录入的金额不同，不能完成结帐操作！"));
            return false;
        }
    }

    // With neither kind of tip entered there is nothing to hold against the takings. The card-paid
    // total has already been checked by then.
    if (request.empTips.isZero() && request.companyTip.isZero()) return true;

    // Card-paid splits (SourceID 1) are left out, so they are not held against the money taken in
    // a method; a NULL SourceID counts as 0.
    const MethodSums emp = sumsByMethod(
        db, QStringLiteral("SELECT PayMentCode, SUM(XiaoFei_Money) AS Total FROM XiaoFei_RecvTemp_List WHERE ") + tillWhere()
                + QStringLiteral(" AND COALESCE(SourceID, 0) = 0 GROUP BY PayMentCode ORDER BY PayMentCode"),
        till);
    const MethodSums company = sumsByMethod(
        db, QStringLiteral("SELECT PayMentCode, SUM(XiaoFei_Money) AS Total FROM XiaoFei_Company_RecvTemp WHERE ")
                + tillWhere() + QStringLiteral(" GROUP BY PayMentCode ORDER BY PayMentCode"),
        till);
    const MethodSums taken = sumsByMethod(
        db, QStringLiteral("SELECT PayMentCode, SUM(Recv_Money) AS Total FROM Recv_Temp_MultiPC WHERE ") + tillWhere()
                + QStringLiteral(" GROUP BY PayMentCode ORDER BY PayMentCode"),
        till);

    // Holds one kind of tip against the takings, method by method. A zero sum passes even when
    // nothing was taken in that method; any other sum needs the method among the takings and may
    // equal its amount but not exceed it.
    const auto fits = [&](const MethodSums& tips, const QString& kind, const QString& what) {
        for (const QString& code : tips.order) {
            const Money sum = tips.of(code);
            if (sum.isZero()) continue;
            if (!taken.has(code)) {
                CheckMessage(request, kind + QStringLiteral(" --> 收款方式为：") + PayMentName(db, code)
                                          + QStringLiteral(" 在收款表中并不存在 ，不允许结帐确认！"));
                return false;
            }
            if (sum > taken.of(code)) {
                CheckMessage(request, QStringLiteral("收款方式为：") + PayMentName(db, code) + QStringLiteral(" 的")
                                          + what + QStringLiteral("金额大于收款金额，不允许结帐确认！"));
                return false;
            }
        }
        return true;
    };
    if (!fits(emp, QStringLiteral("技师小费"), QStringLiteral("技师小费"))) return false;
    if (!fits(company, QStringLiteral("公司小费"), QStringLiteral("公司小费"))) return false;

    // Each kind may fit alone and still be too much together: 60 for technicians and 50 for the
    // company pass singly against 100 taken, but 110 does not. Walking the takings is enough,
    // because fits has already refused every method with a non-zero tip sum that is missing there.
    for (const QString& code : taken.order) {
        if (emp.of(code) + company.of(code) > taken.of(code)) {
            CheckMessage(request, QStringLiteral("收款方式为：") + PayMentName(db, code)
                                      + QStringLiteral(" 的公司小费与技师小费的合计金额大于收款金额，不允许结帐确认！"));
            return false;
        }
    }
    return true;
}

} // namespace settlement
