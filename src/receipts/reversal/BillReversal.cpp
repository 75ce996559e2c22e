#include "receipts/reversal/BillReversal.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "receipts/reversal/ReversalSteps.h"

namespace receipts {

const QString BillGoneReason = QStringLiteral("撤消时出错，原单未能找到");
const QString ReceivableCollectedReason = QStringLiteral("该帐单已有合约单位挂帐，但该挂帐记录已收款！");
const QString HotelPostingReason = QStringLiteral("酒店客单未能记入冲减挂帐，撤消未完成");

QVariant timeOrNull(const db::Row& row, const QString& column)
{
    const QString t = row.text(column).left(19);
    return t.isEmpty() ? QVariant() : QVariant(t);
}

ReversalResult ReverseBill(db::Database& db, const ReversalInput& input)
{
    ReversalResult result;
    try {
        // The reversed copy of the bill carries this reversal's moment and
        // cashier: only this commit leaves that row.
        result = RunMoneyTransaction<ReversalResult>(db, ReversalOperation, [&](CommitWatch<ReversalResult>& watch) {
            Reversal r(db, input);
            db::Transaction tx(db);
            // The bill row goes first: of two workstations reversing the same
            // bill, the second finds it gone and changes nothing. The rest
            // follows the station's lock order: the bill's lines, cards,
            // group tags, deposits and tags, receivables, vouchers and
            // mobile payments.
            TakeBill(r);
            ReturnOrderLines(r);
            DeleteBillRecords(r);
            RestoreCards(r);
            RestoreCardItems(r);
            ReopenGroupTags(r);
            ReopenDeposits(r);
            ReopenHandTags(r);
            UndoAccountCharges(r);
            ReleaseTakenRecords(r);
            ReversalResult done;
            done.ok = true;
            done.vouchers = input.vouchers;
            // Inserted by this reversal, and never changed or deleted after.
            watch.beforeCommit(done, CommitMark{QStringLiteral("Cancel_Bills"),
                                                QStringLiteral("BillId = ? AND RepTime = ? AND Repuser = ?"),
                                                {input.billId, input.repTime, text(input.user)},
                                                CommitMark::Record::Inserted});
            tx.commit();
            return done;
        });
    } catch (const CommitOutcomeUnknown& e) {
        result.outcomeUnknown = true;
        result.reason = e.text();
        result.unknown = std::make_shared<const CommitOutcomeUnknown>(e);
    } catch (const ReversalRefused& e) {
        result.reason = e.reason();
        result.alreadyReversed = e.billGone();
    } catch (const db::DbError& e) {
        result.reason = CashierReason(e);
    } catch (const std::exception& e) {
        result.reason = CashierReason(e);
    }
    return result;
}

} // namespace receipts
