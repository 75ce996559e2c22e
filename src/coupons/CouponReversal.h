#pragma once

// Reversing one of the cashier's own coupon sales within 4 hours of it: the
// checks in their order (asking through the message-box layer: the
// question, the proof number, the confirming user) and the one transaction.
// The transaction stamps the sale only while it stands, returns its coupons
// to unsold only while none of them is used or cancelled (all of them, or
// nothing), adds the reversal row and deletes the money received for the
// sale. A settlement taking one of the sale's coupons meanwhile, or another
// station's reversal of the same sale, makes it roll back with its message.
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace db { class Database; class Row; }

namespace coupons {

inline const QString SaleReversalConfirmSetting = QStringLiteral("撤消结帐是否需要确认");
inline const QString SaleReversalRolesSetting = QStringLiteral("确认撤消结帐的权限ID");

inline const QString NotYourSaleText = QStringLiteral("该记录不是你操作的，不可以撤消！");
inline const QString TooOldText = QStringLiteral("不可以撤消4小时这前的操作记录！");
inline const QString ProofWrongText = QStringLiteral("输入卡号错误");
inline const QString NoConfirmRightText = QStringLiteral("你无确认的权限");
inline const QString SaleReversedText = QStringLiteral("该记录已经撤消，不可以重复撤消操作！");
inline const QString ReversalDoneText = QStringLiteral("撤消操作完成");
inline const QString ProofPrompt = QStringLiteral("请输入该出售记录的任一优惠券号码：");

// "编号为 0012 的优惠券已使用或作废，操作无法完成！"
QString CouponTakenText(const QString& couponNo);

// How long after the sale it may be reversed, in seconds (4 hours; the
// moment exactly 4 hours after is still allowed).
constexpr int ReversalLimitSeconds = 4 * 60 * 60;

// A listed row as the list shows it ("" for an empty cell).
struct ListedSale {
    qint64 id = 0;          // 0: the row has no ID
    QString sellUser;
    QString sellTime;       // "yyyy-mm-dd hh:mm:ss"
    QString cancelTime;     // not empty: reversed, or a reversal row
    std::optional<Money> amount = std::nullopt; // RecvMoney, where the row has it
    static ListedSale fromRow(const db::Row& row);
};

// Whether `now` is at most 4 hours after `sellTime` (to the second); false
// when the sale time is no time.
bool WithinReversalLimit(const QString& sellTime, const QString& now);

enum class ReversalOutcome {
    Ignored,    // no ID, or reversed as listed: nothing shown
    Declined,   // the cashier said no, or no confirming user (dialog closed, or
                // its user without the right: "你无确认的权限" shown)
    Refused,    // a check refused (its message shown); the list stays
    Gone,       // reversed meanwhile (message shown): reload the list
    Failed,     // rolled back on an error (message shown); the list stays
    Reversed,   // committed ("撤消操作完成" shown): reload the list
    Unknown,    // the commit went unanswered and could not be looked up
                // (told and kept); the list stays
};

// The reversal as the cashier knows it, for the message of an unknown outcome.
inline const QString SaleReversalOperation = QStringLiteral("撤消");
// The reversal of `sale`, as a kept commit names it. A sale is reversed
// once: there is no other request on it.
CommitParticulars SaleReversalRequest(const ListedSale& sale);

// The transaction alone, shown nothing. Refused with the coupon's message
// when one of the sale's coupons is used or cancelled, Gone when the sale
// was reversed meanwhile, Failed with the engine's reason; all three roll
// everything back. A commit whose answer was lost is looked up by the
// reversal's own row; Unknown, with the cashier's message, when the look-up
// cannot tell.
struct ReversalWrite {
    ReversalOutcome outcome = ReversalOutcome::Failed;
    QString message;   // the refusal, or the reason of the failure
    // With Unknown: what ReverseCouponSale keeps (KeptCommits).
    std::shared_ptr<const CommitOutcomeUnknown> unknown;
};
ReversalWrite WriteCouponReversal(db::Database& db, qint64 saleId, const QString& cashier, const QString& now,
                                  const QString& confirmer);

// The confirming user of a reversal: "" when the setting asks for none;
// the cashier when the cashier's role may confirm; otherwise whoever
// `affirm` (the supervisor dialog) returns, when that user's role may.
// No value when the dialog was closed or its user may not confirm ("你无确认
// 的权限" shown, titled `caption`).
std::optional<QString> ReversalConfirmer(db::Database& db, const QString& cashier,
                                         const std::function<QString()>& affirm, const QString& caption);

// The reversal of a listed row at server time `now`, after a reversal of
// the same sale told as not known is settled (KeptCommits::mayRun;
// Refused when it must not run), checks and messages in their order, then
// the transaction; one told as not known is told and kept. The messages
// are titled as the list, the question with the program's title. A
// database error of the checks' reads reaches the caller; one of the
// transaction is shown and Failed.
ReversalOutcome ReverseCouponSale(db::Database& db, const ListedSale& sale, const QString& cashier, const QString& now,
                                  const std::function<QString()>& affirm);

} // namespace coupons
