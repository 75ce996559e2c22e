/*
 * Checks the window's money figures one after another, stops at the first refusal with a message
 * box, and leaves in `out` the figures to settle with. Received and change start as the window's
 * values; under split payment they are replaced by totals from the context's callback or from the
 * till's stored split lines, so the closing question shows the replaced values. A refusal can
 * leave `out` partly filled, so it counts only when the result is true.
 */
#include "settlement/CheckAmounts.h"

#include "checkout/Tips.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/CheckSupport.h"

namespace settlement {

namespace {

// Change is the split lines' sum less the amount due: lines of 60 and 50 against 100 due give 110
// and 10, lines adding up to 90 give -10.
CheckContext::SplitTotals storedSplit(db::Database& db, const SettleRequest& request, const CheckContext& context)
{
    const Money total = Money::fromDb(db.scalar(
        QStringLiteral("SELECT SUM(Exchange_Money) FROM Recv_Temp_MultiPC WHERE ") + tillWhere(), tillValues(request)));
    return {total, total - context.amountDue};
}

} // namespace

bool CheckAmounts(db::Database& db, const SettleRequest& request, const CheckContext& context, SettleChecked& out)
{
    out.received = request.received;
    out.change = request.change;

    if (request.change < Money()) {
        box::MsgBox(QStringLiteral("应找金额不能为负数"), box::vbOKOnly | box::vbExclamation, QStringLiteral("结帐错误"));
        return false;
    }

    out.methodPayMoney = MethodPayMoney(request);
    // CheckCharges reads this stored amount later for a bill paid by one method.
    if (out.methodPayMoney < Money()) {
        CheckMessage(request, QStringLiteral("收到金额不允许为负数"));
        return false;
    }

    if (request.cardMoney > context.cardBalance) {
        box::MsgBox(QStringLiteral("卡付金额不能大于卡余额!"), box::vbOKOnly | box::vbExclamation, QStringLiteral("结帐提示"));
        return false;
    }
    if (request.cardGiftMoney > context.giftBalance) {
        box::MsgBox(QStringLiteral("赠送付款额不能大于赠送余额!"), box::vbOKOnly | box::vbExclamation,
                    QStringLiteral("结帐提示"));
        return false;
    }

    if (request.remark.contains(u'\'') || request.remark.contains(u'"')) {
        CheckMessage(request, QStringLiteral("备注不能包含有引号"));
        return false;
    }

    // The company tip's split pays what the mobile money left of it.
    const Money companySplit = request.companyTip - MobileCompanyTip(request);
    // With a company tip of 50, of which 20 is mobile money, the split must total exactly 30; when
    // nothing is left, it is not read.
    if (request.splitMode && companySplit > Money()) {
        const checkout::Till till{request.cashier, request.computerName};
        const QString passValue =
            context.companyTipSplit ? context.companyTipSplit() : checkout::CompanyTipTotal(db, till).toString();
        if (Money::parse(passValue) != companySplit) {
            CheckMessage(request, QStringLiteral("公司小费付款方式分配表录入有误，不可以完成结帐操作！"));
            return false;
        }
    }

    if (request.splitMode) {
        const CheckContext::SplitTotals totals =
            context.refreshSplit ? context.refreshSplit() : storedSplit(db, request, context);
        out.received = totals.received;
        out.change = totals.change;
        // Refuses both directions: with 100 due, split lines of 110 and of 90 each fail.
        if (!out.change.isZero()) {
            box::MsgBox(QStringLiteral("你选择了多种付款方式结帐, 出现找零金额不为0时，不能结帐!"),
                        box::vbOKOnly | box::vbExclamation, QStringLiteral("结帐提示"));
            return false;
        }
    }

    // A notice only; the settlement goes on.
    if (!request.loanMoney.isZero())
        CheckMessage(request, QStringLiteral("请注意收取借款：") + request.loanMoney.toString() + QStringLiteral("元"));

    // Yes is the default button, so Enter confirms.
    if (!context.mobilePaid) {
        const QString question = QStringLiteral("确认收到:") + out.received.toString() + QStringLiteral("元, 并找零:")
                               + out.change.toString() + QStringLiteral("元, 完成结帐吗？");
        if (box::MsgBox(question, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, QStringLiteral("结帐提示"))
            != box::vbYes)
            return false;
    }
    return true;
}

} // namespace settlement
