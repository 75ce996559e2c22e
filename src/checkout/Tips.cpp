/*
 * Prepares a till's tips for checkout in working tables keyed by user and computer. LoadXiaoFei
 * rebuilds the technicians' sums from the bill and drops their old splits, so splitting comes
 * after it. SetCardXiaoFei puts down the card-paid share, AutoSplitTechnicianTips spreads the rest
 * over the payment lines, and AutoSplitCompanyTip takes what the technicians left, which makes
 * that order matter. TechnicianTips remembers the IDs of the tips it counted, so that
 * StampCountedTips can later tie them to the bill.
 */
#include "checkout/Tips.h"

#include "checkout/MultiPayment.h"
#include "checkout/PayBill.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Rounding.h"
#include "core/TextCodes.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QMap>
#include <QRegularExpression>
#include <QUuid>

namespace checkout {

namespace {

// Pairs with tillArgs, which gives the user before the computer; values for placeholders ahead of
// this text go in front of them.
const QString TillCond = QStringLiteral(" UserCode=? AND Computer_Name=? ");

QVariantList tillArgs(const Till& t) { return {t.user, t.computer}; }

void info(const QString& text, const QString& caption) { box::MsgBox(text, box::vbInformation, caption); }

// A whole text that is a number (what the original's numeric test accepts,
// less its currency and date forms).
bool isNumericText(const QString& text)
{
    // The whole text has to match: " 12 ", "12.", ".5" and "1e2" pass, while an empty text,
    // "1,000" and "12a" do not.
    static const QRegularExpression re(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    return re.match(text).hasMatch();
}

// What one payment method took on this till: recv in the method's own currency, home the same
// money in the home currency.
struct PaymentLine {
    QString code;
    Money recv;
    Money home;
};

QList<PaymentLine> paymentLines(db::Database& db, const Till& till)
{
    QList<PaymentLine> out;
    // Several payments by one method are summed, so a method comes once. The order by code is the
    // order in which the splits use the methods up.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT PayMentCode, SUM(Recv_Money) AS R, SUM(Exchange_Money) AS H FROM Recv_Temp_MultiPC"
                       " WHERE") + TillCond + QStringLiteral("GROUP BY PayMentCode ORDER BY PayMentCode"),
        tillArgs(till));
    for (const db::Row& r : rs)
        out.append({r.text(QStringLiteral("PayMentCode")), r.money(QStringLiteral("R")), r.money(QStringLiteral("H"))});
    return out;
}

// The share of `remaining` a method still gives, after `usedCurrency` and
// `usedHome` of it went to other tips. nullopt: nothing free.
std::optional<SplitAmounts> takeShare(const PaymentLine& p, Money usedCurrency, Money usedHome, Money& remaining)
{
    // Example: a method took 100 in its currency, worth 800, and 25 worth 200 is used, so 75 worth
    // 600 is free. With 300 remaining it gives 37.5 worth 300 and remaining becomes 0; with 1000
    // remaining it gives 75 worth 600 and leaves 400.
    const Money freeCurrency = p.recv - usedCurrency;
    const Money freeHome = p.home - usedHome;
    if (freeHome <= Money()) return std::nullopt;
    // The last part of a tip takes a converted share. Otherwise the free amounts go out as they
    // stand, unconverted, so rounding leaves nothing behind in the method's currency.
    if (remaining < freeHome) {
        const SplitAmounts s{CurrencyShare(remaining, freeHome, freeCurrency), remaining};
        remaining = Money();
        return s;
    }
    remaining -= freeHome;
    return SplitAmounts{freeCurrency, freeHome};
}

} // namespace

Money CurrencyShare(Money home, Money freeHome, Money freeCurrency)
{
    // Equal amounts mean one to one, and home comes back unrounded. Past this line freeHome is a
    // divisor and must not be 0; takeShare has ruled that out before it calls.
    if (freeHome == freeCurrency) return home;
    const Money two = Money::mulDiv(home, freeCurrency, freeHome).rounded(2);
    if (two.isZero()) return two;
    // One decimal is preferred, but two are kept when one would lose the share. With 100 free
    // worth 3000, a home share of 50 gives 1.67 and then 1.7; a share of 1 gives 0.03, which would
    // become 0.0 and so stays 0.03.
    const Money one = two.rounded(1);
    return one.isZero() ? two : one;
}

Money PaymentRate(db::Database& db, const QString& payMentCode)
{
    const QVariant v =
        db.scalar(QStringLiteral("SELECT ExchangeRate FROM PayMents WHERE PayMentCode=?"), {payMentCode});
    const Money rate = Money::fromDb(v);
    return rate > Money() ? rate : Money::fromInt(1);
}

std::optional<SplitAmounts> EditSplitAmount(const QString& text, SplitColumn column, Money rate, int mode)
{
    if (!isNumericText(text)) return std::nullopt;
    bool ok = false;
    const Money value = Money::typed(text, &ok);
    if (!ok || value.isNegative()) return std::nullopt;
    // Zero clears both cells without going through a conversion or its rounding mode.
    if (value.isZero()) return SplitAmounts{};
    // The split control's conversions; a rate not above 0 counts as 1 here.
    const Money r = rate > Money() ? rate : Money::fromInt(1);
    if (column == SplitColumn::Currency) return SplitAmounts{value, MultiPayment::homeFor(value, r, mode)};
    return SplitAmounts{MultiPayment::foreignFor(value, r, mode), value};
}

// ---- technicians' tips ----

Money TechnicianTips::LoadXiaoFei(db::Database& db, const BillFilter& bill, const Till& till, const QString& caption)
{
    // The rebuild is all or nothing; the new state is kept only once it
    // committed, and messages wait until then so no box holds it open.
    QList<QPair<QString, QString>> pairs;
    // IDs of the tips that go into a sum; as counted_ they tell GetXiaoFeiRemark and
    // StampCountedTips which rows to work on.
    QList<qint64> counted;
    QStringList messages;
    Money total;
    db::Transaction tx(db);

    const db::RecordSet lines = db.query(
        QStringLiteral("SELECT HandCode, EmpCode FROM OrderTemp WHERE ") + bill.condition() + QStringLiteral(" ORDER BY OrderID"),
        bill.args());
    for (const db::Row& r : lines) {
        const QString hand = r.text(QStringLiteral("HandCode")).trimmed();
        const QString emp = r.text(QStringLiteral("EmpCode")).trimmed();
        if (hand.isEmpty() || emp.isEmpty()) continue;
        bool seen = false;
        // Codes compare trimmed and without letter case, so "a1" with "T5" and "A1" with "t5" are
        // one pair and add a single term to the OR list below.
        for (const auto& p : pairs)
            seen = seen || (p.first.compare(hand, Qt::CaseInsensitive) == 0 && p.second.compare(emp, Qt::CaseInsensitive) == 0);
        if (!seen) pairs.append({hand, emp});
    }

    // The till's rows go even when the bill has no hand-tag pair, and with them amounts put in by
    // AddTechnicianTip and card-paid lines. Split lines left standing would belong to sums that no
    // longer exist.
    db.exec(QStringLiteral("DELETE FROM XiaoFei_RecvTemp WHERE") + TillCond, tillArgs(till));
    db.exec(QStringLiteral("DELETE FROM XiaoFei_RecvTemp_List WHERE") + TillCond, tillArgs(till));

    // Without pairs the OR list would be empty and the statement invalid.
    if (!pairs.isEmpty()) {
        QStringList terms;
        QVariantList args;
        for (const auto& p : pairs) {
            terms << QStringLiteral("(HandCode=? AND EmpCode=?)");
            args << p.first << p.second;
        }
        const db::RecordSet tips = db.query(
            QStringLiteral("SELECT ID, EmpCode, XiaoFei FROM XiaoFei_Temp WHERE COALESCE(BillID,0)=0"
                           " AND CancelTime IS NULL AND (") + terms.join(QStringLiteral(" OR ")) + QStringLiteral(") ORDER BY ID"),
            args);
        // Per technician (codes compare without letter case): his sum and rows.
        QMap<QString, QPair<QString, Money>> sums;
        QMap<QString, QList<qint64>> ids;
        for (const db::Row& r : tips) {
            const QString emp = r.text(QStringLiteral("EmpCode")).trimmed();
            const QString key = emp.toUpper();
            if (!sums.contains(key)) sums.insert(key, {emp, Money()});
            sums[key].second += r.money(QStringLiteral("XiaoFei"));
            ids[key].append(r.toInt(QStringLiteral("ID")));
        }
        for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
            const auto& [emp, sum] = it.value();
            // Tips of 50 and -20 give a row of 30 with both IDs counted. A sum not above 0 gets no
            // row, and since its IDs stay out of counted, StampCountedTips leaves those tips open.
            if (sum > Money()) {
                db.exec(QStringLiteral("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, Computer_Name, UserCode)"
                                       " VALUES (?, ?, ?, ?)"),
                        {emp, sum.toDb(), till.computer, till.user});
                total += sum;
                counted.append(ids.value(it.key()));
            } else {
                messages << QStringLiteral("请注意：技师（") + emp + QStringLiteral("）计算的小费为负数(") + sum.toString()
                                + QStringLiteral(")，将不作处理！");
            }
        }
    }

    // Fixed tips of the items; they need no hand tag.
    const db::RecordSet fixed = db.query(
        QStringLiteral("SELECT o.EmpCode AS EmpCode, o.ItemNum AS ItemNum, p.XFMoney AS XFMoney FROM OrderTemp o"
                       " JOIN Prices p ON o.PriceId=p.PriceID WHERE ") + bill.condition(QStringLiteral("o.OrderID"))
            + QStringLiteral(" AND COALESCE(o.EmpCode,'')<>'' AND COALESCE(p.XFMoney,0)>0 ORDER BY o.EmpCode"),
        bill.args());
    // Item count times the price's fixed tip, added up per technician: 2 at 10 and 1 at 5 make 25.
    // The key is the upper-case code; the pair holds the first spelling met and the sum.
    QMap<QString, QPair<QString, Money>> fixedSums;
    for (const db::Row& r : fixed) {
        const QString emp = r.text(QStringLiteral("EmpCode")).trimmed();
        if (emp.isEmpty()) continue;
        auto& s = fixedSums[emp.toUpper()];
        if (s.first.isEmpty()) s.first = emp;
        s.second += r.money(QStringLiteral("ItemNum")) * r.money(QStringLiteral("XFMoney"));
    }
    for (const auto& [emp, sum] : fixedSums) {
        // The fixed tip is added to the row made from hand-tag tips; if no row changed there is
        // none yet, and one is inserted. The placeholder inside the dialect's addition stands
        // first in the statement, so sum leads the values.
        const int n = db.exec(QStringLiteral("UPDATE XiaoFei_RecvTemp SET XiaoFei=%1 WHERE EmpCode=? AND")
                                      .arg(db.dialect().moneyAdd("COALESCE(XiaoFei,0)", "?"))
                                  + TillCond,
                              QVariantList{sum.toDb(), emp} + tillArgs(till));
        if (n == 0)
            db.exec(QStringLiteral("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, Computer_Name, UserCode)"
                                   " VALUES (?, ?, ?, ?)"),
                    {emp, sum.toDb(), till.computer, till.user});
        total += sum;
    }

    const Money shown = total > Money() ? XiaoFeiSum(db, till) : Money();
    tx.commit();
    pairs_ = pairs;
    counted_ = counted;
    for (const QString& m : messages) info(m, caption);
    return shown;
}

QString TechnicianTips::GetXiaoFeiRemark(db::Database& db, const QString& empCode) const
{
    // Besides saving the query, this keeps the ID list from being empty, which would make the IN
    // clause invalid.
    if (pairs_.isEmpty() || counted_.isEmpty()) return {};
    QVariantList args{empCode};
    for (qint64 id : counted_) args << id;
    const db::RecordSet rs = db.query(QStringLiteral("SELECT Remark FROM XiaoFei_Temp WHERE EmpCode=? AND ID IN (")
                                          + db::placeholders(counted_.size()) + QStringLiteral(") ORDER BY ID"),
                                      args);
    QString text;
    for (const db::Row& r : rs) {
        // The separator goes in once there is some text, so empty remarks at the start leave no
        // slash, but one in the middle does: "a", "", "b" give "a//b".
        if (!text.isEmpty()) text += u'/';
        text += r.text(QStringLiteral("Remark"));
    }
    return CutTextWidth(text, 80);
}

int TechnicianTips::StampCountedTips(db::Database& db, qint64 billId) const
{
    if (counted_.isEmpty()) return 0;
    QVariantList args{billId};
    for (qint64 id : counted_) args << id;
    // The conditions are tested again because a tip can be billed or cancelled after LoadXiaoFei
    // read it; such a row is left alone. The result is then below the number counted, which is how
    // a caller can tell.
    return db.exec(QStringLiteral("UPDATE XiaoFei_Temp SET BillID=? WHERE ID IN (") + db::placeholders(counted_.size())
                       + QStringLiteral(") AND COALESCE(BillID,0)=0 AND CancelTime IS NULL"),
                   args);
}

Money XiaoFeiSum(db::Database& db, const Till& till)
{
    return Money::fromDb(db.scalar(QStringLiteral("SELECT SUM(XiaoFei) FROM XiaoFei_RecvTemp WHERE") + TillCond,
                                   tillArgs(till)));
}

bool SetCardXiaoFei(db::Database& db, Money cardPaid, const Till& till, const QString& caption)
{
    const QString cardLines = QStringLiteral(" FROM XiaoFei_RecvTemp_List WHERE SourceID=1 AND") + TillCond;
    if (cardPaid <= Money()) {
        db.exec(QStringLiteral("DELETE") + cardLines, tillArgs(till));
        return true;
    }
    // The same card amount keeps the present lines. After LoadXiaoFei there are none, so they are
    // built anew.
    if (Money::fromDb(db.scalar(QStringLiteral("SELECT SUM(Exchange_Money)") + cardLines, tillArgs(till))) == cardPaid)
        return true;
    db.exec(QStringLiteral("DELETE") + cardLines, tillArgs(till));
    // The method is found by its name, the lowest code winning if several share it. The old lines
    // are already deleted here, so a false result leaves the till without card-paid lines.
    const QVariant card = db.scalar(QStringLiteral("SELECT PayMentCode FROM PayMents WHERE PayMentName=?"
                                                   " AND PayMentCode IS NOT NULL ORDER BY PayMentCode"),
                                    {QStringLiteral("贵宾卡付款")});
    if (card.isNull()) {
        info(QStringLiteral("用卡金额支付小费时，必须在收款方式中增加“贵宾卡付款”才可操作！"), caption);
        return false;
    }
    // k is the card money not yet given out, handed to the technicians in code order up to the tip
    // of each: 100 over tips of 60 and 70 gives 60 and 40.
    Money k = cardPaid;
    const db::RecordSet techs = db.query(
        QStringLiteral("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp WHERE COALESCE(XiaoFei,0)>0 AND") + TillCond
            + QStringLiteral("ORDER BY EmpCode"),
        tillArgs(till));
    for (const db::Row& r : techs) {
        if (k <= Money()) break;
        const Money tip = r.money(QStringLiteral("XiaoFei"));
        Money share;
        if (tip < k) {
            share = tip;
            k -= tip;
        } else {
            share = k;
            k = Money();
        }
        if (share > Money())
            db.exec(QStringLiteral("INSERT INTO XiaoFei_RecvTemp_List (SourceID, EmpCode, PayMentCode, CurrencyID,"
                                   " XiaoFei_Money, Exchange_Money, UserCode, Computer_Name) VALUES (1, ?, ?, 1, ?, ?, ?, ?)"),
                    {r.text(QStringLiteral("EmpCode")), card, share.toDb(), share.toDb(), till.user, till.computer});
    }
    return true;
}

// ---- tip dialog ----

QStringList TipTechnicians(db::Database& db, const QString& userCode)
{
    QStringList out;
    // Selects by user alone, not by computer as the tip tables do.
    const db::RecordSet rs = db.query(QStringLiteral("SELECT DISTINCT EmpCode FROM OrderTemp WHERE UserCode=?"
                                                     " AND COALESCE(EmpCode,'')<>'' ORDER BY EmpCode"),
                                      {userCode});
    for (const db::Row& r : rs) out << r.text(QStringLiteral("EmpCode"));
    return out;
}

Money DefaultTipOf(db::Database& db, const QString& empCode)
{
    // The joins find nothing for an unknown employee or one without a job kind; that and a
    // negative default both end as 0.
    const Money m = Money::fromDb(db.scalar(QStringLiteral("SELECT j.DefaultXiaoFei FROM Employee e JOIN JobKind j"
                                                           " ON e.JobCode=j.JobCode WHERE e.EmpCode=?"),
                                            {empCode}));
    return m > Money() ? m : Money();
}

CommitParticulars TipAddRequest(const QString& empCode, const Money& amount)
{
    // The code is normalised so that "t5" and " T5 " make the same request. AddTechnicianTip hands
    // that one request to mayRun, keepAndTell and done.
    const QString emp = empCode.trimmed().toUpper();
    return {TipAddKind, TipAddOperation, emp, QStringLiteral("技师 ") + emp, amount, {}};
}

bool AddTechnicianTip(db::Database& db, const Till& till, const QString& empCode, const QString& amountText,
                      const QString& caption)
{
    const QString text = amountText.trimmed();
    if (empCode.trimmed().isEmpty()) {
        info(QStringLiteral("技师工号不能为空！"), caption);
        return false;
    }
    if (text.isEmpty()) {
        info(QStringLiteral("小费金额不能为空！"), caption);
        return false;
    }
    const Money amount = Money::typed(text);
    if (amount <= Money()) {
        info(QStringLiteral("小费金额不能小于或等于零！"), caption);
        return false;
    }
    if (!isNumericText(text)) {
        info(QStringLiteral("小费金额必须要为数字！"), caption);
        return false;
    }
    // A tip of this technician told as not known is settled first.
    const CommitParticulars request = TipAddRequest(empCode, amount);
    if (!KeptCommits::mayRun(db, request, caption)) return false;
    if (box::MsgBox(QStringLiteral("是否要新增技师：") + empCode + QStringLiteral(" 的小费金额：") + text,
                    box::vbYesNo | box::vbQuestion, caption) != box::vbYes)
        return false;
    // A second question when he has a row already, since yes adds to his tip and does not replace
    // it.
    const bool has = db.scalar(QStringLiteral("SELECT COUNT(*) FROM XiaoFei_RecvTemp WHERE EmpCode=? AND") + TillCond,
                               QVariantList{empCode} + tillArgs(till)).toInt() > 0;
    if (has && box::MsgBox(QStringLiteral("技师(") + empCode + QStringLiteral(") 的已有小费金额，是否还新增？"),
                           box::vbYesNo | box::vbQuestion, caption) != box::vbYes)
        return false;
    try {
        // The technician's row takes the amount, or is made with it (none
        // yet, or gone meanwhile with a checkout of this till). Either way
        // it is stamped with this try's own ID: after an unanswered commit
        // the stamp is looked up, the amount alone telling nothing. His next
        // tip stamps the row again and a checkout deletes it, so the stamp
        // gone tells nothing either.
        RunMoneyTransaction<int>(db, TipAddOperation, [&](CommitWatch<int>& watch) {
            db::Transaction tx(db);
            // Made inside the function passed in, so another run of it gets a new stamp.
            const QString stamp = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const int added =
                db.exec(QStringLiteral("UPDATE XiaoFei_RecvTemp SET XiaoFei=%1, CommitMark=? WHERE EmpCode=? AND")
                                .arg(db.dialect().moneyAdd("COALESCE(XiaoFei,0)", "?"))
                            + TillCond,
                        QVariantList{amount.toDb(), stamp, empCode} + tillArgs(till));
            if (added == 0)
                db.exec(QStringLiteral("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, Computer_Name, UserCode,"
                                       " CommitMark) VALUES (?, ?, ?, ?, ?)"),
                        {empCode, amount.toDb(), till.computer, till.user, stamp});
            // Has to come before the commit: if no answer arrives, the stamp registered here is
            // what the outcome is looked up by.
            watch.beforeCommit(0, CommitMark::rewritableRow(QStringLiteral("XiaoFei_RecvTemp"), QStringLiteral("CommitMark"), stamp));
            tx.commit();
            return 0;
        });
    } catch (const CommitOutcomeUnknown& e) {
        // Kept: its stamp is looked up once the server is back.
        KeptCommits::keepAndTell(db, request, e, caption);
        return false;
    }
    KeptCommits::done(request);
    return true;
}

void OpenTipSplitLines(db::Database& db, const Till& till, const QString& empCode)
{
    if (empCode.trimmed().isEmpty()) return;
    const QVariantList args = QVariantList{empCode} + tillArgs(till);
    // Card-paid lines have source 1 and do not count, so a technician who has just those still
    // gets his own lines. Own lines already present keep their amounts.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM XiaoFei_RecvTemp_List WHERE SourceID=0 AND EmpCode=? AND") + TillCond,
                  args).toInt() > 0)
        return;
    // One zero line per method in use. AutoSplitTechnicianTips updates lines and inserts none, so
    // it needs these to be there first.
    db.exec(QStringLiteral("INSERT INTO XiaoFei_RecvTemp_List (SourceID, EmpCode, PayMentCode, CurrencyID, XiaoFei_Money,"
                           " Exchange_Money, UserCode, Computer_Name) SELECT 0, ?, PayMentCode, 1, 0, 0, ?, ? FROM PayMents"
                           " WHERE COALESCE(Use_Disabled,0)=0 ORDER BY PayMentCode"),
            {empCode, till.user, till.computer});
}

void AutoSplitTechnicianTips(db::Database& db, const Till& till)
{
    db::Transaction tx(db);
    db.exec(QStringLiteral("UPDATE XiaoFei_RecvTemp_List SET XiaoFei_Money=0, Exchange_Money=0 WHERE SourceID<>1 AND")
                + TillCond,
            tillArgs(till));
    const db::RecordSet techs = db.query(
        QStringLiteral("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp WHERE") + TillCond + QStringLiteral("ORDER BY EmpCode"),
        tillArgs(till));
    const QList<PaymentLine> pays = techs.isEmpty() ? QList<PaymentLine>() : paymentLines(db, till);
    for (const db::Row& t : techs) {
        const QString emp = t.text(QStringLiteral("EmpCode"));
        // After the reset above, the card-paid line is what still holds an amount, so a tip of 150
        // with 30 paid by card leaves 120 to split.
        Money remaining = t.money(QStringLiteral("XiaoFei"))
                          - Money::fromDb(db.scalar(QStringLiteral("SELECT SUM(Exchange_Money) FROM XiaoFei_RecvTemp_List"
                                                                   " WHERE EmpCode=? AND") + TillCond,
                                                    QVariantList{emp} + tillArgs(till)));
        for (const PaymentLine& p : pays) {
            if (remaining <= Money()) break;
            // Read again for each technician, because the updates for those before him have used
            // some up. With methods worth 100 and 200, a tip of 150 takes 100 and 50; the next tip
            // of 120 finds the first method used up and takes 120 of the second. Card-paid lines
            // do not count as use here.
            const db::RecordSet used = db.query(
                QStringLiteral("SELECT SUM(XiaoFei_Money) AS C, SUM(Exchange_Money) AS H FROM XiaoFei_RecvTemp_List"
                               " WHERE SourceID=0 AND PayMentCode=? AND") + TillCond,
                QVariantList{p.code} + tillArgs(till));
            const auto share = takeShare(p, used.first().money(QStringLiteral("C")), used.first().money(QStringLiteral("H")),
                                         remaining);
            if (!share) continue;
            // Only his own split lines take it; the card-paid line stays as it is.
            db.exec(QStringLiteral("UPDATE XiaoFei_RecvTemp_List SET XiaoFei_Money=?, Exchange_Money=? WHERE SourceID=0"
                                   " AND EmpCode=? AND PayMentCode=? AND") + TillCond,
                    QVariantList{share->currency.toDb(), share->home.toDb(), emp, p.code} + tillArgs(till));
        }
    }
    tx.commit();
}

// ---- company tip ----

std::optional<Money> EnterCompanyTip(db::Database& db, const Till& till, const QString& answer, Money current,
                                     const QString& caption)
{
    const Money amount = Money::typed(answer);
    if (amount.isNegative()) {
        info(QStringLiteral("公司小费金额不可以小于零！"), caption);
        return std::nullopt;
    }
    if (amount > Money::fromInt(10000)) {
        info(QStringLiteral("公司小费金额太大了！"), caption);
        return std::nullopt;
    }
    // Entering 0 over an existing tip cancels it: after a yes the split lines go and 0 is
    // returned. With no tip before, 0 passes without a question. nullopt means that nothing was
    // accepted.
    if (amount.isZero() && !current.isZero()) {
        if (box::MsgBox(QStringLiteral("是否要取消公司小费的录入？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton1,
                        caption) != box::vbYes)
            return std::nullopt;
        db.exec(QStringLiteral("DELETE FROM XiaoFei_Company_RecvTemp WHERE") + TillCond, tillArgs(till));
    }
    return amount;
}

void LoadCompanyRecvTemp(db::Database& db, const Till& till)
{
    // Lines already present keep their amounts. Unlike OpenTipSplitLines, the insert below takes
    // disabled methods too.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM XiaoFei_Company_RecvTemp WHERE") + TillCond, tillArgs(till)).toInt() > 0)
        return;
    db.exec(QStringLiteral("INSERT INTO XiaoFei_Company_RecvTemp (PayMentCode, CurrencyID, XiaoFei_Money, Exchange_Money,"
                           " UserCode, Computer_Name) SELECT PayMentCode, 1, 0, 0, ?, ? FROM PayMents ORDER BY PayMentCode"),
            tillArgs(till));
}

void AutoSplitCompanyTip(db::Database& db, const Till& till, Money companyTip)
{
    Money remaining = companyTip;
    db::Transaction tx(db);
    db.exec(QStringLiteral("UPDATE XiaoFei_Company_RecvTemp SET XiaoFei_Money=0, Exchange_Money=0 WHERE") + TillCond,
            tillArgs(till));
    // Methods are used in code order until the tip is covered. If they run out, the rest stays
    // unsplit and CompanyTipTotal comes out below companyTip.
    for (const PaymentLine& p : paymentLines(db, till)) {
        if (remaining <= Money()) break;
        // Here the technicians' lines of both sources count as use, so their split has to be
        // finished first. If a method took 100 at one to one and they hold 80 of it, a company tip
        // of 50 takes 20 here and looks for 30 in the next method. The company's own lines need no
        // subtracting, as a method comes up once.
        const db::RecordSet used = db.query(
            QStringLiteral("SELECT SUM(XiaoFei_Money) AS C, SUM(Exchange_Money) AS H FROM XiaoFei_RecvTemp_List"
                           " WHERE PayMentCode=? AND") + TillCond,
            QVariantList{p.code} + tillArgs(till));
        const auto share =
            takeShare(p, used.first().money(QStringLiteral("C")), used.first().money(QStringLiteral("H")), remaining);
        if (!share) continue;
        db.exec(QStringLiteral("UPDATE XiaoFei_Company_RecvTemp SET XiaoFei_Money=?, Exchange_Money=? WHERE PayMentCode=? AND")
                    + TillCond,
                QVariantList{share->currency.toDb(), share->home.toDb(), p.code} + tillArgs(till));
    }
    tx.commit();
}

Money CompanyTipTotal(db::Database& db, const Till& till)
{
    // Adds the home amounts, because XiaoFei_Money can be in a different currency from line to
    // line.
    return Money::fromDb(
        db.scalar(QStringLiteral("SELECT SUM(Exchange_Money) FROM XiaoFei_Company_RecvTemp WHERE") + TillCond, tillArgs(till)));
}

} // namespace checkout
