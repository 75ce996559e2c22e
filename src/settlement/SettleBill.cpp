#include "settlement/SettleBill.h"

#include "core/BillCodes.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/SettleSteps.h"

#include <QMutex>
#include <QStringList>
#include <algorithm>

namespace settlement {

const QString LinesGoneReason = QStringLiteral(
    "请注意，结帐单记录可能被其他收银员取消，请退出此窗口重新选择结帐单之后再重新结帐！");
const QString DepositChangedReason =
    QStringLiteral("本批客人登记的押金已经改变，不可以结帐操作，请退出后重来！");
const QString TipsChangedReason =
    QStringLiteral("技师小费的录入记录已被其他收银员结帐或取消，请退出此窗口重新结帐！");

const QString CardBalanceReason = QStringLiteral(
    "贵宾卡的可用余额或赠送金额已不足以支付本单的卡付款，请退出此窗口重新刷卡之后再结帐！");
const QString CardItemGoneReason =
    QStringLiteral("贵宾卡的划卡项目记录已经改变，请退出此窗口重新刷卡之后再结帐！");
const QString VoucherTakenReason = QStringLiteral("使用远程贵宾卡支付时，发现支付凭证记录已被其它操作员使用");
const QString MobilePayTakenReason = QStringLiteral("读取手机支付记录出错,支付记录可能已被其它收银使用！");
const QString CouponTakenReason =
    QStringLiteral("在选择的优惠券中，已经有一些优惠券已被使用或作废或未出售，请重新选择！");
const QString SummaryCutMark = QStringLiteral("…");

const QString SettleOperation = QStringLiteral("结帐");

QString SettleFailureText(const QString& reason)
{
    return QStringLiteral("可能由于网络或系统出错，结帐未成功。原因：") + u'\n' + reason;
}

QString PayMentCodeNamed(db::Database& db, const QString& name)
{
    const QVariant v = db.scalar(QStringLiteral("SELECT PayMentCode FROM PayMents WHERE PayMentName = ? ORDER BY PayMentCode"),
                                 {name});
    return v.isNull() ? QString() : v.toString();
}

QVariantList ids(const QList<qint64>& list)
{
    QVariantList out;
    for (qint64 id : list) out << id;
    return out;
}

namespace {

// LastPay is the main window's; two workstations in one process (tests)
// must not write it at once.
QMutex lastPayLock;

bool neverReuseCodes(db::Database& db)
{
    bool ok = false;
    const Money mode = Money::parse(GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("结帐单流水号模式"),
                                                   QStringLiteral("0"), QStringLiteral("为1时流水号只使用一次，撤消单据后不再恢复")),
                                    &ok);
    return ok && mode == Money::fromInt(1);
}

void writeAll(Settlement& s)
{
    s.lines = ReadBillLines(s);
    LockCards(s);
    LockGroupTags(s);
    WriteBillRow(s);
    WritePaymentLines(s);
    WriteDeposits(s);
    LockVisits(s);
    LockTreats(s);
    WriteTips(s);
    WriteOrderLines(s);
    ClearWorkingBill(s);
    WriteCardUsage(s);
    WriteSummaryLists(s);
    TakeVouchers(s);
    TakeMobilePayments(s);
    TakeCoupons(s);
    WriteContractReceivable(s);
    PostHotelCharge(s);
    RequestCardPrint(s);
    TakeBillCode(s);
}

} // namespace

QString WorkingBillSubject(QList<qint64> orderIds)
{
    std::sort(orderIds.begin(), orderIds.end());
    QStringList ids;
    for (qint64 id : orderIds) ids << QString::number(id);
    return QStringLiteral("OrderTemp:") + ids.join(u',');
}

CommitParticulars SettlementRequest(const QList<qint64>& orderIds, Money recvMoney, const QStringList& handCodes)
{
    return {SettleKind, SettleOperation, WorkingBillSubject(orderIds),
            QStringLiteral("手牌 ") + handCodes.join(QStringLiteral(",")), recvMoney, {}};
}

void SetLastPay(const PayResult& last)
{
    QMutexLocker lock(&lastPayLock);
    LastPay = last;
}

SettleResult SettleBill(db::Database& db, const SettleRequest& request)
{
    SettleResult result;
    if (request.orderIds.isEmpty()) return result;

    QString reason;
    try {
        // The settlement's moment and business day, by the server's clock.
        const QString payTime = db.scalar(QStringLiteral("SELECT GETDATE() AS Now")).toString().left(19);
        const QString workDate = GetWorkDate(db, payTime);
        // A code that is never reused is taken before the transaction, so a
        // failed settlement leaves it used; otherwise it is taken inside, as
        // the last write, under the numbering's lock until the bill is
        // committed, and a rollback gives the same code again.
        QString earlyCode;
        try {
            if (neverReuseCodes(db)) earlyCode = GetNewBillCode(db);
        } catch (const db::DbError& e) {
            // Its own commit lost only a code, never used again either way:
            // nothing of the settlement was written.
            if (!e.commitOutcomeUnknown()) throw;
            throw db::DbError::engineFailure(e.reason(), e.statement(), e.code(), true, e.kind());
        }

        // A try the engine undid for a deadlock starts again from the request;
        // the moment and an early code stay those of the first.
        // A commit whose answer was lost is looked up by the bill's own ID:
        // found, the bill is settled and goes on as any settled bill does.
        const SettleResult settled =
            RunMoneyTransaction<SettleResult>(db, SettleOperation, [&](CommitWatch<SettleResult>& watch) {
                Settlement attempt(db, request);
                attempt.payTime = payTime;
                attempt.workDate = workDate;
                attempt.billCode = earlyCode;
                db::Transaction tx(db);
                // Not at the end, where the bill numbering is held.
                watch.writeKey();
                writeAll(attempt);
                SettleResult done;
                done.settled = true;
                done.billId = attempt.billId;
                done.billCode = attempt.billCode;
                done.payTime = attempt.payTime;
                done.workDate = attempt.workDate;
                done.lastPay = attempt.lastPay;
                // A reversal deletes the bill: its absence tells nothing.
                watch.beforeCommit(done, CommitMark::rewritableRow(QStringLiteral("Bills"), QStringLiteral("BillID"), attempt.billId));
                tx.commit();
                return done;
            });
        {
            QMutexLocker lock(&lastPayLock);
            LastPay = settled.lastPay;
        }
        return settled;
    } catch (const CommitOutcomeUnknown& e) {
        // Neither settled nor not: the working bill stays as it is, and the
        // cashier looks the bill up before doing anything more with it.
        {
            QMutexLocker lock(&lastPayLock);
            LastPay.clear();
        }
        // Told by the caller, once it has kept it.
        result.outcomeUnknown = true;
        result.reason = e.text();
        result.unknown = std::make_shared<const CommitOutcomeUnknown>(e);
        return result;
    } catch (const db::DbError& e) {
        reason = CashierReason(e);
    } catch (const SettleConflict& e) {
        reason = e.reason();
    } catch (const std::exception& e) {
        reason = CashierReason(e);
    }
    {
        QMutexLocker lock(&lastPayLock);
        LastPay.clear();
    }
    result.reason = reason;
    box::MsgBox(SettleFailureText(reason), box::vbCritical | box::vbOKOnly, QStringLiteral("提示"));
    return result;
}

} // namespace settlement
