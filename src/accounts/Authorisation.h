#pragma once

// Room-charge authorisations: a hotel guest account allowed to take the
// bills of a set of hand tags (HM_OtherSoftGZ, its tags HM_OtherSoftGZ_QVR).
// State 0 is valid, 1 settled, 99 cancelled. Two invariants hold under any
// number of workstations: a guest account has at most one valid
// authorisation, and a hand tag at most one valid tag row. The saves check
// them before they ask and again inside their transaction, and the partial
// unique indexes on State=0 make the database refuse what two saves at the
// same moment would both have passed; the loser is told by the checks'
// own message. Save, cancel and settlement change an authorisation only
// while it is still valid, by a conditional update whose row count is
// checked.
//
// Opens no window: questions and messages go through the message-box layer.
#include "commitoutcome/KeptCommits.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace accounts {

inline const QString AuthorisationCaption = QStringLiteral("酒店客人消费挂帐授权");

// The authorisation was settled or cancelled since it was listed.
inline const QString AuthorisationGoneText = QStringLiteral("该授权状态已结帐或作废，不可以操作");
// The edited authorisation was settled, cancelled or saved by another
// workstation since it was opened.
inline const QString AuthorisationLockedText = QStringLiteral("该授权单目前状态不允许更改！");
inline const QString AuthorisationMissingText =
    QStringLiteral("系统出错，未找到该授权单据，请退出后刷新重新操作！");
inline const QString AccountAuthorisedText = QStringLiteral("该酒店客单已经有授权记录，不允许重复登记！");
QString TagBoundElsewhereText(const QString& handCode);
// A bill reversal that would make an authorisation valid again while its
// account or one of its tags has a newer valid authorisation.
inline const QString AuthorisationReopenReason =
    QStringLiteral("该帐单结帐的酒店挂帐授权，其客单或消费牌已有新的有效授权，请先作废新的授权后再撤消！");

enum AuthorisationState { AuthorisationValid = 0, AuthorisationSettled = 1, AuthorisationCancelled = 99 };

// The state as the list shows it: "" valid, "结帐", "作废".
QString AuthorisationStateText(const QVariant& state);

// ---- The list ------------------------------------------------------------

struct BindListFilter {
    bool byTime = false;     // 登记时间 ticked: the range applies to the last save
    QString from, to;        // "yyyy-mm-dd hh:mm:ss", both inclusive
    int state = AuthorisationValid; // -1 every state
    QString userCode;        // "" any: who saved it last
    QString handText;        // part of a tag in the tag list, as typed ("" any)
};

// The station's authorisations (SoftwareType 1) whose account exists, with
// the account's room, name, balance and credit, by the time of their last
// save. Every typed text is bound: a quote finds what it spells.
db::RecordSet QueryBindList(db::Database& db, const BindListFilter& filter);

// A refusal of the list's operations or of the save, with its message.
class AuthorisationRefused : public std::runtime_error {
public:
    explicit AuthorisationRefused(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The operations as the cashier knows them, for the message of an unknown outcome.
inline const QString AuthorisationSaveOperation = QStringLiteral("保存");
inline const QString AuthorisationCancelOperation = QStringLiteral("作废");
// The cancel of authorisation `id`, as a kept commit names it. An
// authorisation is cancelled once: there is no other request on it.
CommitParticulars AuthorisationCancelRequest(qint64 id);

// Cancels the authorisation `id` and all its tag rows in one transaction,
// stamped with the database's clock; AuthorisationRefused
// (AuthorisationGoneText) when it is no longer valid, nothing changed. A
// commit whose answer was lost is looked up by the stamp (this moment and
// cashier); CommitOutcomeUnknown when the look-up cannot tell.
void WriteCancel(db::Database& db, qint64 id, const QString& userCode);

// "作 废" for the list's row `id` in `state` (the grid's value): the state
// check, a cancel of it told as not known settled first (KeptCommits), the
// question, the re-read, the cancel and "已成功作废该记录！". True when it
// was cancelled (the list is then read again). One told as not known is
// told and kept.
bool CancelAuthorisation(db::Database& db, qint64 id, const QVariant& state, const QString& userCode);

// "结 帐" for the list's row `id`: the state check, the question and the
// re-read. The authorisation's guest account when it may be settled (the
// window then hands both to the main window); 0 otherwise (message shown, or
// the cashier said No).
qint64 ChooseForCheckout(db::Database& db, qint64 id, const QVariant& state);

// Whether reversing bill `billId` would make an authorisation it settled
// valid again while its guest account, or one of the tags it settled, has a
// valid authorisation made since. The reversal then refuses
// (AuthorisationReopenReason).
bool AuthorisationReopenBlocked(db::Database& db, qint64 billId);

// ---- The editor ----------------------------------------------------------

// One row of the editor's tag list.
struct BindTag {
    qint64 id = 0;              // HM_OtherSoftGZ_QVR.ID; 0 for a tag added in the editor
    QString handCode;
    QVariant orderMoney;        // as read; null when empty
    QString userCode, modiTime, cancelUser, cancelTime;
    bool cancelled = false;     // CancelBL
    std::optional<bool> wasCancelled; // OldCancelBL; none for added tags
};

struct Authorisation {
    qint64 id = 0;               // 0: a new one
    bool found = false;
    qint64 accountId = 0;
    int state = AuthorisationValid;
    QString creditMoney;         // as the box shows it: "0" when null
    QString remark;
    QString modiTime;            // of the last save, as read (the save's guard)
    QList<BindTag> tags;         // bound tags in tag order, then removed ones by removal
    bool readOnly() const { return found && state != AuthorisationValid; }
};

// The authorisation `id` and its tag rows (0: a new one, no rows).
Authorisation LoadAuthorisation(db::Database& db, qint64 id);

// The refusal of a tag typed for adding ("" when it may be asked for):
// a quote, or the tag already bound in the list. `tag` is trimmed.
QString AddTagRefusal(const QList<BindTag>& tags, const QString& tag);
// Removes row `row`: a tag added in the editor goes; a stored one is
// marked removed by `userCode` at `time` and stays listed.
void RemoveTag(QList<BindTag>& tags, int row, const QString& userCode, const QString& time);

// What a save writes, from the editor.
struct BindDraft {
    qint64 id = 0;
    qint64 accountId = 0;
    QString creditText;          // as typed
    QString remark;              // as typed
    QString loadedModiTime;      // Authorisation::modiTime of the one edited
    QList<BindTag> tags;
};

// The authorised amount: the number the text begins with, 0 when none;
// beyond range it throws AmountOutOfRange.
Money CreditAmount(const QString& text);
// The bound tags in text order joined with "/", and their positive
// consumed amounts added up.
QString GuestList(const QList<BindTag>& tags);
Money BoundOrderMoney(const QList<BindTag>& tags);

// The entry checks before the question ("" when they pass).
QString SaveEntryRefusal(const BindDraft& draft);
// The database checks (tags bound elsewhere, the account's other valid
// authorisation, the edited one gone or changed); "" when they pass.
QString SaveConflict(db::Database& db, const BindDraft& draft);

// The stamp (ModiTime) a save at `time` gives an authorisation last saved
// at `loaded`: `time`, or a second after `loaded` when `time` is not later
// (a save in the same second as the one it edits). Each save of an
// authorisation is stamped later than the one before it.
QString SaveStamp(const QString& time, const QString& loaded);

// Writes the draft in one transaction at `time` (an edit stamped
// SaveStamp), the checks of SaveConflict repeated inside it; returns the
// authorisation's ID (a new one's from its insert). AuthorisationRefused or
// db::DbError after the rollback. A commit whose answer was lost is looked
// up (a new one by its row, an edited one by its stamp and cashier, which
// no earlier save left on it); CommitOutcomeUnknown when the look-up cannot
// tell.
qint64 WriteAuthorisation(db::Database& db, const BindDraft& draft, const QString& userCode, const QString& time);

struct BindSaveResult {
    enum Outcome {
        Refused,  // a check refused it, or a save told as not known stands in its way (told)
        Declined, // the cashier said No
        Failed,   // database error, rolled back (told)
        Unknown,  // its commit went unanswered and could not be looked up (told, kept)
        Saved,
    };
    Outcome outcome = Refused;
    qint64 id = 0;
};

// A save of the draft, as a kept commit names it: a new authorisation by
// its guest account, an edit by the authorisation; the credit and the
// bound tags tell two saves apart.
CommitParticulars AuthorisationSaveRequest(const BindDraft& draft);

// "保 存": the checks, a save of the same authorisation (or a new one of
// the same account) told as not known settled first (KeptCommits), the
// question, the write, "保存操作完成！". A save refused by the database
// because another workstation got there first shows the message of the
// check it lost on. One told as not known is told and kept.
BindSaveResult SaveAuthorisation(db::Database& db, const BindDraft& draft, const QString& userCode,
                                 const std::function<QString()>& serverTime);

} // namespace accounts
