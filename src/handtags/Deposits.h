#pragma once

// What the deposit taking and the refund share: a tag's open deposits, the
// summary panel both windows show, the checks of a typed tag, the methods of
// the one-method list and the cashier's split read back by method.
//
// A deposit (Hand_Deposit) is open while RecvMoney <> ReturnMoney. Its
// payment lines (Hand_Deposit_RecvList, each mirrored in Other_RecvList as
// RecvType "押金") always sum, in Left_Money, to RecvMoney less what
// refunds took off: the checkout turns those lines into its locked split
// lines, settlement books them back per deposit and method, and reversal
// rebuilds ReturnMoney from them. Every write here keeps that.
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"

#include <QString>
#include <QVector>
#include <memory>
#include <optional>
#include <stdexcept>

class CommitOutcomeUnknown;
namespace db { class Database; }

namespace handtags {

inline const QString DepositAddCaption = QStringLiteral("登记押金");
inline const QString DepositReturnCaption = QStringLiteral("押金退款");
inline const QString DepositRequestType = QStringLiteral("押金读手牌");
inline const QString DepositRecvType = QStringLiteral("押金");

// Shown after "系统出现错误，未能完成操作。原因：" when another workstation
// took, refunded or settled a deposit of the tag since the checks read them.
inline const QString DepositChangedReason = QStringLiteral("该手牌的押金已被改变（其它收银台已操作），请退出后重来！");

struct OpenDeposit {
    qint64 id = 0;
    Money recvMoney;
    Money returnMoney;
    QString modiTime;
    Money open() const { return recvMoney - returnMoney; }
    bool operator==(const OpenDeposit&) const = default;
};

// The tag's open deposits by ModiTime (then ID), oldest or newest first.
QVector<OpenDeposit> LoadOpenDeposits(db::Database& db, const QString& handCode, bool newestFirst);
Money OpenTotal(const QVector<OpenDeposit>& deposits);

// The tag as HandKeys stores it when it exists and is not paused; "" else.
QString UsableHandCode(db::Database& db, const QString& typed);

// ---- the summary panel (ShowHandDeposit) ---------------------------------

struct DepositSummary {
    enum Refusal { None, Quote, Unknown, Paused };
    Refusal refusal = None;
    QString message; // the refusal's text
    QString text;    // the panel; "" after a refusal or for an empty tag
};
// The tag's open deposits oldest first and what remains of them; with
// `withMethods` (refund) also the lines of those deposits summed per
// payment method. An empty tag gives an empty panel.
DepositSummary ShowHandDeposit(db::Database& db, const QString& typedTag, bool withMethods);

// ---- payment methods and the split ----------------------------------------

// The one-method list: enabled home-currency methods by code, "code name".
struct PayMethodEntry {
    QString code;
    QString text;
};
QVector<PayMethodEntry> DepositPayMethods(db::Database& db);

// One method's amount of a taking or refund: own currency and home currency.
struct MethodAmount {
    QString payMentCode;
    Money cy;
    Money left;
};
// The cashier's split on this workstation summed by method, by code;
// methods whose own-currency sum is 0 are left out. Throws DepositFailure
// with an empty reason when the split has no row at all.
QVector<MethodAmount> SplitByMethod(db::Database& db, const QString& cashier, const QString& computerName);

// ---- failures of the write ------------------------------------------------

// Ends a taking's or refund's transaction: it rolls back and the cashier
// reads the reason after "系统出现错误，未能完成操作。原因：".
class DepositFailure : public std::runtime_error {
public:
    explicit DepositFailure(const QString& reason) : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

struct DepositWriteResult {
    bool ok = false;
    qint64 depositId = 0;       // the deposit taken into, or the refund's newest deposit
    QVector<qint64> touched;    // every deposit written (refund: newest first)
    QString reason;             // why it rolled back
    // The commit went unanswered and the look-up could not tell whether it
    // went in: neither done nor undone (reason holds the cashier's message).
    // The window tells it and keeps it (KeptCommits).
    std::shared_ptr<const CommitOutcomeUnknown> unknown;
};

// The operations as named in the message of an unknown outcome.
inline const QString DepositTakingOperation = QStringLiteral("收押金");
inline const QString DepositRefundOperation = QStringLiteral("退押金");

inline const QString DepositFailedText = QStringLiteral("系统出现错误，未能完成操作。原因：");

// A taking and a refund as a kept commit names them: the tag, the amount
// typed and how it is paid. Another guest's deposit on the same tag (another
// amount or method) is a request of its own, never answered by a kept one.
inline const QString DepositTakingKind = QStringLiteral("deposit.take");
inline const QString DepositRefundKind = QStringLiteral("deposit.refund");
CommitParticulars DepositTakingRequest(const QString& tag, const Money& amount, const QString& method);
CommitParticulars DepositRefundRequest(const QString& tag, const Money& amount, const QString& method);

// Inside the write's transaction: takes the tag's row lock, so that two
// workstations working on one tag run one after the other. Refuses a tag
// paused or gone.
void LockTag(db::Database& db, const QString& handCode);
// LockTag, then checks that the tag's open deposits are still those the
// checks read.
void LockTagAndCheckDeposits(db::Database& db, const QString& handCode, const QVector<OpenDeposit>& seenNewestFirst);

// Writes one payment line of a deposit and its Other_RecvList row; gives the
// line's ID (Hand_Deposit_RecvList), which no other write is ever given.
qint64 WriteDepositLine(db::Database& db, qint64 depositId, const QString& handCode, const MethodAmount& line,
                        const QString& cashier, const QString& time, const QString& authUser);

} // namespace handtags
