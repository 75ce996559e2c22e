/*
 * Decides whether a settled bill may be reversed and gathers what the reversal needs to run.
 * CheckBeforeReversal wraps runChecks, which works from the request alone where it can, then asks
 * its questions, then looks at the bill in the database, filling a ReversalInput on the way.
 * ReverseBill later takes that input into its transaction, where TakeBill reads the bill again, so
 * a pass here reserves nothing. The confirming user also goes through the global AffirmUserCode,
 * which the window's affirm hook returns.
 */
#include "receipts/reversal/ReversalChecks.h"

#include "accounts/HotelCharge.h"
#include "app/UserRole.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"
#include "receipts/reversal/BillList.h"

#include <QDateTime>
#include <limits>

namespace receipts {

namespace {

const QString Hint = QStringLiteral("提示");

void refuse(const QString& text, int icon, const QString& title = BillBackCaption)
{
    box::MsgBox(text, box::vbOKOnly | icon, title);
}

bool ask(const QString& text, int style, const QString& title = BillBackCaption)
{
    return box::MsgBox(text, box::vbYesNo | style, title) == box::vbYes;
}

std::optional<ReversalInput> runChecks(db::Database& db, const ReversalRequest& r, const ReversalHooks& hooks)
{
    if (r.id.isEmpty()) return std::nullopt;

    // Read before the first refusal, so the setting is looked up even when another cashier's bill
    // is turned away.
    const Money limit = Money::parse(GetSystemSetup(db, QStringLiteral("收银"),
                                                    QStringLiteral("允许撤消设定小时数之内的结帐单"), QStringLiteral("4")));

    if (r.recvUser != r.user) {
        refuse(QStringLiteral("此单不是你收款的，你不可以撤消！"), box::vbExclamation);
        return std::nullopt;
    }

    const QString now = GetServerTime();
    // Only more than the limit refuses: with 4 hours, 240 minutes still pass and 241 do not. A
    // receipt time ahead of the server gives a negative count and passes.
    if (Money::fromInt(CalendarMinutes(r.recvTime, now)) > limit * 60) {
        refuse(QStringLiteral("不能撤消") + limit.toString() + QStringLiteral("小时之前的单"), box::vbExclamation, Hint);
        return std::nullopt;
    }

    // The reason is not trimmed, so one made of blanks alone passes this test.
    if (r.reason.isEmpty()) {
        refuse(QStringLiteral("撤消原因不能为空，请输入撤消原因"), box::vbExclamation, Hint);
        return std::nullopt;
    }
    if (r.reason.contains(u'\'') || r.reason.contains(u'"')) {
        refuse(QStringLiteral("撤消原因不能不能包含有引号 "), box::vbExclamation, Hint);
        return std::nullopt;
    }

    ReversalInput in;
    in.billId = Money::parse(r.id).rounded(0).wholePart();
    in.reason = r.reason;
    in.user = r.user;
    in.remoteCardEnabled = r.remoteCardEnabled;

    // Asked at every workstation: the reversal releases the bill's vouchers
    // wherever it runs, and their uses stay booked at the shared-card service
    // until the cashier cancels them there.
    if (!db.query(QStringLiteral("SELECT ID FROM CardShare_Client_OptList WHERE RecvBillID = ? LIMIT 1"), {in.billId})
             .isEmpty()) {
        if (!ask(QStringLiteral("该帐单使用了远程贵宾卡支付，撤消结帐时不会自动撤消远程贵宾卡的扣款记录，是否继续？"),
                 box::vbQuestion | box::vbDefaultButton2))
            return std::nullopt;
        // Set only after a Yes; the window later uses it to remind the cashier about the uses
        // still booked and to open the cancelling window.
        in.vouchers = true;
    }

    const Money gridAccount = Money::parse(r.hmsAcId);
    if (gridAccount > Money()) {
        if (!ask(QStringLiteral("该帐单已有酒店客房挂帐，客单ID号为:") + gridAccount.toString() + QStringLiteral("，是否继续操作？"),
                 box::vbQuestion))
            return std::nullopt;
    }

    // Must come before the hook runs: the window's hook returns this same global after its dialog,
    // so a code left by an earlier confirmation could pass for a new one.
    AffirmUserCode.clear();
    const QString roles = GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("确认撤消结帐的权限ID"), QString(),
                                         QStringLiteral("为空时即代表所有操作员都有此权限"));
    // With no roles set, nobody confirms and affirmUser stays empty. Otherwise a cashier who holds
    // a role confirms alone, without the dialog.
    if (!roles.isEmpty()) {
        if (CheckUserRole(r.user, roles, true)) {
            AffirmUserCode = r.user;
        } else {
            AffirmUserCode = hooks.affirm ? hooks.affirm() : QString();
            if (AffirmUserCode.isEmpty()) return std::nullopt;
            // Entering a code is not enough: the confirming user is tested against the same roles
            // as the cashier.
            if (!CheckUserRole(AffirmUserCode, roles, true)) {
                refuse(QStringLiteral("你无确认的权限"), box::vbInformation);
                return std::nullopt;
            }
        }
    }
    in.affirmUser = AffirmUserCode;

    if (!ask(r.userName + QStringLiteral(":是否现在撤消流水号为") + r.billCode + QStringLiteral("，并且收款时间为") + r.recvTime
                 + QStringLiteral("收费记录吗?"),
             box::vbInformation, QStringLiteral("撤消前提示")))
        return std::nullopt;

    in.beauty = MRSystemExists();
    // Read afresh, since the questions may have stood open for long; this becomes RepTime of the
    // Cancel_Bills row.
    in.repTime = GetServerTime();

    const db::RecordSet bill = db.query(QStringLiteral("SELECT * FROM Bills WHERE BillID = ?"), {in.billId});
    if (bill.isEmpty()) {
        // Reversed meanwhile (another till) is told as such.
        if (BillAlreadyReversed(db, in.billId))
            refuse(BillAlreadyReversedText, box::vbExclamation);
        else
            refuse(QStringLiteral("撤消时出错，原单未能找到"), box::vbCritical);
        return std::nullopt;
    }
    in.bill = bill.first();

    // Tips without a RecvUser are not summed, because in SQL a comparison with NULL is never true.
    const Money otherTips = Money::fromDb(
        db.scalar(QStringLiteral("SELECT SUM(XiaoFei) FROM XiaoFei WHERE BillID = ? AND RecvUser <> ?"), {in.billId, r.user}));
    if (otherTips > Money()) {
        refuse(QStringLiteral("本单的技师小费已被其他收银员操作过，不可以撤消！"), box::vbInformation);
        return std::nullopt;
    }

    if (!db.query(QStringLiteral("SELECT ID FROM Contract_ARList WHERE BillID = ? AND RecvTime IS NOT NULL LIMIT 1"),
                  {in.billId})
             .isEmpty()) {
        refuse(QStringLiteral("该帐单已有合约单位挂帐，但该挂帐记录已收款！"), box::vbInformation);
        return std::nullopt;
    }

    // The account of the bill row, which may differ from the list's if the
    // bill changed since the query.
    const qint64 account = in.bill.has(QStringLiteral("HMS_AcID")) ? in.bill.toInt(QStringLiteral("HMS_AcID")) : 0;
    // The one refusal here that shows no message of its own.
    if (account > 0 && !HMSCheckAccount(db, account)) return std::nullopt;

    return in;
}

} // namespace

// Both times lose their seconds before the subtraction: 10:00:59 to 10:01:00 is 1 minute, 10:00:00
// to 10:00:59 is 0. The result is negative when `to` is the earlier one.
qint64 CalendarMinutes(const QString& from, const QString& to)
{
    // Read as UTC: a change of summer time must not add or take an hour.
    const auto read = [](const QString& t) {
        return QDateTime(QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd")),
                         QTime::fromString(t.mid(11, 5), QStringLiteral("HH:mm")), Qt::UTC);
    };
    const QDateTime a = read(from);
    const QDateTime b = read(to);
    // A time that cannot be read counts as too old for anything.
    if (!a.isValid() || !b.isValid()) return std::numeric_limits<qint32>::max();
    return a.secsTo(b) / 60;
}

bool BillAlreadyReversed(db::Database& db, qint64 billId)
{
    // A bill's ID is never given again: its reversed copy names it for good.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM Cancel_Bills WHERE BillId = ?"), {billId}).toInt() > 0;
}

std::optional<ReversalInput> CheckBeforeReversal(db::Database& db, const ReversalRequest& request,
                                                 const ReversalHooks& hooks)
{
    // Both kinds of error end as nullopt, the same as a refusal, so the caller needs no error path
    // of its own and keeps the reason panel open.
    try {
        return runChecks(db, request, hooks);
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("撤消时发现错误，未能完成撤消操作。原因：\r\n") + CashierReason(e), box::vbOKOnly, QString());
    } catch (const MoneyOverflow& e) {
        box::MsgBox(QStringLiteral("撤消时发现错误，未能完成撤消操作。原因：\r\n") + QString::fromUtf8(e.what()), box::vbOKOnly,
                    QString());
    }
    return std::nullopt;
}

} // namespace receipts
