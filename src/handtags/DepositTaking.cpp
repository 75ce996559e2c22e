#include "handtags/DepositTaking.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/CheckPayRights.h"

namespace handtags {

namespace {

void say(const QString& text)
{
    box::MsgBox(text, box::vbInformation, DepositAddCaption);
}

bool yes(const QString& text)
{
    return box::MsgBox(text, box::vbYesNo | box::vbQuestion, DepositAddCaption) == box::vbYes;
}

bool issued(db::Database& db, const QString& handCode)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM Hand_Send_Recv WHERE HandCode = ? AND BackTime IS NULL"),
                     {handCode})
               .toLongLong() > 0;
}

// The amount's lines: the split summed by method, or the one method.
QVector<MethodAmount> linesOf(db::Database& db, const TakingPlan& p)
{
    if (!p.split) return {{p.payMentCode, p.amount, p.amount}};
    const QVector<MethodAmount> lines = SplitByMethod(db, p.cashier, p.computerName);
    Money home;
    for (const MethodAmount& l : lines) home += l.left;
    // The deposit grows by what its lines hold, or checkout, settlement and
    // reversal would count another amount than the cashier took.
    if (home != p.amount)
        throw DepositFailure(QStringLiteral("以多种付款方式付款时，发现“付款方式分配表有误，请退出后重来！"));
    return lines;
}

QString approverOf(const TakingPlan& p, const QString& code)
{
    for (const auto& a : p.approvals)
        if (a.first.compare(code, Qt::CaseInsensitive) == 0) return a.second;
    return {};
}

} // namespace

TakingCheck CheckDepositTaking(db::Database& db, const TakingForm& f, const TakingDialogs& dialogs)
{
    TakingCheck c;
    if (f.typedTag.trimmed().isEmpty()) {
        say(QStringLiteral("手牌号不能为空!"));
        c.focus = TakingCheck::TagBox;
        return c;
    }
    const Money amount = Money::typed(f.amountText);
    if (amount <= Money()) {
        say(QStringLiteral("付款金额不能小于或等于零！"));
        if (!f.split) c.focus = TakingCheck::AmountBox;
        return c;
    }
    if (!f.split && f.payMentCode.isEmpty()) {
        say(QStringLiteral("付款方式不能为空！"));
        return c;
    }
    // A taking of this tag told as not known is settled before anything is
    // read or asked: once in, what it wrote would read as an earlier
    // deposit, and while the server is away nothing else can be read.
    c.request = DepositTakingRequest(f.typedTag, amount, f.split ? QStringLiteral("多种付款方式") : f.methodText);
    if (!KeptCommits::mayRun(db, c.request, DepositAddCaption)) return c;
    const QString tag = UsableHandCode(db, f.typedTag);
    if (tag.isEmpty()) {
        say(QStringLiteral("该手牌不存在或已被暂停使用！"));
        return c;
    }
    c.storedTag = tag;
    const QString allowUnissued =
        GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("未发放的手牌是否允许登记押金"), QStringLiteral("否"));
    if (allowUnissued != QStringLiteral("是") && !issued(db, tag)) {
        say(QStringLiteral("该手牌并未发放，操作无效！"));
        return c;
    }
    const QString method = f.split ? QStringLiteral("以多种付款方式") : f.methodText;
    if (!yes(QStringLiteral("是否要确认客人（") + tag + QStringLiteral("）以") + method + QStringLiteral(" 支付押金：") +
             amount.toString() + QStringLiteral(" 元？")))
        return c;

    const QVector<OpenDeposit> open = LoadOpenDeposits(db, tag, true);
    if (!open.isEmpty() &&
        !yes(QStringLiteral("该客人已缴纳了押金，剩余金额为：") + OpenTotal(open).toString() +
             QStringLiteral(" 元，是否继续缴纳押金？")))
        return c;

    if (f.split && !(dialogs.checkData && dialogs.checkData())) {
        box::MsgBox(QStringLiteral("以多种付款方式付款时，发现“付款方式分配表有误，请退出后重来！"), box::vbCritical,
                    DepositAddCaption);
        return c;
    }

    TakingPlan p;
    p.handCode = tag;
    p.amount = amount;
    p.split = f.split;
    p.payMentCode = f.split ? QString() : f.payMentCode;
    p.cashier = f.cashier;
    p.computerName = f.computerName;
    p.seen = open;
    if (!settlement::AuthorisePayMethods(db, {f.split, f.cashier, f.computerName, p.payMentCode}, say, dialogs.affirm,
                                         p.approvals))
        return c;
    c.plan = p;
    return c;
}

namespace {

// One try at the taking: the tag, then its deposit, in the station's lock
// order.
qint64 takeDeposit(db::Database& db, const TakingPlan& p, const QString& time, CommitWatch<qint64>& watch)
{
    db::Transaction tx(db);
    // Under the tag's lock the open deposits are read as they are now: a
    // taking another workstation made meanwhile is added to, not refused.
    LockTag(db, p.handCode);
    const QVector<OpenDeposit> open = LoadOpenDeposits(db, p.handCode, true);
    // The deposit the cashier agreed to add to was refunded whole or
    // settled meanwhile: the guest may be leaving.
    if (!p.seen.isEmpty() && open.isEmpty()) throw DepositFailure(DepositChangedReason);

    qint64 id = 0;
    if (open.isEmpty()) {
        db.exec(QStringLiteral("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney, UserCode, ModiTime, BG) "
                               "VALUES (?, ?, 0, ?, ?, '')"),
                {p.handCode, p.amount.toDb(), p.cashier, time});
        id = db.lastInsertId();
    } else {
        // The newest open deposit grows by the amount, added to what it
        // holds, only while it is still open: a settlement closing it
        // meanwhile takes no lock on the tag.
        id = open.first().id;
        const int joined = db.exec(
            QStringLiteral("UPDATE Hand_Deposit SET RecvMoney = %1, UserCode = ?, ModiTime = ? WHERE ID = ? "
                           "AND COALESCE(RecvMoney, 0) <> COALESCE(ReturnMoney, 0)")
                .arg(db.dialect().moneyAdd("RecvMoney", "?")),
            {p.amount.toDb(), p.cashier, time, id});
        if (joined != 1) throw DepositFailure(DepositChangedReason);
    }

    // The payment lines are this taking's own rows (the deposit may be an
    // older one added to): after an unanswered commit, the last is looked up.
    // A reversal of the bill that settles them deletes them: its absence
    // tells nothing.
    qint64 lastLine = 0;
    for (const MethodAmount& line : linesOf(db, p))
        lastLine = WriteDepositLine(db, id, p.handCode, line, p.cashier, time, approverOf(p, line.payMentCode));
    if (lastLine > 0) watch.beforeCommit(id, CommitMark::rewritableRow(QStringLiteral("Hand_Deposit_RecvList"), QStringLiteral("ID"), lastLine));
    tx.commit();
    return id;
}

} // namespace

DepositWriteResult WriteDepositTaking(db::Database& db, const TakingPlan& p, const QString& time)
{
    DepositWriteResult result;
    try {
        const qint64 id = RunMoneyTransaction<qint64>(
            db, DepositTakingOperation, [&](CommitWatch<qint64>& w) { return takeDeposit(db, p, time, w); });
        result.ok = true;
        result.depositId = id;
        result.touched = {id};
    } catch (const CommitOutcomeUnknown& e) {
        // The window tells it, then keeps it.
        result.unknown = std::make_shared<const CommitOutcomeUnknown>(e);
        result.reason = e.text();
    } catch (const DepositFailure& e) {
        result.reason = e.reason();
    } catch (const db::DbError& e) {
        result.reason = CashierReason(e);
    } catch (const std::exception& e) {
        result.reason = CashierReason(e);
    }
    return result;
}

} // namespace handtags
