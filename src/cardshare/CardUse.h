#pragma once

// Debits of shared cards and their cancellation, as this station confirms
// them against the rows the card-sharing service writes into
// CardShare_Client_OptList. The service inserts the row; the station finds it
// by the request's GUID, compares it with what it asked and stamps it. A
// stamp changes exactly the rows it expects in the state it expects (a row
// count that differs rolls everything back), so a row another station or
// window changed meanwhile is never confirmed twice nor half.
//
// A cancel and a settlement must never both win a voucher: before the cancel
// request goes out, the use is claimed (RecvBillID = ClaimedForCancel), which
// the settlement's take (RecvBillID Null or 0) refuses. A cancel the service
// refuses gives the use back; one never answered keeps it claimed, and the
// use-cancel window lists it to be tried again.
#include "commitoutcome/KeptCommits.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QString>
#include <optional>

namespace db { class Database; }

namespace cardshare {

// RecvBillID of a use claimed by a cancel request. No voucher list offers it
// and no settlement takes it. The request's GUID stands in the row's Remark,
// so that a later try confirms what the service did meanwhile instead of
// asking it twice.
inline constexpr qint64 ClaimedForCancel = -1;

// A use the station asked for, with what the card panel showed before it.
struct UseAsked {
    QString optGuid;
    QString cardNo;
    QString cardType;
    Money brokeRate = Money::fromInt(1);
    Money useMoney, useGiftMoney;
    Money shownBalance, shownGift, shownJiFen;
    QString userCode;
    QString caption;  // the window's: titles the boxes about a debit told not known
};

// The outcome of a confirmation: `ok`, or the message the cashier is shown.
// `dbError`: the database refused the stamp (shown with the error icon);
// nothing was written then.
struct Confirmation {
    bool ok = false;
    bool dbError = false;
    // The stamp's commit went unanswered and the look-up could not tell
    // whether it went in (message: the cashier's words for it). Kept
    // (UseRequest, UseCancelRequest) until the station knows.
    bool outcomeUnknown = false;
    QString message;
    QString guid;       // the request's, for CardOpt_Complete
    qint64 id = 0;      // the confirmed row (the use, or the cancel row)
    QString idCardNo;   // for CardOpt_Complete
    QString cardNo;
    QString stampTime;  // SourceRunTime written
};

// Checks the service's answer to a debit and the row it wrote under
// `asked.optGuid`, then stamps that row, which must still be unconfirmed,
// free and uncancelled. `now` is the server time "yyyy-MM-dd hh:mm:ss".
Confirmation ConfirmUse(db::Database& db, const UseAsked& asked, const QString& replyGuid, const QString& replyInfo,
                        const QString& now);

// As named in the message of an unknown outcome.
inline const QString UseOperation = QStringLiteral("远程贵宾卡扣款");
inline const QString UseCancelOperation = QStringLiteral("远程贵宾卡消费撤消");

// A debit of card `cardNo` and a cancel of use `useId`, as a kept commit names
// them. Two debits of a card are told apart by their money; a use is
// cancelled once.
inline const QString UseKind = QStringLiteral("cardshare.use");
inline const QString UseCancelKind = QStringLiteral("cardshare.usecancel");
inline CommitParticulars UseRequest(const QString& cardNo, Money useMoney, Money useGiftMoney)
{
    return {UseKind, UseOperation, cardNo, QStringLiteral("卡号 ") + cardNo, useMoney,
            useGiftMoney.isZero() ? QString() : QStringLiteral("积分 ") + useGiftMoney.toFixed(2)};
}
inline CommitParticulars UseCancelRequest(qint64 useId, const QString& cardNo)
{
    return {UseCancelKind, UseCancelOperation, QString::number(useId),
            QStringLiteral("凭证 ID %1（卡号 %2）").arg(useId).arg(cardNo), std::nullopt, {}};
}

// A use about to be cancelled, read from its row.
struct UseCancel {
    qint64 sourceId = 0;
    QString cardNo, idCardNo;
    QString sourceGuid;   // CancelGUID: the use's OptGUID
    QString optGuid;      // this cancel request's GUID
    QString claimGuid;    // a claimed use: the GUID of the earlier request
    Money useMoney, useGiftMoney, gainJiFen;
};

// Reads use `id` for a cancel: "" with `out` filled, or the refusal.
QString ReadUseForCancel(db::Database& db, qint64 id, UseCancel& out);

// Claims the use for request `c.optGuid` (a use claimed before by
// `c.claimGuid` passes to the new request). False when a settlement took it
// or another cancel did meanwhile. Run again after a deadlock; after an
// unanswered commit the claim is looked up (CommitOutcomeUnknown while not
// known: tell ClaimUnknownText).
bool ClaimForCancel(db::Database& db, UseCancel& c);
// A claim whose commit went unanswered and could not be looked up: the
// request was not sent; a claim that went in is listed to be tried again.
inline const QString ClaimUnknownText = QStringLiteral(
    "与数据库服务器的连接在提交时断开，撤消请求没有发出。该凭证如已被锁定，"
    "会在“远程贵宾卡消费撤消”中显示为“撤消未答复”，可在那里撤消。");
// Gives back a use whose cancel request was refused or never sent; run again
// after a deadlock.
void ReleaseClaim(db::Database& db, const UseCancel& c);
// Whether the service carried out the earlier request of a claimed use: its
// cancel row is there, unconfirmed.
bool EarlierCancelWritten(db::Database& db, const UseCancel& c);

struct CancelReply {
    QString guid;        // the answer's identifier
    QString sourceGuid;  // C_GUID: the use it cancelled
    QString info;        // C_Info: the service's refusal
};

// How the window that cancels confirms.
struct CancelStamp {
    QString userCode;
    // The use-cancel window: also compares the points, words the gift
    // mismatch as its own, and notes who allowed the cancel.
    bool useCancelWindow = false;
    QString authUser;    // Remark := authUser + "授权撤消" when not empty
    QString caption;     // the window's: titles the boxes about a cancel told not known
};

// Checks the answer to request `c.optGuid`, the use and its cancel row,
// then stamps both in one transaction. A refusal by the service gives the
// use back; any other failure keeps it claimed.
Confirmation ConfirmCancel(db::Database& db, const UseCancel& c, const CancelReply& reply, const CancelStamp& stamp,
                           const QString& now);

// The uses the use-cancel window lists, newest first: confirmed and free ones
// (another cashier's from 10 minutes after confirmation), claimed ones
// ("撤消未答复") and uses the service made that were never confirmed here
// ("未确认扣款", once no window can still be waiting for them). Column
// "State" holds the mark, "" for a plain voucher.
db::RecordSet UseCancelList(db::Database& db, qint32 ownWkid, const QString& userCode, const QString& now);

inline const QString ClaimedMark = QStringLiteral("撤消未答复");
inline const QString UnconfirmedMark = QStringLiteral("未确认扣款");

// SQL conditions on SourceRunTime: SQLite may hold '' for unconfirmed.
QString ConfirmedCondition(db::Database& db);
QString UnconfirmedCondition(db::Database& db);

// `now` moved by `seconds`, same text form.
QString ShiftTime(const QString& now, int seconds);

} // namespace cardshare
