#pragma once

#include "settlement/SettleRequest.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace db { class Database; }

// The checks of the settle command, run before anything of the bill is
// written. Each check that refuses shows its message through the message-box
// layer and ends the command; the checks themselves write nothing (a missing
// setting is created with its default, and the hotel link may create its own
// date rows, as those services always do).
namespace settlement {

// What the checks read of the window beyond SettleRequest, and the dialogs
// they open. The dialogs are windows, so the window passes them in; a test
// answers them itself.
struct CheckContext {
    Money cardBalance;        // Text6(2) "卡余额"
    Money giftBalance;        // Text6(4) "赠送余额"
    bool mobilePaid = false;  // MobilePaidFlag: a mobile payment was answered in this window
    Money remoteUseMoney;     // RemotePay.UseMoney: the vouchers' card money
    Money remoteUseGiftMoney; // RemotePay.UseGiftMoney: the vouchers' gift money
    Money amountDue;          // frmPay.Get_NowMoney(true): what the window's own method must still cover

    // frmPay_CompanyXiaoFei shown modally; returns what it leaves in PassValue
    // (the company split's home total). Unset: the split as stored.
    std::function<QString()> companyTipSplit;
    // frmAffirm shown modally; returns AffirmUserCode ("" when closed).
    // Unset: no supervisor can be asked, as if the dialog was closed.
    std::function<QString()> affirm;
    // The split control writes its pending edit (TDBRefresh) and raises its
    // total (CaluExchangeMoney(True)); the window then shows the amount
    // received and the change. Unset: the stored split's total, and that
    // total less amountDue.
    struct SplitTotals { Money received; Money change; };
    std::function<SplitTotals()> refreshSplit;
};

// The payment methods found by their fixed names; empty when not looked up.
struct FixedPayCodes {
    QString card;         // "贵宾卡付款": card money and card-paid tips
    QString cardGift;     // "贵宾卡赠送金额"
    QString cardItem;     // "贵宾卡划卡项目"
    QString cardGiftItem; // "贵宾卡赠送项目"
    QString remoteCard;   // "远程贵宾卡付款"
    QString couponFace;   // "优惠券金额"
    QString couponItem;   // "优惠券项目"
};

// What the checks hand to the transaction.
struct SettleChecked {
    Money methodPayMoney;                       // MethodPayMoney
    Money received;                             // the amount received, refreshed from the split in split mode
    Money change;                               // the change, likewise
    QList<QPair<QString, QString>> authPayList; // AuthPayList: (PayMentCode, AuthUser)
    qint32 roomStatusTypeID = 0;                // 0 = no automatic room status
    QString roomStatusEndTime;                  // "yyyy-mm-dd hh:mm:ss" or ""
    FixedPayCodes codes;
    bool cardSplit = false; // the cashier's division between the cards is in force
    Money weChatMoney;
    QString weChatPayCode;
    Money aliPayMoney;
    QString aliPayCode;
    Money contractMoney;        // paid with the contract method; 0 when no contract check
    QString contractPayCode;    // the setting's code ("" when not set)
    Money hotelMoney;           // paid with the hotel method
    QString hotelPayCode;
    QString hotelItemCode;      // HMSChargeItemCode, when a hotel account is charged
    QList<qint64> depositIds;   // the open deposits settled with the bill (Hand_Deposit.ID)

    // Copies what SettleRequest keeps of the checks into it.
    void applyTo(SettleRequest& request) const;
};

// Every check of the settle command in its order: amounts and confirmation,
// payment-method rights, the room status type, tips, card payments and fixed
// methods, vouchers, mobile payments and coupons, contract and hotel charges,
// the holds on the bill's lines and the deposits. nullopt when a check
// refused (its message shown), the cashier declined, or the bill has no
// lines (then without a message). A database error
// while reading refuses the settlement with its reason.
std::optional<SettleChecked> CheckBeforeSettle(db::Database& db, const SettleRequest& request,
                                               const CheckContext& context = {});

// Each check has its own header (CheckAmounts.h, CheckPayRights.h,
// CheckTips.h, CheckCardPayments.h, CheckVouchers.h, CheckMobilePays.h,
// CheckCharges.h, CheckHolds.h).

// Messages of the checks: the information icon, the window's caption.
void CheckMessage(const SettleRequest& request, const QString& text);
// The holds and deposits messages: the error icon, the window's caption.
void CheckError(const SettleRequest& request, const QString& text);

} // namespace settlement
