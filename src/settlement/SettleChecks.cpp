/*
 * Runs the checks that must pass before a bill is settled and carries their findings over to the
 * settlement. The checks run in a fixed order and share one SettleChecked, which several of them
 * fill; the first refusal ends the run and drops what was gathered. The request stays unchanged
 * until the caller applies the result with applyTo, which has to happen before the writes read it.
 */
#include "settlement/SettleChecks.h"

#include "core/Failures.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/CheckAmounts.h"
#include "settlement/CheckCardPayments.h"
#include "settlement/CheckCharges.h"
#include "settlement/CheckHolds.h"
#include "settlement/CheckMobilePays.h"
#include "settlement/CheckPayRights.h"
#include "settlement/CheckTips.h"
#include "settlement/CheckVouchers.h"

namespace settlement {

// Overwrites rather than merges, so applying twice gives the same request. Without it
// WritePaymentLines would see weChatMoney and aliPayMoney at zero and book no mobile line.
void SettleChecked::applyTo(SettleRequest& request) const
{
    request.authPayList = authPayList;
    request.depositIds = depositIds;
    request.roomStatusTypeID = roomStatusTypeID;
    request.roomStatusEndTime = roomStatusEndTime;
    request.weChatMoney = weChatMoney;
    request.weChatPayCode = weChatPayCode;
    request.aliPayMoney = aliPayMoney;
    request.aliPayCode = aliPayCode;
    request.received = received;
    request.change = change;
    request.contractPayCode = contractPayCode;
    request.contractMoney = contractMoney;
    request.hotelMoney = hotelMoney;
    request.hotelItemCode = hotelItemCode;
}

std::optional<SettleChecked> CheckBeforeSettle(db::Database& db, const SettleRequest& request,
                                               const CheckContext& context)
{
    SettleChecked out;
    if (request.orderIds.isEmpty()) return std::nullopt; // an empty bill view: the command does nothing
    try {
        if (!CheckAmounts(db, request, context, out)) return std::nullopt;
        if (!CheckPayRights(db, request, context, out)) return std::nullopt;
        // Has no verdict to test; it can stop the settlement just by throwing.
        ReadRoomStatusType(db, out);
        if (!CheckTips(db, request)) return std::nullopt;
        if (!CheckCardPayments(db, request, out)) return std::nullopt;
        if (!CheckVouchers(db, request, context)) return std::nullopt;
        if (!CheckMobilePays(db, request, out)) return std::nullopt;
        if (!CheckCoupons(db, request)) return std::nullopt;
        if (!CheckCharges(db, request, out)) return std::nullopt;
        if (!CheckHolds(db, request)) return std::nullopt;
        if (!CheckDeposits(db, request, out)) return std::nullopt;
    } catch (const db::DbError& e) {
        // Nothing of the bill is written yet: refusing with the reason is enough.
        box::MsgBox(box::withReason(QStringLiteral("读取结帐数据时出错，不可以结帐。"), CashierReason(e)),
                    box::vbOKOnly | box::vbCritical, request.caption);
        return std::nullopt;
    } catch (const MoneyOverflow& e) {
        // Caught apart from DbError because the text comes from what(), not CashierReason. Other
        // exception types pass through to the caller.
        box::MsgBox(box::withReason(QStringLiteral("读取结帐数据时出错，不可以结帐。"), QString::fromUtf8(e.what())),
                    box::vbOKOnly | box::vbCritical, request.caption);
        return std::nullopt;
    }
    return out;
}

} // namespace settlement
