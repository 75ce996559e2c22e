#pragma once

// Binding a VIP card in advance to a hand tag, so that the tag's bill is
// paid with the card without presenting it again, and voiding such a
// binding. One Card_Read_Ago row is one pre-authorisation: open while its
// BillID is Null or 0 and CancelTime is Null. Opens no window: messages go
// through the message-box layer, the password prompt is a callback.
#include "commitoutcome/KeptCommits.h"

#include <QString>
#include <functional>

namespace db { class Database; }

namespace cardservice {

inline const QString PreAuthCaption = QStringLiteral("结帐预授权");
inline const QString PreAuthListCaption = QStringLiteral("贵宾卡结帐预授权");
inline const QString PreAuthDoneText = QStringLiteral("操作成功");
inline const QString PreAuthVoidedMeanwhileText = QStringLiteral("该记录已结帐或作废，操作无效！");
inline const QString PreAuthNoChipText = QStringLiteral("该卡没有芯片号，不能预授权！");
// The pre-authorisation as the message of a commit not known names it.
inline const QString PreAuthOperation = QStringLiteral("预授权");
inline const QString PreAuthKind = QStringLiteral("card.preauth"); // its kept commits' kind
// A pre-authorisation as a kept commit names it: the card and the hand tag
// as typed.
inline CommitParticulars PreAuthRequest(const QString& cardNo, const QString& handCode)
{
    return {PreAuthKind, PreAuthOperation, cardNo, QStringLiteral("卡号 ") + cardNo, std::nullopt,
            QStringLiteral("手牌 ") + handCode.trimmed()};
}

// The password prompt: shows its prompt and returns the trimmed password,
// "" when cancelled.
using AskPassWord = std::function<QString(const QString& prompt)>;

// Checks the card for a pre-authorisation: known, not lost, not paused,
// valid today (workstation's date), registered, and its password (three
// tries) when it has one. Returns the card's chip number, or "" after the
// refusal was shown (an abandoned password prompt shows nothing).
// `caption` titles the password messages.
QString CheckPreAuthCard(db::Database& db, const QString& cardNo, const AskPassWord& ask,
                         const QString& caption = PreAuthCaption);

struct PreAuthResult {
    enum Outcome {
        Refused,        // a check refused or the cashier stopped it (message shown as due)
        UnknownTag,     // the hand tag is not known: the window selects its text
        TagNotOut,      // the cashier declined a tag without an open issue: same
        Failed,         // database error (critical box shown), nothing written
        Unknown,        // the commit's outcome is not known (message shown)
        Done,
    };
    Outcome outcome = Refused;
    QString handCode;   // the tag as stored in HandKeys, once found
    qint64 id = 0;      // the Card_Read_Ago row written
};

// "确 认" of the pre-authorisation dialog: the card check, the hand tag
// (taken as stored), the question about a tag that is not out, the
// confirmation, the row and "操作成功". A row whose commit is not known is
// told so (Unknown) and kept (PreAuthRequest); the next pre-authorisation
// of that card is refused while it is not known (KeptCommits::mayRun).
PreAuthResult PreAuthorise(db::Database& db, const QString& cardNo, const QString& handCode,
                           const QString& userCode, const AskPassWord& ask);

// Writes the open pre-authorisation row with the server's time; its ID. A
// commit whose answer was lost is looked up by that ID (commitoutcome/CommitOutcome.h):
// found, done; not known, CommitOutcomeUnknown.
qint64 WritePreAuth(db::Database& db, const QString& cardNo, const QString& idCardNo, const QString& handCode,
                    const QString& userCode);

// Voids row `id` only while it is still open; false when it was settled or
// voided meanwhile (nothing written).
bool VoidPreAuth(db::Database& db, qint64 id, const QString& userCode);

// "作 废" of the list on the selected row's ID (empty: nothing): the
// question, the void, its refusal. True when the list should be read again.
bool VoidPreAuthorisation(db::Database& db, const QString& id, const QString& userCode,
                          const QString& caption = PreAuthListCaption);

} // namespace cardservice
