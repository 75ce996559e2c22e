/*
 * Sums what cashiers took in a period and turns it into rows of two report tables, then reads
 * those rows back as data for printing. For the settlement report, FillLoginUserRecv has the sums
 * queried, passes them to ComputeCashReport, which works without the database, and stores the
 * resulting rows; SettlementReportData reads them back in group order. FillRptAllSum and
 * ItemSummaryData form the same pair for the item summary. The two halves meet only in the table
 * rows, keyed by the operator's code, so filling has to come before reading. The commission text
 * and the payer text of the item summary are not stored: the filling functions return them and the
 * caller hands them on.
 */
#include "receipts/cashreport/CashReport.h"

#include "core/GroupCommission.h"
#include "core/Lookups.h"
#include "core/ErrorLog.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/RecordSet.h"

#include <QSet>
#include <algorithm>

namespace receipts {

namespace {

// Both texts are compared in SQL with Other_RecvList.RecvType, so they must equal the stored
// values. One query selects by them and another excludes by them; changing only one use would
// count these receipts twice or not at all.
const QString CardIssue = QStringLiteral("贵宾卡发行");
const QString CardTopUp = QStringLiteral("贵宾卡充值");

// The bar's maximum is fixed at 5, so the values passed here must stay within 1 to 5. The test is
// needed because calling an empty std::function throws.
void progress(const CashReportRun& run, int value)
{
    if (run.progress) run.progress(value, 5);
}

// Codes that differ only in case compare as equal here, so the stable sorts that use it keep them
// in the order they came in.
bool lessCode(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

QString CashReportPayer(const CashReportRun& run)
{
    if (run.allCashiers) return QStringLiteral("全部收银");
    QString payer = run.cashiers.join(QLatin1Char('/'));
    // The name is looked up only when there is exactly one cashier; several give bare codes such
    // as "01/02", and an empty list gives an empty text.
    if (run.cashiers.size() == 1) payer += QLatin1Char('(') + GetChineseName(run.cashiers.first()) + QLatin1Char(')');
    return payer;
}

// The text starts with AND, so it has to follow a WHERE that already has a condition. The column
// name goes into the SQL as it stands, while the codes are bound; callers must append the
// parameters at the same place in their list as the text has in the statement.
CashierCondition CashierConditionOn(const CashReportRun& run, const QString& column)
{
    CashierCondition c;
    // An empty selection restricts nothing, exactly like all cashiers. CashReportRefusal is the
    // check that stops a run with no cashier selected.
    if (run.allCashiers || run.cashiers.isEmpty()) return c;
    QStringList terms;
    for (const QString& code : run.cashiers) {
        terms << column + QStringLiteral(" = ?");
        c.params << code;
    }
    // The brackets keep the OR terms together; without them the second cashier's term would stand
    // outside the period condition, because AND binds more tightly than OR.
    c.sql = QStringLiteral(" AND (") + terms.join(QStringLiteral(" OR ")) + QStringLiteral(")");
    return c;
}

QString GetPayMentItemType(db::Database& db, const QString& payMentCode)
{
    // The query finds a row only for a type other than 0, so an unknown code, a NULL type and a
    // type of 0 all count as income.
    const bool deduction = !db.query(QStringLiteral("SELECT PayMentType FROM PayMents WHERE PayMentCode = ? "
                                                    "AND COALESCE(PayMentType, 0) <> 0"),
                                     {payMentCode})
                                .isEmpty();
    return deduction ? QStringLiteral("抵扣项") : QStringLiteral("收入项");
}

namespace {

// Fills only the code and the two amounts; kind and noCardType are left for the caller to set. The
// payout query selects no Left_Money, and ComputeCashReport uses only recv of a payout.
CashReportSum sumOf(const db::Row& r)
{
    CashReportSum s;
    s.payMentCode = r.text(QStringLiteral("PayMentCode"));
    s.recv = r.money(QStringLiteral("RecvMoney"));
    s.standard = r.money(QStringLiteral("Left_Money"));
    return s;
}

// The group commission of the bookings the reported cashiers settled, over
// those cashiers' own lines in the period.
Money reportedCommission(db::Database& db, const CashReportRun& run)
{
    // The cashier condition here only narrows down which bookings are looked at. Which lines count
    // is decided by the condition passed to CalcuGroupTC, so a booking shared by two cashiers is
    // listed once and then calculated once for each of them.
    const CashierCondition who = CashierConditionOn(run, QStringLiteral("RecvUser"));
    const db::RecordSet bookings = db.query(
        QStringLiteral("SELECT DISTINCT BookingNo FROM Orders WHERE COALESCE(BookingNo, '') <> '' "
                       "AND COALESCE(Group_PayMode, 0) = 2 AND RecvTime >= ? AND RecvTime <= ?")
            + who.sql,
        QVariantList{run.start, run.end} + who.params);
    Money total;
    for (const db::Row& b : bookings) {
        GroupTCCondition c;
        c.recvFrom = run.start;
        c.recvTo = run.end;
        const QString booking = b.text(QStringLiteral("BookingNo"));
        if (run.allCashiers) {
            total += CalcuGroupTC(booking, c);
        } else {
            // A bill's lines are settled by one cashier, so the sum over
            // the cashiers is the commission of their lines together.
            for (const QString& cashier : run.cashiers) {
                // One condition object serves the whole inner loop: the period stays and only the
                // cashier is overwritten before each call.
                c.recvUser = cashier;
                total += CalcuGroupTC(booking, c);
            }
        }
    }
    return total;
}

// Does the reading for the settlement report, so that ComputeCashReport can work on plain values.
// Both ends of the period are included in the queries. In each parameter list the two period
// values come first, then the cashier codes, then any receipt types, matching the order of the
// question marks.
CashReportInput loadCashReport(db::Database& db, const CashReportRun& run)
{
    CashReportInput in;
    in.byCardType = run.byCardType;
    const QVariantList period{run.start, run.end};
    progress(run, 1);

    {
        const CashierCondition who = CashierConditionOn(run, QStringLiteral("Bills.RecvUser"));
        for (const db::Row& r : db.query(
                 QStringLiteral("SELECT SUM(Bills_Currency.Cy_Money) AS RecvMoney, SUM(Bills_Currency.Left_Money) AS Left_Money, "
                                "Bills_Currency.PayMentCode AS PayMentCode FROM Bills INNER JOIN Bills_Currency "
                                "ON Bills.BillID = Bills_Currency.BillID WHERE Bills.RecvTime >= ? AND Bills.RecvTime <= ?")
                     + who.sql
                     + QStringLiteral(" GROUP BY Bills_Currency.PayMentCode ORDER BY Bills_Currency.PayMentCode"),
                 period + who.params))
            in.bills.append(sumOf(r));
    }

    // The left join keeps receipts whose card or card type cannot be found; they come back with a
    // NULL CardName instead of dropping out of the sums.
    if (run.byCardType) {
        const CashierCondition who = CashierConditionOn(run, QStringLiteral("Other_RecvList.RecvUser"));
        for (const db::Row& r : db.query(
                 QStringLiteral("SELECT SUM(Other_RecvList.Cy_Money) AS RecvMoney, SUM(Other_RecvList.Left_Money) AS Left_Money, "
                                "Other_RecvList.PayMentCode AS PayMentCode, CardTypes.CardName AS CardName "
                                "FROM Other_RecvList LEFT JOIN (Card_ACList INNER JOIN Cards ON Cards.CardNo = Card_ACList.CardNo "
                                "INNER JOIN CardTypes ON Cards.CardType = CardTypes.CardType) "
                                "ON Card_ACList.ID = Other_RecvList.SourceID "
                                "WHERE Other_RecvList.RecvTime >= ? AND Other_RecvList.RecvTime <= ?")
                     + who.sql
                     + QStringLiteral(" AND (Other_RecvList.RecvType = ? OR Other_RecvList.RecvType = ?) "
                                      "GROUP BY CardTypes.CardName, Other_RecvList.PayMentCode"),
                 period + who.params + QVariantList{CardIssue, CardTopUp})) {
            CashReportSum s = sumOf(r);
            // The missing type is kept as a flag of its own, so that it stays apart from a card
            // type whose name is merely empty.
            s.noCardType = r.isNull(QStringLiteral("CardName"));
            s.kind = r.text(QStringLiteral("CardName"));
            in.cardReceipts.append(s);
        }
    }
    progress(run, 3);

    for (const db::Row& r : db.query(QStringLiteral("SELECT DISTINCT RecvType FROM Other_RecvList")))
        in.kinds << r.text(QStringLiteral("RecvType"));
    {
        const CashierCondition who = CashierConditionOn(run, QStringLiteral("RecvUser"));
        QString sql = QStringLiteral("SELECT SUM(Cy_Money) AS RecvMoney, SUM(Left_Money) AS Left_Money, RecvType, "
                                     "PayMentCode FROM Other_RecvList WHERE RecvTime >= ? AND RecvTime <= ?")
                      + who.sql;
        QVariantList params = period + who.params;
        // Card issue and top-up were already summed per card type above, so they are left out here
        // to avoid counting them twice. Without grouping by card type they stay in and appear as
        // two ordinary kinds of receipt.
        if (run.byCardType) {
            sql += QStringLiteral(" AND RecvType <> ? AND RecvType <> ?");
            params << CardIssue << CardTopUp;
        }
        // No ORDER BY is needed, since ComputeCashReport sorts these sums itself.
        sql += QStringLiteral(" GROUP BY RecvType, PayMentCode");
        for (const db::Row& r : db.query(sql, params)) {
            CashReportSum s = sumOf(r);
            s.kind = r.text(QStringLiteral("RecvType"));
            in.otherReceipts.append(s);
        }
    }
    progress(run, 4);

    {
        // Payouts are matched by the user and time of the payout record, not by the cashier or
        // time of a bill.
        const CashierCondition who = CashierConditionOn(run, QStringLiteral("UserCode"));
        for (const db::Row& r : db.query(QStringLiteral("SELECT SUM(Pay_Money) AS RecvMoney, PayMentCode FROM Group_TC_PayMoney "
                                                        "WHERE ModiTime >= ? AND ModiTime <= ?")
                                             + who.sql + QStringLiteral(" GROUP BY PayMentCode ORDER BY PayMentCode"),
                                         period + who.params))
            in.payouts.append(sumOf(r));
    }
    progress(run, 5);

    in.commission = reportedCommission(db, run);

    {
        // A gain belongs to a card entry when card number and time both agree, and cancelled
        // entries are left out. The sums are taken without GROUP BY, so SQL returns one row even
        // when nothing matches, with NULL sums.
        const CashierCondition who = CashierConditionOn(run, QStringLiteral("Card_ACList.UserCode"));
        const db::RecordSet rs = db.query(
            QStringLiteral("SELECT SUM(Card_UseList.Gain_Money) AS Gain_Money, SUM(Card_UseList.Gain_JiFen) AS Gain_JiFen, "
                           "SUM(Card_UseList.Gain_GiftMoney) AS Gain_GiftMoney FROM Card_ACList INNER JOIN Card_UseList "
                           "ON Card_ACList.CardNo = Card_UseList.CardNo AND Card_ACList.ModiTime = Card_UseList.RecvTime "
                           "WHERE Card_ACList.ModiTime >= ? AND Card_ACList.ModiTime <= ? AND Card_ACList.Cancel_Time IS NULL")
                + who.sql,
            period + who.params);
        if (!rs.isEmpty()) {
            in.gainMoney = rs.first().money(QStringLiteral("Gain_Money"));
            in.gainGift = rs.first().money(QStringLiteral("Gain_GiftMoney"));
            in.gainPoints = rs.first().money(QStringLiteral("Gain_JiFen"));
        }
    }

    // Looks up type and name once for each payment code found in the four lists. The hash compares
    // codes exactly, so "a1" and "A1" get an entry each, and ComputeCashReport finds them under
    // the same spelling.
    for (const QVector<CashReportSum>* sums : {&in.bills, &in.cardReceipts, &in.otherReceipts, &in.payouts}) {
        for (const CashReportSum& s : *sums) {
            if (in.methods.contains(s.payMentCode)) continue;
            in.methods.insert(s.payMentCode, {GetPayMentItemType(db, s.payMentCode), GetPayMentName(s.payMentCode)});
        }
    }
    return in;
}

// Sums in the order given by `less`, kept where equal.
template <typename Less>
QVector<const CashReportSum*> sortedSums(const QVector<CashReportSum>& sums, Less less)
{
    // The result holds pointers into the given vector, which must therefore outlive it and must
    // not change while they are in use.
    QVector<const CashReportSum*> out;
    for (const CashReportSum& s : sums) out << &s;
    std::stable_sort(out.begin(), out.end(), less);
    return out;
}

// One summary row per item of `rows`: income items first, then deductions,
// each by payment code.
QVector<CashReportRow> summaryRows(const QVector<CashReportRow>& rows)
{
    // Rows merge when type, name and code agree, the code without regard to case; the first row's
    // spelling is kept. Payout rows are negative and so reduce their method's total: 500 from
    // bills and -120 paid out in the same method give 380.
    QVector<CashReportRow> out;
    for (const CashReportRow& r : rows) {
        const auto same = [&](const CashReportRow& s) {
            return s.itemType == r.itemType && s.itemCode.compare(r.itemCode, Qt::CaseInsensitive) == 0 && s.item == r.item;
        };
        const auto it = std::find_if(out.begin(), out.end(), same);
        if (it == out.end()) {
            out.append({r.itemType, r.itemCode, r.item, r.recvMoney, r.standardMoney, QStringLiteral("以上各项汇总"), 99});
        } else {
            it->recvMoney += r.recvMoney;
            it->standardMoney += r.standardMoney;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const CashReportRow& a, const CashReportRow& b) {
        const bool ad = a.itemType == QStringLiteral("抵扣项");
        const bool bd = b.itemType == QStringLiteral("抵扣项");
        // When the types differ, a comes first exactly when b is the deduction, which puts income
        // ahead of deductions.
        if (ad != bd) return bd;
        return lessCode(a.itemCode, b.itemCode);
    });
    return out;
}

} // namespace

CashReportFigures ComputeCashReport(const CashReportInput& in)
{
    // Group numbers decide the printed order: 1 for bills, then card types, then other receipts,
    // 98 for payouts, 99 for the summary and 100 for the card gains. The running numbers must stay
    // below 98 for that order to hold.
    CashReportFigures f;
    CashReportResult& result = f.result;
    auto methodRow = [&](const CashReportSum& s, Money recv, Money standard, const QString& group, int groupSort) {
        const CashReportMethod m = in.methods.value(s.payMentCode);
        f.rows.append({m.itemType, s.payMentCode, m.name, recv, standard, group, groupSort});
    };

    // Settled bills per payment method: every method used, also at 0.
    int group = 1;
    // found depends on whether sums exist, not on their amounts. As zero sums are skipped for card
    // and other receipts, it can be true while there is no row to write.
    if (!in.bills.isEmpty()) result.found = true;
    for (const CashReportSum& s : in.bills) methodRow(s, s.recv, s.standard, QStringLiteral("消费项目收款"), group);

    // Card issue and top-up per card type; a receipt whose card or type is
    // not found counts under "无卡类别", which comes first. Sorted here so
    // that both engines give one order (names compare by character, codes
    // without regard to case).
    if (in.byCardType) {
        if (!in.cardReceipts.isEmpty()) result.found = true;
        bool first = true;
        QString lastName;
        for (const CashReportSum* s : sortedSums(in.cardReceipts, [](const CashReportSum* a, const CashReportSum* b) {
                 if (a->noCardType != b->noCardType) return a->noCardType;
                 const int c = a->kind.compare(b->kind);
                 if (c != 0) return c < 0;
                 return lessCode(a->payMentCode, b->payMentCode);
             })) {
            // Zero sums are skipped before the group number rises, so a card type with nothing but
            // zeros uses up no number. With bills as group 1, the first name that has an amount
            // becomes group 2.
            if (s->recv.isZero()) continue;
            const QString name = s->noCardType ? QStringLiteral("无卡类别") : s->kind;
            // The flag is needed for the first name: lastName starts out empty, and an empty card
            // type name would otherwise look like a continuation and land in the bills' group.
            if (first || name != lastName) ++group;
            first = false;
            lastName = name;
            methodRow(*s, s->recv, s->standard, name + QStringLiteral("-充值发行"), group);
        }
    }

    // Other receipts per kind; a kind's group number follows its place among
    // every kind ever recorded, so it stays the same from report to report.
    {
        QStringList kinds;
        for (const QString& k : in.kinds)
            if (!kinds.contains(k)) kinds << k;
        std::sort(kinds.begin(), kinds.end());
        const int base = group;
        if (!in.otherReceipts.isEmpty()) result.found = true;
        for (const CashReportSum* s : sortedSums(in.otherReceipts, [](const CashReportSum* a, const CashReportSum* b) {
                 const int c = a->kind.compare(b->kind);
                 if (c != 0) return c < 0;
                 return lessCode(a->payMentCode, b->payMentCode);
             })) {
            if (s->recv.isZero()) continue;
            // With base 1 and the sorted kinds A, B and C, a receipt of kind C gets 1 + 2 + 1 = 4
            // even if B has none in this period. in.kinds must hold each kind that occurs in the
            // sums, because indexOf gives -1 for a missing one and that would yield the number of
            // the group before.
            group = base + int(kinds.indexOf(s->kind)) + 1;
            methodRow(*s, s->recv, s->standard, s->kind, group);
        }
    }

    // Group commission paid out: money leaving the till, so it counts
    // against the receipts in both currency columns.
    Money paid;
    // Setting 98 here also switches on the summary below, which needs a group number of at least
    // 2. Bills alone stay at 1 and get no summary, as it would only repeat their rows.
    if (!in.payouts.isEmpty()) group = 98;
    for (const CashReportSum& s : in.payouts) {
        // Only amounts above zero become rows. They are written negated, while paid adds them up
        // as positive amounts for the commission text.
        if (s.recv <= Money()) continue;
        methodRow(s, -s.recv, -s.recv, QStringLiteral("团体提成付款"), 98);
        paid += s.recv;
        result.found = true;
    }

    // Summary per item of everything above.
    if (group >= 2) f.rows += summaryRows(f.rows);

    // The text appears as soon as one of the two amounts is not zero. A commission of 300 with 120
    // paid leaves a balance of 180; a payout larger than the commission gives a negative balance.
    if (!in.commission.isZero() || !paid.isZero())
        result.groupTCText = QStringLiteral("团体提成总数：") + in.commission.toString() + QStringLiteral("，已付团体提成：")
                             + paid.toString() + QStringLiteral("，结余：") + (in.commission - paid).toString();

    // What the card top-ups of the period gave: each gain with a sum above 0.
    const QString gains = QStringLiteral("其中：贵宾卡充值获取合计");
    // These rows are added after the summary has been built, so the gains never enter its totals.
    // They carry no item type, and the same sum stands in both money columns.
    const struct { Money sum; const char* code; const char* name; } kinds[] = {
        {in.gainMoney, "1", "获取金额"}, {in.gainGift, "2", "赠送金额"}, {in.gainPoints, "3", "获取积分"}};
    for (const auto& k : kinds) {
        if (k.sum > Money())
            f.rows.append({QString(), QString::fromLatin1(k.code), QString::fromUtf8(k.name), k.sum, k.sum, gains, 100});
    }
    return f;
}

// Reading and computing are finished before the transaction starts, so it covers only the inserts.
// With no rows nothing is written, but the result still goes back to the caller.
CashReportResult FillLoginUserRecv(db::Database& db, const CashReportRun& run)
{
    const QString payer = CashReportPayer(run);
    const CashReportFigures figures = ComputeCashReport(loadCashReport(db, run));
    if (figures.rows.isEmpty()) return figures.result;
    db::runTransaction(db, [&] {
        db::Transaction tx(db);
        // Counted inside the block, so each execution of it numbers from 0. The number keeps the
        // computed order of rows within one group when they are read back.
        int recordSort = 0;
        for (const CashReportRow& r : figures.rows)
            db.exec(QStringLiteral("INSERT INTO LoginUserRecv (UserCode, UserName, StartDate, EndDate, MainItemType, "
                                   "MainItemCode, MainItem, SubItem, Item_RecvMoney, Standard_Money, GroupName, GroupSort, "
                                   "RecordSort, Remark) VALUES (?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?)"),
                    {run.operatorCode, run.operatorName, run.start, run.end, r.itemType, r.itemCode, r.item,
                     r.recvMoney.toDb(), r.standardMoney.toDb(), r.groupName, r.groupSort, recordSort++, payer});
        tx.commit();
    });
    return figures.result;
}

QString FillRptAllSum(db::Database& db, const CashReportRun& run, const QString& runTime)
{
    // The operator's earlier rows go first; otherwise ItemSummaryData, which selects by operator
    // alone, would add them to the new totals.
    db.exec(QStringLiteral("DELETE FROM RptAllSum WHERE UserCode = ?"), {run.operatorCode});
    const CashierCondition who = CashierConditionOn(run, QStringLiteral("Orders.RecvUser"));
    // Left join: a line whose item was deleted since still counts, under its code.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT SUM(Orders.ItemNum) AS ItemNum, SUM(Orders.ShouldMoney) AS ShouldMoney, "
                       "SUM(Orders.RecvMoney) AS RecvMoney, Orders.PriceId AS PriceID, Prices.PriceName AS PriceName, "
                       "Prices.Depart_Name AS Depart_Name FROM Orders LEFT JOIN Prices ON Orders.PriceId = Prices.PriceID "
                       "WHERE Orders.RecvTime >= ? AND Orders.RecvTime <= ?")
            + who.sql + QStringLiteral(" GROUP BY Orders.PriceId, Prices.PriceName, Prices.Depart_Name"),
        QVariantList{run.start, run.end} + who.params);
    int done = 0;
    for (const db::Row& r : rs) {
        // Here the bar runs over the rows found, not over the 5 steps of the settlement report. It
        // is called before each insert with the number already done, so the call after the loop is
        // what fills it; with no rows there is no call at all.
        if (run.progress) run.progress(done, rs.size());
        // M1 holds the quantity, M2 the amount due and M3 the amount received. ItemSummaryData
        // relies on this assignment.
        db.exec(QStringLiteral("INSERT INTO RptAllSum (PriceID, PriceName, Depart_Name, M1, M2, M3, UserCode, ModiTime) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {r.text(QStringLiteral("PriceID")), r.text(QStringLiteral("PriceName")), r.text(QStringLiteral("Depart_Name")),
                 r.money(QStringLiteral("ItemNum")).toDb(), r.money(QStringLiteral("ShouldMoney")).toDb(),
                 r.money(QStringLiteral("RecvMoney")).toDb(), run.operatorCode, runTime});
        ++done;
    }
    if (run.progress && done > 0) run.progress(done, done);
    return CashReportPayer(run);
}

// Walks the rows once and starts a new group whenever GroupSort changes, which works only because
// the query sorts by it first. The group name is put on the first row of a group and the subtotal
// on its last.
report::ReportData SettlementReportData(db::Database& db, const QString& operatorCode, const QString& groupTCText)
{
    report::ReportData data;
    data.values.insert(QStringLiteral("title"), QStringLiteral("收银结算报表"));
    data.values.insert(QStringLiteral("StrBG"), groupTCText);
    const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM LoginUserRecv WHERE UserCode = ? "
                                                     "ORDER BY GroupSort, RecordSort"),
                                      {operatorCode});
    QList<report::Fields> rows;
    // Must differ from every GroupSort written, so that the first row opens a group;
    // ComputeCashReport numbers from 1.
    int lastGroup = -1;
    // Each group's subtotal in the home currency (amounts in the methods'
    // own currencies do not add up); the card gains have none.
    Money groupStandard;
    // Marks the last row added so far, so it has to run before the next group's first row is
    // appended, and once more after the loop for the final group. Rows of 100 and 50 in one group
    // put "150.00" on the second row.
    auto closeGroup = [&] {
        if (rows.isEmpty() || lastGroup == 100) return;
        rows.last().insert(QStringLiteral("subtotal"), QStringLiteral("1"));
        rows.last().insert(QStringLiteral("groupStd"), groupStandard.toFixed(2));
    };
    for (const db::Row& r : rs) {
        const int g = int(r.toInt(QStringLiteral("GroupSort")));
        report::Fields f;
        f.insert(QStringLiteral("group"), QString());
        if (g != lastGroup) {
            // The old group is closed first, because closing still needs its sum and its number,
            // both of which are replaced right after.
            closeGroup();
            groupStandard = Money();
            f.insert(QStringLiteral("group"), r.text(QStringLiteral("GroupName")));
            lastGroup = g;
        }
        // The card gains are what the cards got, not money taken.
        const bool gain = g == 100;
        f.insert(QStringLiteral("type"), r.text(QStringLiteral("MainItemType")));
        f.insert(QStringLiteral("item"), r.text(QStringLiteral("MainItem")));
        f.insert(QStringLiteral("recv"), r.money(QStringLiteral("Item_RecvMoney")).toFixed(2));
        f.insert(QStringLiteral("std"), gain ? QString() : r.money(QStringLiteral("Standard_Money")).toFixed(2));
        f.insert(QStringLiteral("subtotal"), QString());
        f.insert(QStringLiteral("groupStd"), QString());
        groupStandard += r.money(QStringLiteral("Standard_Money"));
        rows << f;
        // Payer, operator and period are the same in each row of a run, so the first row supplies
        // them. Without rows these values are not set at all.
        if (!data.values.contains(QStringLiteral("payer"))) {
            data.values.insert(QStringLiteral("payer"), r.text(QStringLiteral("Remark")));
            data.values.insert(QStringLiteral("operator"), r.text(QStringLiteral("UserName")));
            data.values.insert(QStringLiteral("start"), r.text(QStringLiteral("StartDate")));
            data.values.insert(QStringLiteral("end"), r.text(QStringLiteral("EndDate")));
        }
    }
    closeGroup();
    data.lists.insert(QStringLiteral("rows"), rows);
    return data;
}

report::ReportData ItemSummaryData(db::Database& db, const QString& operatorCode, const QString& payer,
                                   const QString& start, const QString& end)
{
    report::ReportData data;
    data.values.insert(QStringLiteral("title"), QStringLiteral("收银项目汇总表"));
    data.values.insert(QStringLiteral("PayerList"), payer);
    data.values.insert(QStringLiteral("StartTime"), start);
    data.values.insert(QStringLiteral("EndTime"), end);
    const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM RptAllSum WHERE UserCode = ?"), {operatorCode});
    // The pointers refer to rows inside rs, which must stay alive and unchanged until the loop
    // below is done.
    QVector<const db::Row*> sorted;
    for (const db::Row& r : rs) sorted << &r;
    // Sorts by department, compared by character, then by item code without regard to case. Doing
    // it here keeps the order independent of the database's own collation.
    std::stable_sort(sorted.begin(), sorted.end(), [](const db::Row* a, const db::Row* b) {
        const int c = a->text(QStringLiteral("Depart_Name")).compare(b->text(QStringLiteral("Depart_Name")));
        if (c != 0) return c < 0;
        return lessCode(a->text(QStringLiteral("PriceID")), b->text(QStringLiteral("PriceID")));
    });
    QList<report::Fields> rows;
    Money num, should, recv;
    for (const db::Row* r : sorted) {
        rows << report::Fields{{QStringLiteral("id"), r->text(QStringLiteral("PriceID"))},
                               {QStringLiteral("name"), r->text(QStringLiteral("PriceName"))},
                               {QStringLiteral("depart"), r->text(QStringLiteral("Depart_Name"))},
                               {QStringLiteral("num"), r->money(QStringLiteral("M1")).toString()},
                               {QStringLiteral("should"), r->money(QStringLiteral("M2")).toFixed(2)},
                               {QStringLiteral("recv"), r->money(QStringLiteral("M3")).toFixed(2)}};
        // The totals add the stored values, not the texts formatted to two decimals above.
        num += r->money(QStringLiteral("M1"));
        should += r->money(QStringLiteral("M2"));
        recv += r->money(QStringLiteral("M3"));
    }
    data.lists.insert(QStringLiteral("rows"), rows);
    data.values.insert(QStringLiteral("totalNum"), num.toString());
    data.values.insert(QStringLiteral("totalShould"), should.toFixed(2));
    data.values.insert(QStringLiteral("totalRecv"), recv.toFixed(2));
    return data;
}

// Date and hour are taken after the shift, so crossing midnight needs no special case. A server
// time of 14:25 gives 02:00:00 to 15:59:59 of the same day; 08:10 starts at 20:00:00 the day
// before. Both pointers are written without a check and must be valid.
void DefaultReportPeriod(const QDateTime& serverTime, QDateTime* start, QDateTime* end)
{
    const QDateTime from = serverTime.addSecs(-12 * 3600);
    const QDateTime to = serverTime.addSecs(3600);
    *start = QDateTime(from.date(), QTime(from.time().hour(), 0, 0));
    *end = QDateTime(to.date(), QTime(to.time().hour(), 59, 59));
}

QString CashReportRefusal(const QDateTime& start, const QDateTime& end, bool anySelected, const QDateTime& serverTime,
                          const QString& hourSetting)
{
    // The checks run in this order and the first one that fails supplies the message. Equal times
    // are refused too.
    if (end <= start) return QStringLiteral("开始时间不能大于或等于结束时间！");
    if (!anySelected) return QStringLiteral("请选择收银！");
    const qint64 hours = Money::parse(hourSetting).rounded(0).wholePart();
    // The limit counts back from the server's time, not the workstation's. With 12 hours at 14:25
    // it lies at 02:25, so a start of 02:00 is refused, while 02:25 itself is still accepted.
    if (serverTime.addSecs(-hours * 3600) > start)
        return QStringLiteral("系统只允许打印 %1 小时内的结算报表").arg(hours);
    return {};
}

// The inner join drops users without a matching role, and NULL in either flag counts as not set.
QList<CashierEntry> ReportCashiers(db::Database& db)
{
    QList<CashierEntry> out;
    for (const db::Row& r : db.query(QStringLiteral(
             "SELECT Users.UserCode AS UserCode, Users.ChineseName AS ChineseName FROM Users INNER JOIN Roles "
             "ON Users.RoleID = Roles.RoleId WHERE COALESCE(Users.UserCode, '') <> '' AND COALESCE(Roles.ViriZad, 0) <> 0 "
             "AND COALESCE(Users.Availability, 0) <> 0 ORDER BY Users.UserCode")))
        out.append({r.text(QStringLiteral("UserCode")),
                    r.text(QStringLiteral("UserCode")) + QStringLiteral("  ") + r.text(QStringLiteral("ChineseName"))});
    return out;
}

// Has to run before the report: GetPayMentItemType reads PayMentType and FillLoginUserRecv writes
// MainItemType.
void EnsureCashReportColumns(db::Database& db)
{
    const struct { const char* table; const char* column; db::ColumnType type; int width; } columns[] = {
        {"LoginUserRecv", "MainItemType", db::ColumnType::VarChar, 50},
        {"PayMents", "PayMentType", db::ColumnType::SmallInt, 0}};
    for (const auto& c : columns) {
        const QString table = QString::fromLatin1(c.table), column = QString::fromLatin1(c.column);
        try {
            // The check stands in a try of its own for each column, so a database error on the
            // first is logged and the second is still handled.
            if (db.columnExists(table, column)) continue;
        } catch (const db::DbError& e) {
            // The report runs with the columns there are.
            WriteErrorLog(db, QStringLiteral("检查") + table + u'.' + column + QStringLiteral("字段时出错：") + e.reason());
            continue;
        }
        db.tryExec(db.dialect().addColumnSql(table, column, db.dialect().columnType(c.type, c.width)));
    }
}

} // namespace receipts
