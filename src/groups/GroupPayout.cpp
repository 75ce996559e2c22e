/*
 * Pays a booking's commission out to its group, or takes a payment back, and prints the slip. The
 * sign of the amount decides the kind: above zero is a payout, below zero a taking back.
 * RunGroupPayout checks the form, asks the cashier and calls WriteGroupPayout, which changes the
 * running total in Group_TC and adds a row to Group_TC_PayMoney in one transaction, so the two
 * stay in step. The figures loaded by LoadPayoutAccount travel along to the write, where a payout
 * is refused if the account has moved since. Printing starts only after the commit and cannot undo
 * it.
 */
#include "groups/GroupPayout.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "groups/GroupCommissionPrint.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace groups {

namespace {

const QString Crlf = QStringLiteral("\r\n");

// The first 19 characters are the length of yyyy-MM-dd HH:mm:ss, so fractions of a second are
// dropped.
QString serverTime(db::Database& db)
{
    return db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
}

// The amount box holds one number as a whole, blanks around it allowed.
bool isNumber(const QString& text)
{
    // Accepted are "12", "12.", ".5" and "-3e2"; refused are an empty box, a lone "." and "12a".
    // The minus sign must stay allowed, because taking back is typed as a negative amount.
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?\\s*$"));
    return number.match(text).hasMatch();
}

// Writes one line per summary row, such as 3 * 10 = 30 after the item name. The deduction and the
// waived amount follow only when they are above zero.
QString commissionText(db::Database& db, const QString& bookingNo, Money sub, Money free)
{
    QString text;
    for (const db::Row& r : db.query(QStringLiteral("SELECT PriceName, ItemNum, TC_Money FROM Group_TCList "
                                                    "WHERE BookingNo = ? AND PMode = 1 ORDER BY PriceName"),
                                     {bookingNo})) {
        const Money count = r.money(QStringLiteral("ItemNum"));
        const Money each = r.money(QStringLiteral("TC_Money"));
        text += r.text(QStringLiteral("PriceName")) + QStringLiteral("     ") + count.toString() + QStringLiteral(" * ")
                + each.toString() + QStringLiteral(" = ") + (each * count).toString() + Crlf;
    }
    if (sub > Money()) text += Crlf + QStringLiteral("内扣金额:") + sub.toString();
    if (free > Money()) text += Crlf + QStringLiteral("免单金额:") + free.toString();
    return text;
}

// ---- The transaction's steps ----------------------------------------------

// A payout: the account is taken only while it is as the cashier saw it.
void AddPayout(db::Database& db, const PayoutRecord& r, Money shownTC, Money shownPaid)
{
    // Differences, not comparisons: SQLite compares a column with a bound
    // amount as text, but computes with it as a number. While the paid total
    // is the one shown, adding to it is setting the exact sum.
    const db::Dialect& m = db.dialect();
    // The values are bound in the order new total, booking, shown commission, shown total, so the
    // two differences must stay in this order. Shown 100 paid and 50 to pay, the total becomes
    // 150. If another station has paid 30 meanwhile, 130 - 100 is not 0, no row matches and
    // nothing is written.
    const int n = db.exec(QStringLiteral("UPDATE Group_TC SET Pay_Money = ? WHERE BookingNo = ? AND %1 = 0 AND %2 = 0")
                              .arg(m.moneySub("COALESCE(TC_Money, 0)", "?"), m.moneySub("COALESCE(Pay_Money, 0)", "?")),
                          {(shownPaid + r.amount).toDb(), r.bookingNo, shownTC.toDb(), shownPaid.toDb()});
    if (n == 1) return;
    // Runs only after the update missed, to tell a booking without an account from one whose
    // figures have changed.
    const bool exists = !db.query(QStringLiteral("SELECT BookingNo FROM Group_TC WHERE BookingNo = ?"), {r.bookingNo}).isEmpty();
    throw PayoutRefused(exists ? PayoutRefused::AccountChanged : PayoutRefused::NoAccount);
}

// A taking back: the account row is locked first, so the cashier's sum read
// after it includes every operation committed before and none can slip in
// until this one commits.
void TakeBack(db::Database& db, const PayoutRecord& r)
{
    // The amount is negative, so adding it lowers the total. The sum is built on the stored value,
    // which is why the figures shown to the cashier are not needed here.
    if (db.exec(QStringLiteral("UPDATE Group_TC SET Pay_Money = %1 WHERE BookingNo = ?")
                    .arg(db.dialect().moneyAdd("COALESCE(Pay_Money, 0)", "?")),
                {r.amount.toDb(), r.bookingNo})
        != 1)
        throw PayoutRefused(PayoutRefused::NoAccount);
    // Limits the taking back to what this cashier has paid out on this booking by this method.
    // With 80 on record, -80 leaves 0 and passes, while -100 leaves -20 and is refused. SUM gives
    // null when there are no such rows. The new row must not be inserted before this query, or its
    // amount would count twice.
    const QVariant sum = db.scalar(QStringLiteral("SELECT SUM(Pay_Money) FROM Group_TC_PayMoney WHERE BookingNo = ? "
                                                  "AND UserCode = ? AND PayMentCode = ?"),
                                   {r.bookingNo, r.userCode, r.payMentCode});
    if (sum.isNull() || Money::fromDb(sum) + r.amount < Money()) throw PayoutRefused(PayoutRefused::TakeBackShort);
}

// Stores the amount with its sign, which TakeBack's sum relies on. The new id is read right after
// the insert, before another insert on the connection can replace it.
qint64 AddPayoutRow(db::Database& db, const PayoutRecord& r)
{
    db.exec(QStringLiteral("INSERT INTO Group_TC_PayMoney (BookingNo, Payee, Pay_Money, PayMentCode, CurrencyID, UserCode, "
                           "ModiTime) VALUES (?, ?, ?, ?, 1, ?, ?)"),
            {r.bookingNo, r.payee, r.amount.toDb(), r.payMentCode, r.userCode, r.time});
    return db.lastInsertId();
}

} // namespace

// Offers only methods that are not disabled and have an exchange rate of 1. A null flag counts as
// enabled and a null rate as 1.
QVector<PayMethod> PayoutMethods(db::Database& db)
{
    QVector<PayMethod> methods;
    for (const db::Row& r : db.query(QStringLiteral("SELECT PayMentCode, PayMentName FROM PayMents "
                                                    "WHERE COALESCE(Use_Disabled, 0) = 0 AND COALESCE(ExchangeRate, 1) = 1 "
                                                    "ORDER BY PayMentCode")))
        methods.append({r.text(QStringLiteral("PayMentCode")), r.text(QStringLiteral("PayMentName"))});
    return methods;
}

// Fills the result in stages, so the two flags tell how far it got. Without a booking both stay
// unset; with a booking but no Group_TC row the heading and payee are there, but the amounts and
// lines are not.
PayoutAccount LoadPayoutAccount(db::Database& db, const QString& bookingNo)
{
    PayoutAccount a;
    const db::RecordSet booking =
        db.query(QStringLiteral("SELECT GroupName, GuideName FROM Group_Booking WHERE BookingNo = ?"), {bookingNo});
    if (booking.isEmpty()) return a;
    a.bookingFound = true;
    const QString group = booking.first().text(QStringLiteral("GroupName"));
    const QString guide = booking.first().text(QStringLiteral("GuideName"));
    a.heading = bookingNo + QStringLiteral("  ") + group + QStringLiteral("  ") + guide + QStringLiteral("  （团体提成）");
    a.payee = group + guide;

    const db::RecordSet account = db.query(
        QStringLiteral("SELECT ShouldTC_Money, TC_Money, Sub_Money, Free_Money, Pay_Money FROM Group_TC WHERE BookingNo = ?"),
        {bookingNo});
    if (account.isEmpty()) return a;
    const db::Row& r = account.first();
    a.accountFound = true;
    a.should = r.money(QStringLiteral("ShouldTC_Money"));
    a.tc = r.money(QStringLiteral("TC_Money"));
    a.sub = r.money(QStringLiteral("Sub_Money"));
    a.free = r.money(QStringLiteral("Free_Money"));
    a.paid = r.money(QStringLiteral("Pay_Money"));
    a.lines = commissionText(db, bookingNo, a.sub, a.free);
    return a;
}

db::RecordSet PayoutHistory(db::Database& db, const QString& bookingNo)
{
    // Times are stored to the second, so the ID keeps operations within one second in order.
    return db.query(QStringLiteral("SELECT ID, Payee, Pay_Money, PayMentCode, UserCode, ModiTime FROM Group_TC_PayMoney "
                                   "WHERE BookingNo = ? ORDER BY ModiTime, ID"),
                    {bookingNo});
}

// Stops at the first rule broken and gives its refusal text. The amount is set only when every
// check has passed, so callers test the amount to learn the outcome.
PayoutCheck CheckPayoutForm(const PayoutForm& form, Money payable)
{
    PayoutCheck c;
    if (form.payee.isEmpty()) {
        c.refusal = QStringLiteral("取款人不能为空！");
        return c;
    }
    // Text that fails isNumber never reaches Money::typed, and `ok` then keeps its false.
    bool ok = false;
    const Money amount = isNumber(form.amount) ? Money::typed(form.amount, &ok) : Money();
    if (!ok) {
        c.refusal = QStringLiteral("取款金额格试错误！");
        return c;
    }
    if (amount.isZero()) {
        c.refusal = QStringLiteral("取款金额不能为零！");
        return c;
    }
    // With 100 payable, 120 is refused and 100 passes. A taking back of -50 passes as well; its
    // own limit is tested in TakeBack, inside the transaction.
    if (amount > payable) {
        c.refusal = QStringLiteral("取款金额不能大于可取款金额！");
        return c;
    }
    if (form.payMentCode.isEmpty()) {
        c.refusal = QStringLiteral("取款方式不可以为空！");
        return c;
    }
    c.amount = amount;
    return c;
}

PayoutRefused::PayoutRefused(Reason reason) : std::runtime_error("payout refused"), reason_(reason) {}

QString PayoutRefused::text() const
{
    switch (reason_) {
    case NoAccount: return NoAccountText;
    case AccountChanged: return AccountChangedText;
    case TakeBackShort: return TakeBackShortText;
    }
    return {};
}

QString PayoutOperation(Money amount)
{
    return amount.isNegative() ? TakeBackOperation : PayoutOperationName;
}

qint64 WriteGroupPayout(db::Database& db, const PayoutRecord& record, Money shownTC, Money shownPaid)
{
    // Zero is neither kind of operation and would otherwise fall into the TakeBack branch below.
    if (record.amount.isZero()) throw std::invalid_argument("a payout of 0");
    // After an unanswered commit the operation's row is looked up.
    return RunMoneyTransaction<qint64>(db, PayoutOperation(record.amount), [&](CommitWatch<qint64>& watch) {
        db::Transaction tx(db);
        if (record.amount > Money())
            AddPayout(db, record, shownTC, shownPaid);
        else
            TakeBack(db, record);
        const qint64 id = AddPayoutRow(db, record);
        // The id has to be noted before the commit: if the commit goes unanswered, this mark is
        // what the row is looked up by.
        watch.beforeCommit(id, CommitMark::row(QStringLiteral("Group_TC_PayMoney"), QStringLiteral("ID"), id));
        tx.commit();
        return id;
    });
}

// RunGroupPayout builds this once and hands the same value to mayRun, keepAndTell and done, so all
// three speak of the same operation.
CommitParticulars PayoutRequest(const QString& bookingNo, Money amount, const PayoutForm& form)
{
    return {PayoutKind, PayoutOperation(amount), bookingNo, QStringLiteral("预约编号 ") + bookingNo, amount, {},
            QStringLiteral("取款人 ") + form.payee + QStringLiteral("，取款方式 ") + form.payMentCode};
}

PayoutResult RunGroupPayout(db::Database& db, const QString& bookingNo, const PayoutForm& form, const PayoutAccount& shown,
                            const QString& userCode, const QString& caption)
{
    PayoutResult result;
    const PayoutCheck check = CheckPayoutForm(form, shown.payable());
    if (!check.amount) {
        box::MsgBox(check.refusal, box::vbInformation, caption);
        return result;
    }
    const Money amount = *check.amount;
    // One of the booking told as not known is settled first: it never
    // stands in for this one.
    const CommitParticulars request = PayoutRequest(bookingNo, amount, form);
    // Comes after the form check because the request needs the parsed amount, and before the
    // question so that the cashier is not asked in vain.
    if (!KeptCommits::mayRun(db, request, caption)) return result;
    const QString question = amount > Money() ? QStringLiteral("是否确认该团体取提成款 ")
                                              : QStringLiteral("是否确认撤消该团体取提成款 ");
    if (box::MsgBox(question + amount.toString() + QStringLiteral("  的操作？"),
                    box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, caption)
        != box::vbYes) {
        result.outcome = PayoutResult::Cancelled;
        return result;
    }

    QString failure;
    try {
        const PayoutRecord record{bookingNo, form.payee, form.payMentCode, userCode, amount, serverTime(db)};
        // The account as shown is passed on, not read again: a fresh read would hide a change made
        // since the cashier looked.
        result.payoutId = WriteGroupPayout(db, record, shown.tc, shown.paid);
    } catch (const PayoutRefused& e) {
        // PayoutRefused is a std::runtime_error, so its handler must stay ahead of the
        // std::exception one, which would report a refusal as a system error.
        box::MsgBox(e.text(), box::vbInformation, caption);
        result.outcome = e.reason() == PayoutRefused::AccountChanged ? PayoutResult::Changed : PayoutResult::Refused;
        return result;
    } catch (const CommitOutcomeUnknown& e) {
        // Neither done nor undone: kept, then told; settled by the station.
        const qint64* noted = e.noted<qint64>();
        // The id is there only if the write got as far as noting it. As a string it keeps all
        // digits of a 64-bit number.
        KeptCommits::keepAndTell(db, request, e, caption,
                                 noted ? QJsonObject{{PayoutSlipId, QString::number(*noted)}} : QJsonObject{});
        result.outcome = PayoutResult::Unknown;
        return result;
    } catch (const db::DbError& e) {
        failure = CashierReason(e);
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    // Reached with 0 only through the two handlers above, which fill `failure` and fall through;
    // the others return.
    if (result.payoutId == 0) {
        result.outcome = PayoutResult::Failed;
        box::MsgBox(QStringLiteral("系统出错！原因：\n") + failure, box::vbCritical, caption);
        return result;
    }
    result.outcome = PayoutResult::Done;
    KeptCommits::done(request);
    box::MsgBox(QStringLiteral("操作完成，准备打印报表！"), box::vbInformation, caption);
    // The money is already booked at this point, so a print failure shows only in `printed` and
    // the outcome stays Done.
    result.printed = PrintGroupPayout(db, result.payoutId, caption);
    return result;
}

report::ReportData PayoutReportData(db::Database& db, qint64 payoutId)
{
    // The outer joins let the slip print even if the method, user, booking or account row is gone.
    // The account's total is renamed to Paid because the payout row has a Pay_Money of its own.
    // The total is read at printing time, so a slip printed later shows the total as it is then.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT P.ID, P.BookingNo, P.Payee, P.Pay_Money, P.PayMentCode, M.PayMentName, P.UserCode, "
                       "U.ChineseName, P.ModiTime, B.GroupName, B.GuideName, B.BookingDate, T.ShouldTC_Money, T.TC_Money, "
                       "T.Sub_Money, T.Free_Money, T.Pay_Money AS Paid FROM Group_TC_PayMoney P "
                       "LEFT JOIN PayMents M ON M.PayMentCode = P.PayMentCode "
                       "LEFT JOIN Users U ON U.UserCode = P.UserCode "
                       "LEFT JOIN Group_Booking B ON B.BookingNo = P.BookingNo "
                       "LEFT JOIN Group_TC T ON T.BookingNo = P.BookingNo WHERE P.ID = ?"),
        {payoutId});
    if (rs.isEmpty()) throw report::ReportError(QStringLiteral("找不到团体提成取款记录 ") + QString::number(payoutId));
    const db::Row& r = rs.first();
    const Money amount = r.money(QStringLiteral("Pay_Money"));
    const QString method = r.text(QStringLiteral("PayMentName"));
    const QString user = r.text(QStringLiteral("ChineseName"));
    report::ReportData d;
    d.values = {{QStringLiteral("title"), amount < Money() ? QStringLiteral("撤消团体提成取款单") : QStringLiteral("团体提成取款单")},
                {QStringLiteral("ID"), QString::number(payoutId)},
                {QStringLiteral("BookingNo"), r.text(QStringLiteral("BookingNo"))},
                {QStringLiteral("GroupName"), r.text(QStringLiteral("GroupName"))},
                {QStringLiteral("GuideName"), r.text(QStringLiteral("GuideName"))},
                {QStringLiteral("BookingDate"), r.text(QStringLiteral("BookingDate")).left(16)},
                {QStringLiteral("Payee"), r.text(QStringLiteral("Payee"))},
                {QStringLiteral("Pay_Money"), amount.toString()},
                {QStringLiteral("PayMent"), method.isEmpty() ? r.text(QStringLiteral("PayMentCode")) : method},
                {QStringLiteral("User"), r.text(QStringLiteral("UserCode")) + (user.isEmpty() ? QString() : QStringLiteral("  ") + user)},
                {QStringLiteral("ModiTime"), r.text(QStringLiteral("ModiTime")).left(19)},
                {QStringLiteral("should"), r.money(QStringLiteral("ShouldTC_Money")).toString()},
                {QStringLiteral("sub"), r.money(QStringLiteral("Sub_Money")).toString()},
                {QStringLiteral("tc"), r.money(QStringLiteral("TC_Money")).toString()},
                {QStringLiteral("free"), r.money(QStringLiteral("Free_Money")).toString()},
                {QStringLiteral("paid"), r.money(QStringLiteral("Paid")).toString()}};
    QList<report::Fields> lines;
    for (const db::Row& l : db.query(QStringLiteral("SELECT PriceName, ItemNum, TC_Money FROM Group_TCList "
                                                    "WHERE BookingNo = ? AND PMode = 1 ORDER BY PriceName"),
                                     {r.text(QStringLiteral("BookingNo"))})) {
        const Money count = l.money(QStringLiteral("ItemNum"));
        const Money each = l.money(QStringLiteral("TC_Money"));
        lines << report::Fields{{QStringLiteral("PriceName"), l.text(QStringLiteral("PriceName"))},
                                {QStringLiteral("ItemNum"), count.toString()},
                                {QStringLiteral("TC_Money"), each.toString()},
                                {QStringLiteral("Amount"), (count * each).toString()}};
    }
    // The list is inserted even when the booking has no summary lines, and is then empty.
    d.lists.insert(QStringLiteral("lines"), lines);
    return d;
}

bool PrintGroupPayout(db::Database& db, qint64 payoutId, const QString& caption)
{
    // Passing the query as a callback makes it run inside PrintCommissionReport's try block, so a
    // missing row or a database error is told under this text, which says the payout itself is
    // done. The captured references hold, since the callback is called before the function
    // returns.
    return PrintCommissionReport(
        PayoutReportFile, [&] { return PayoutReportData(db, payoutId); }, caption,
        QStringLiteral("已完成取款操作，但是打印报表时出错！原因："));
}

} // namespace groups
