/*
 * Works out how much of the bill is charged to a contract company and to a hotel account, and
 * refuses where amount and chosen id disagree. Each side reads its payment method code from the
 * settings, gets the amount paid by that method from ChargeAmount and holds it against the choice
 * in the window. The hotel side runs only after the contract side has passed. Without split
 * payment the amounts rest on methodPayMoney of `out`, so CheckAmounts, which sets it, has to run
 * before.
 */
#include "settlement/CheckCharges.h"

#include "accounts/HotelCharge.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/CheckSupport.h"

namespace settlement {

namespace {

// A contract's end date that counts as empty: none, blank, or the server's
// zero date that an empty text becomes in a datetime column.
bool isEmptyDate(const QString& date)
{
    return date.trimmed().isEmpty() || date.startsWith(QStringLiteral("1900-01-01"));
}

bool checkContract(db::Database& db, const SettleRequest& request, SettleChecked& out)
{
    out.contractPayCode = GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("合约单位挂帐的付款方式代码"), QString());
    // Without a configured code the contract side is switched off, and contractMoney is not
    // written.
    if (out.contractPayCode.isEmpty()) return true;

    if (request.contractId > 0) {
        if (!PayMentExists(db, out.contractPayCode)) {
            CheckMessage(request, QStringLiteral("合约单位挂帐的付款方式代码非法，请重新设置!"));
            return false;
        }
        // A contract with a null or empty end date counts as having no period, so its start date
        // is not tested either.
        const db::RecordSet contract = db.query(
            QStringLiteral("SELECT StartDate, EndDate FROM Contracts WHERE ID = ? AND EndDate IS NOT NULL"),
            {request.contractId});
        if (!contract.isEmpty() && !isEmptyDate(contract.first().text(QStringLiteral("EndDate")))) {
            // Dates written year first sort as text in calendar order, and cutting to 10
            // characters drops the time of day. Both ends are inclusive: the first and the last
            // day of the contract still pass.
            const QString today = wsclock::now().toString(QStringLiteral("yyyy-MM-dd"));
            const QString start = contract.first().text(QStringLiteral("StartDate")).left(10);
            const QString end = contract.first().text(QStringLiteral("EndDate")).left(10);
            if (!start.isEmpty() && start > today) {
                CheckMessage(request, QStringLiteral("该合约单位合约期还未开始，不允许操作！"));
                return false;
            }
            if (end < today) {
                CheckMessage(request, QStringLiteral("该合约单位合约期已过，不允许操作！"));
                return false;
            }
        }
    }

    out.contractMoney = ChargeAmount(db, request, out.methodPayMoney, out.contractPayCode);
    // The reverse is allowed: a contract chosen with nothing charged to it passes, whereas
    // checkHotel asks for an amount above zero.
    if (!out.contractMoney.isZero() && request.contractId == 0) {
        CheckMessage(request, QStringLiteral("当前选择了合约单位挂帐的付款方式，但并未选择合约单位！"));
        return false;
    }
    if (out.contractMoney < Money()) {
        CheckMessage(request, QStringLiteral("合约单位挂帐付款的金额不能小于零"));
        return false;
    }
    return true;
}

bool checkHotel(db::Database& db, const SettleRequest& request, SettleChecked& out)
{
    out.hotelPayCode = GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("酒店客房挂帐的付款方式代码"), QString());
    // Without a code there is no method to charge by, so only a bill with no hotel account chosen
    // may go on.
    if (out.hotelPayCode.isEmpty()) {
        if (request.hotelAccountId > 0) {
            CheckMessage(request, QStringLiteral("并未设置酒店客房挂帐的付款方式代码，请到System_Setup中设置！"));
            return false;
        }
        return true;
    }
    // Tested even when no account is chosen, so an unknown code in the setting also stops bills
    // without a hotel charge.
    if (!PayMentExists(db, out.hotelPayCode)) {
        CheckMessage(request, QStringLiteral("酒店客房挂帐的付款方式代码非法，请重新设置!"));
        return false;
    }

    out.hotelMoney = ChargeAmount(db, request, out.methodPayMoney, out.hotelPayCode);
    if (!out.hotelMoney.isZero() && request.hotelAccountId == 0) {
        CheckMessage(request, QStringLiteral("当前选择了酒店客房挂帐的付款方式，但并未选择要挂帐的酒店客房！"));
        return false;
    }
    if (request.hotelAccountId > 0) {
        if (out.hotelMoney <= Money()) {
            box::MsgBox(QStringLiteral("选择了挂帐的酒店客房后，酒店客房挂付款的金额必须要大于0！"), box::vbOKOnly);
            return false;
        }
        // Looked up only for a chosen account; other bills leave hotelItemCode as it was.
        out.hotelItemCode = HMSChargeItemCode(db);
        if (out.hotelItemCode.isEmpty()) {
            CheckMessage(request, QStringLiteral("在酒店客房系统必须设置代码为 QVRGZ 的消费项目才可以挂帐操作！"));
            return false;
        }
        // It has shown its reason.
        if (!HMSCheckAccount(db, request.hotelAccountId)) return false;
    }
    return true;
}

} // namespace

// In split mode methodPayMoney is ignored: lines of 30 and 20 under the code give 50. Otherwise it
// is the full methodPayMoney or zero, with nothing in between.
Money ChargeAmount(db::Database& db, const SettleRequest& request, Money methodPayMoney, const QString& payMentCode)
{
    if (request.splitMode)
        return Money::fromDb(db.scalar(QStringLiteral("SELECT SUM(Exchange_Money) FROM Recv_Temp_MultiPC WHERE ")
                                           + tillWhere() + QStringLiteral(" AND PayMentCode = ?"),
                                       tillValues(request) + QVariantList{payMentCode}));
    return request.payMentCode.compare(payMentCode, Qt::CaseInsensitive) == 0 ? methodPayMoney : Money();
}

bool CheckCharges(db::Database& db, const SettleRequest& request, SettleChecked& out)
{
    // The && keeps the hotel messages from appearing after a contract refusal.
    return checkContract(db, request, out) && checkHotel(db, request, out);
}

} // namespace settlement
