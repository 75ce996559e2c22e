#pragma once

// Reversing a cashier's own recent card operation (issue, top-up, arrears
// collection): the list of the cashier's records, the checks of a reversal
// in their order (asking through the message-box layer), and the reversal
// itself in one transaction. A record is never deleted: the reversal writes
// negated ledger rows, restores the card, gives a paying card its money
// back, releases mobile orders, adds a reversal record "撤消…" and marks the
// reversed record. Opens no window; the supervisor dialog is a callback.
// The operation's ledger rows (its change record, its items, the card that
// paid for it) are those that carry its record's ID, and so do the counter-
// rows; rows written before the ledgers had that link are found by the
// operation's cashier and second.
#include "commitoutcome/KeptCommits.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace cardservice {

inline const QString ReversalCaption = QStringLiteral("撤消贵宾卡发行/充值操作");
inline const QString ReversalHoursSetting = QStringLiteral("允许撤消设定小时数之内的贵宾卡充值与发行记录");
inline const QString ReversalRolesSetting = QStringLiteral("允许撤消贵宾卡充值与发行的权限ID");

// Messages a reversal may end with.
inline const QString AlreadyReversedText = QStringLiteral("该记录已经撤消，不可以重复撤消操作！");
inline const QString CardMissingText = QStringLiteral("未找到该卡的信息，操作无效！");
inline const QString IssuedCardUsedText = QStringLiteral("该卡已使用，不可以撤消发行操作！");
inline const QString ArrearsPaidText = QStringLiteral("该发行或充值记录的欠款已缴，不可以撤消！");
inline const QString ChangeRecordMissingText = QStringLiteral("该卡的变更记录未找到，不能撤消！");
inline const QString BalanceLowText =
    QStringLiteral("该卡的余额不足以减扣撤消充值的减扣额，可能已经消费过。操作无效！");
inline const QString GiftLowText =
    QStringLiteral("该卡的赠送金额不足以减扣撤消充值的减扣额，可能已经消费过。操作无效！");
inline const QString PointsLowText =
    QStringLiteral("该卡的积分不足以减扣撤消充值的减扣额，可能已经使用过。操作无效！");
inline const QString ItemsLowText =
    QStringLiteral("该卡的划卡或赠送项目的余额不足以减扣撤消充值的减扣额，可能已经消费过。操作无效！");

// ---- The list ------------------------------------------------------------

// N: how many hours back the list goes and how old a record may be to be
// reversed (the setting's leading number, default 24).
int ReversalHours(db::Database& db);

// The cashier's records of the last `hours` hours by the server's clock,
// newest first, with the fields of the list grid (CardNo, CardType, OptType,
// Item_Money, PaymentList, Remark, SaleUser, UserCode, ModiTime,
// Cancel_UserCode, Cancel_Time, Cancel_AffirmUser, ID, Cancel_SourceID,
// SetValidity, OldCardType). Reversed and reversal records are listed too.
db::RecordSet LoadReversalRecords(db::Database& db, const QString& userCode, int hours);

// What the cashier received in the last 12 hours (whatever N is), reversal
// records included with their negative amounts; 0 when nothing.
Money ReceivedLast12Hours(db::Database& db, const QString& userCode);

// A listed record as its list row shows it ("" for an empty value).
struct ReversalRecord {
    qint64 id = 0;
    QString cardNo;
    QString optType;
    QString userCode;
    QString modiTime;     // "yyyy-mm-dd hh:mm:ss"
    QString cancelTime;   // not empty: reversed, or a reversal record
    QString setValidity;  // months the top-up added
    QString oldCardType;  // the type before the top-up changed it
    static ReversalRecord fromRow(const db::Row& row);
};

// ---- The reversal --------------------------------------------------------

// A refusal found by reading (nothing written), or a change by another
// workstation found by the transaction's conditional writes (everything
// rolled back). `alreadyReversed`: the record was reversed meanwhile, so the
// list should be reloaded.
class ReversalRefused : public std::runtime_error {
public:
    explicit ReversalRefused(const QString& message, bool alreadyReversed = false)
        : std::runtime_error(message.toStdString()), message_(message), alreadyReversed_(alreadyReversed) {}
    const QString& message() const { return message_; }
    bool alreadyReversed() const { return alreadyReversed_; }

private:
    QString message_;
    bool alreadyReversed_;
};

// Everything the transaction writes from, read by the checks against the
// database (the record still open, the card, its use since, the
// operation's arrears, change record and item rows).
struct ReversalPlan {
    enum Kind { Issue, TopUp, Arrears };
    Kind kind = TopUp;
    ReversalRecord record;
    // The record's columns the reversal record copies, as stored.
    QVariant cardType, payMentCode, saleUser, useTemplate, useTemplateId;
    Money itemMoney;
    QVariant oldEndDay;         // null on records older than the column
    bool laterTopUp = false;    // an open top-up of the card came after it
    int openArrears = 0;        // the operation's arrears still open
    // The top-up's change record (its ledger row), when found.
    struct Change {
        QString billCode;
        QVariant billId;
        Money use[6];           // Use_CardMoney … Use_BrokeMoney
        Money gainMoney, gainGift, gainPoints;
    };
    std::optional<Change> change;
    // The operation's item rows, in order.
    struct ItemRow {
        qint64 cardItemId = 0;
        QString priceType, priceId;
        QVariant freeBl, billId;
        Money gainNum;
    };
    QVector<ItemRow> items;
};

// Checks 8 to 16 of a reversal, in order, against the database: throws
// ReversalRefused with the refusal's message. `continueAfterUse` is asked
// when a top-up's card was used since; false ends the reversal (no value).
std::optional<ReversalPlan> ReadReversal(db::Database& db, const ReversalRecord& record,
                                         const std::function<bool()>& continueAfterUse);

// The reversal in one transaction at `time` ("yyyy-mm-dd hh:mm:ss") by
// `userCode`, confirmed by `confirmer` ("" when none was needed); returns the
// reversal record's ID. The record is marked only while it is still open,
// balances and item counts are taken back only while they stay >= 0, the
// issued card is emptied only while it has no ledger row, and the open
// arrears are deleted only while none was collected: otherwise
// ReversalRefused after the rollback. A database error throws db::DbError
// after the rollback. A commit whose answer was lost is looked up by the
// reversal record's ID (commitoutcome/CommitOutcome.h): found, the reversal is
// returned as done; not known, CommitOutcomeUnknown.
qint64 WriteReversal(db::Database& db, const ReversalPlan& plan, const QString& userCode, const QString& confirmer,
                     const QString& time);

// What the reversal window needs from outside.
struct ReversalHooks {
    QString userCode;                   // the cashier (CurUserCode)
    QString caption = ReversalCaption;  // title of the messages
    // The supervisor dialog: the confirming user's code, "" when closed.
    std::function<QString()> affirm;
    // Aligns the clock to the server and lets pending events run (may be empty).
    std::function<void()> syncClock;
};

struct ReversalResult {
    enum Outcome {
        Ignored,          // no ID, or already reversed as listed: nothing asked
        Cancelled,        // the cashier or the supervisor said no
        Refused,          // a check or the transaction refused (message shown)
        AlreadyReversed,  // reversed meanwhile: reload the list
        Failed,           // database error, rolled back ("操作不成功，原因：…")
        Unknown,          // the commit's outcome is not known (message shown)
        Reversed,
    };
    Outcome outcome = Ignored;
    qint64 reversalId = 0;
    QString confirmer;
    bool printed = false;   // the receipt printed (a failed print leaves the list as it is)
};

// The reversal of an operation of kind `optType` ("撤消充值") as the message
// of a commit not known names it.
QString ReversalOperation(const QString& optType);
inline const QString ReversalKind = QStringLiteral("card.reversal"); // its kept commits' kind
// A reversal as a kept commit names it: the record reversed (one reversal
// per record, whatever its kind).
CommitParticulars ReversalRequest(const ReversalRecord& record);

// The 撤消 button of a listed record: checks 1 to 16 in order with their
// questions and messages, the transaction, "撤消成功，准备打印报表" and the
// reversal's receipt. A reversal whose commit is not known is told so and
// kept (ReversalRequest); the next reversal of that record is refused while
// it is not known (KeptCommits::mayRun).
ReversalResult ReverseRecord(db::Database& db, const ReversalRecord& record, const ReversalHooks& hooks);

// The 重新打印 button: the record's receipt with its payment lines as text.
// False when the print failed (its message shown).
bool ReprintRecord(db::Database& db, const ReversalRecord& record, const QString& caption = ReversalCaption);

} // namespace cardservice
