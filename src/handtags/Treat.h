#pragma once

// BOSS tags: a guest's hand tag (the BOSS tag) pays for the tags of the guests
// who came along. One Hand_Treat record per BOSS tag and stay: the BOSS tag in
// Pay_HandCode, the attached tags in Treat_HandList as "/A01/A02/" (every tag
// followed by "/", behind a leading "/", so that one tag is found as
// "/tag/"; a merge appends a folded list unchanged, leaving "//" at the seam,
// and every reader skips empty entries). A record is open while RecvTime and
// CancelTime are both null; settlement sets RecvTime, reversal clears it
// again, a cancel or a merge sets CancelTime for good.
//
// Every write that another workstation may race (an edit, a cancel, the
// cancel of a folded record) is conditional on the record still being open,
// its row count checked: a record settled or cancelled meanwhile is never
// written, the transaction rolls back and the cashier is told.
#include "commitoutcome/KeptCommits.h"
#include "handtags/HandTag.h"
#include "platform/db/RecordSet.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace handtags {

inline const QString TreatAddCaption = QStringLiteral("BOSS手牌管理   新登记");
inline const QString TreatListCaption = QStringLiteral("BOSS手牌管理");
inline const QString TreatSetupMain = QStringLiteral("收银");
inline const QString TreatRepeatSetting = QStringLiteral("是否允许重复登记BOSS手牌");
// The writes as named in the message of an unknown outcome.
inline const QString TreatSaveOperation = QStringLiteral("BOSS手牌登记");
inline const QString TreatCancelOperation = QStringLiteral("撤消BOSS手牌登记");
// A save and a cancel as a kept commit names them: a save by its BOSS tag and
// the list it writes (another list for the same tag is a request of its
// own), a cancel by its record.
inline const QString TreatSaveKind = QStringLiteral("treat.save");
inline const QString TreatCancelKind = QStringLiteral("treat.cancel");
CommitParticulars TreatSaveRequest(const QString& boss, const QString& list);
CommitParticulars TreatCancelRequest(qint64 id, const QString& boss);

// ---- The list format -------------------------------------------------------

// The tags of a list in order, empty entries skipped ("" and null: none).
QStringList SplitTreatList(const QString& list);
// "/A/B/" of the tags; "" when there are none.
QString JoinTreatList(const QStringList& tags);
// Whether the list holds the tag as "/tag/", letter case ignored (as the
// database compares tags).
bool InTreatList(const QString& list, const QString& tag);
// The LIKE pattern that finds "/tag/" in a list, with LIKE's own wildcards
// in the tag escaped by "\" (use with ESCAPE '\'), so "A_1" never matches
// "AB1". The pattern only narrows: InTreatList decides.
QString TreatListPattern(const QString& tag);

// ---- Reads -----------------------------------------------------------------

struct TreatRecord {
    qint64 id = 0;
    QString payHandCode;
    QString list;       // Treat_HandList, "" for null
    QString modiTime;   // "yyyy-mm-dd hh:mm:ss", "" for null
};


// The open record with this ID.
std::optional<TreatRecord> OpenTreat(db::Database& db, qint64 id);
// Open records of the BOSS tag (lowest ID first), and open records holding
// the tag in their list (newest ModiTime first); records whose ID is in
// `except` are left out.
QVector<TreatRecord> OpenTreatsPaidBy(db::Database& db, const QString& tag, const QVector<qint64>& except = {});
QVector<TreatRecord> OpenTreatsHolding(db::Database& db, const QString& tag, const QVector<qint64>& except = {});

// The tags of `list` that were out at `since` (issued before it and not yet
// handed back); `since` empty: out now. A tag missing here has paid for itself
// (returned, or returned and issued again since).
QStringList TagsOutSince(db::Database& db, const QStringList& tags, const QString& since);

// ---- The writes -------------------------------------------------------------

// A write refused because the record changed meanwhile; rolled back.
class TreatConflict : public std::runtime_error {
public:
    explicit TreatConflict(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

inline const QString TreatClosedText = QStringLiteral("该记录已撤消或结帐，不允许修改！");
inline const QString TreatSettledText = QStringLiteral("已结帐的记录不可以撤消！");
inline const QString TreatCancelledText = QStringLiteral("该记录已撤消，不可以重复操作！");
// The folded record was settled or cancelled meanwhile.
QString MergeClosedText(const QString& foldedBoss);

struct TreatSave {
    qint64 treatId = 0;       // the record to update; 0 inserts
    QString boss;             // Pay_HandCode (as stored)
    QStringList tags;         // the ticked attached tags, in order
    qint64 mergeId = 0;       // the record folded in (cancelled), 0 for none
                              // (folded even when its list is empty)
    QString mergeBoss;        // its BOSS tag
    QString mergeList;        // its list, appended unchanged
    QString userCode;
};

// The list a save writes: the tags, then the folded BOSS tag and its list.
QString SavedTreatList(const TreatSave& s);

// One transaction: the two records locked at once (ascending by ID, in the
// station's lock order), the folded record cancelled (only while open), then
// the record updated (only while open, and only while it is still this BOSS
// tag's) or inserted, all at one server time. Returns the record's ID.
// TreatConflict or db::DbError after the rollback. A commit whose answer was
// lost is looked up (RunMoneyTransaction); still not known, it throws
// CommitOutcomeUnknown, which the caller tells and keeps (TreatSaveRequest).
qint64 WriteTreat(db::Database& db, const TreatSave& s);

enum class CancelOutcome {
    Done, Settled, Cancelled, Missing,
    Declined, // ConfirmCancelTreat: the cashier said 否, or a kept cancel stood in its way (told)
    Unknown,  // ConfirmCancelTreat: the commit's outcome is not known (told and kept)
};
// Cancels the record while it is still open; otherwise says what it is now.
// An unanswered commit as WriteTreat's.
CancelOutcome CancelTreat(db::Database& db, qint64 id, const QString& userCode);
// The list's "撤销" of record `id`, its BOSS tag and list as the list shows
// them: a cancel of the record told as not known is settled first
// (KeptCommits::mayRun), then the two questions (否 the default), then
// CancelTreat; a record settled or cancelled meanwhile is told so, and a
// cancel whose outcome is not known is told and kept. Boxes titled
// `caption`; a database error reaches the caller.
CancelOutcome ConfirmCancelTreat(db::Database& db, qint64 id, const QString& boss, const QString& list,
                                 const QString& userCode, const QString& caption);

// ---- The list ---------------------------------------------------------------

enum class TreatState { All = 0, Open = 1, Settled = 2, Cancelled = 3 };

struct TreatFilter {
    bool byModiTime = false;
    QString modiFrom, modiTo;    // "yyyy-mm-dd hh:mm:ss", both ends included
    bool byRecvTime = false;
    QString recvFrom, recvTo;
    TreatState state = TreatState::All;
    QString boss;                // "" for any
    QString attached;            // "" for any
};

// The records of the filter, newest registration first. Without a time
// filter: every open record, and the others registered within the 24 hours
// before `now` (the server's time); written as two branches so that each can
// use its index (the open records by the partial index on open records, the
// recent ones by ModiTime), however long the history.
db::RecordSet QueryTreats(db::Database& db, const TreatFilter& f, const QString& now);

} // namespace handtags
