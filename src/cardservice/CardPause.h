#pragma once

// Pausing a VIP card and ending its pause. A card is paused while
// Cards.PauseTime is set. Each pause and each end of a pause is one
// transaction: the card (taken only while its PauseTime is still as read, so
// two workstations never both pause or both resume one card), a ledger row
// without amounts and a Card_PauseList row, all with one server time. Opens
// no window: questions and messages go through the message-box layer, the
// supervisor dialog and the card-read dialog are callbacks.
#include "commitoutcome/KeptCommits.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace cardservice {

inline const QString PauseCaption = QStringLiteral("贵宾卡暂停使用");
inline const QString PauseRolesSetting = QStringLiteral("允许设置贵宾卡暂停使用的权限ID");
inline const QString ResumeRolesSetting = QStringLiteral("允许对贵宾卡取消暂停的权限ID");
inline const QString PauseExtendSetting = QStringLiteral("贵宾卡暂停使用后是否允许自动延长有效期");

inline const QString PauseBillCode = QStringLiteral("暂停使用");
inline const QString ResumeBillCode = QStringLiteral("暂停取消");
// A pause and its end as the message of a commit not known names them.
inline const QString PauseOperation = QStringLiteral("暂停使用");
inline const QString ResumeOperation = QStringLiteral("撤消暂停");
// A pause and an end of a pause of `cardNo`, as a kept commit names them.
inline CommitParticulars PauseRequest(const QString& cardNo)
{
    return {QStringLiteral("card.pause"), PauseOperation, cardNo, QStringLiteral("卡号 ") + cardNo, std::nullopt, {}};
}
inline CommitParticulars ResumeRequest(const QString& cardNo)
{
    return {QStringLiteral("card.resume"), ResumeOperation, cardNo, QStringLiteral("卡号 ") + cardNo, std::nullopt, {}};
}

// Card_PauseList.Type
enum PauseListType { PauseRecord = 0, ResumeRecord = 1 };

// The longest reason Card_PauseList.Remark holds.
constexpr int PauseReasonLength = 200;

// A refusal found by the checks, or by the transaction's conditional
// update (then everything is rolled back). `reload`: the pause was ended
// meanwhile, so the list of paused cards should be read again.
class PauseRefused : public std::runtime_error {
public:
    enum Box { Information, Exclamation };
    PauseRefused(const QString& message, Box box = Information, bool reload = false)
        : std::runtime_error(message.toStdString()), message_(message), box_(box), reload_(reload) {}
    const QString& message() const { return message_; }
    Box box() const { return box_; }
    bool reload() const { return reload_; }

private:
    QString message_;
    Box box_;
    bool reload_;
};

// What a pause or its end needs from outside.
struct PauseHooks {
    QString userCode;                 // the cashier (CurUserCode)
    QString caption = PauseCaption;   // title of the messages
    // The supervisor dialog: the confirming user's code, "" when closed.
    std::function<QString()> affirm;
    // The server's time "yyyy-mm-dd hh:mm:ss" (GetServerTime); empty: the
    // database's own clock.
    std::function<QString()> serverTime;
};

struct PauseResult {
    enum Outcome {
        Ignored,    // nothing to do (no card selected)
        Cancelled,  // the cashier or the supervisor stopped it, or the number retyped wrongly
        Refused,    // a check or the transaction refused (message shown)
        Reload,     // the pause was ended meanwhile (message shown): read the list again
        Failed,     // database error, rolled back (critical box shown)
        Unknown,    // the commit's outcome is not known (message shown)
        Done,
    };
    Outcome outcome = Ignored;
    qint64 recordId = 0;      // the Card_PauseList row written
    QString authoriser;       // "" when the role list is empty
    QString extension;        // end of a pause: "有效期延长至yyyy-mm-dd" or ""
};

// ---- The writes (each one transaction; PauseRefused or db::DbError after
// ---- the rollback; a commit whose answer was lost is looked up by the
// ---- record's ID: found, done; not known, CommitOutcomeUnknown) ----------

// Pauses `cardNo` (exactly as typed) at `time` ("yyyy-mm-dd hh:mm:ss"):
// PauseTime and PauseUser only while the card is not paused, then its
// ledger row and the pause record. Returns the pause record's ID.
qint64 WritePause(db::Database& db, const QString& cardNo, const QString& reason, const QString& authoriser,
                  const QString& userCode, const QString& time);

// Ends the pause that began at `pausedAt` (the card's PauseTime as read):
// only while PauseTime is still that moment, else PauseRefused with reload.
// `newEndDay` ("yyyy-mm-dd") extends the validity; `extension` is the text
// of the ledger row and of the record. Returns the record's ID.
qint64 WriteResume(db::Database& db, const QString& cardNo, const QString& pausedAt,
                   const std::optional<QString>& newEndDay, const QString& extension, const QString& authoriser,
                   const QString& userCode, const QString& time);

// Days of a pause from `pausedAt` to `now`: calendar dates, times of day
// ignored.
qint64 PausedDays(const QString& pausedAt, const QString& now);
// `endDay` moved on by `days` ("yyyy-mm-dd", its time of day dropped); "" for
// an empty or unreadable end.
QString ExtendedEndDay(const QString& endDay, qint64 days);

// ---- The windows' operations, with their checks and messages -------------
// A pause or an end of one whose commit is not known is told so (Unknown)
// and kept (PauseRequest, ResumeRequest); the next one on that card is
// refused while it is not known (KeptCommits::mayRun).

// "确 认" of the pause window: the checks of the entries, the authorisation,
// the question, the card's checks, the transaction and "操作完成!".
PauseResult PauseCard(db::Database& db, const QString& cardNo, const QString& reason, const PauseHooks& hooks);

// "撤消暂停" of the paused-cards window for the selected card: the
// authorisation, the question, the number retyped in an input box, the
// card's checks, the extension by the paused days (setting "是"), the
// transaction. The caller reads its list again on Reload and Done, then
// shows "操作完成！" (ResumeDoneText) on Done.
PauseResult ResumeCard(db::Database& db, const QString& cardNo, const PauseHooks& hooks);

inline const QString PauseDoneText = QStringLiteral("操作完成!");
inline const QString ResumeDoneText = QStringLiteral("操作完成！");

} // namespace cardservice
