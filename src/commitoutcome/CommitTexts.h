#pragma once

#include <QList>
#include <QString>

struct CommitMark;
struct KeptCommit;
enum class CannotTellWhy;

// Every text the cashier and the supervisor read of an operation whose
// commit went unanswered, its wording side by side in CommitTexts.cpp: the
// boxes and notices, the wait window's, and the error log's rows. Only the
// administrator's notices (CommitKeys.h) and the store's reasons for a file
// it could not write (KeptStore.h) are said where they arise.

// ---- as the operation is made -------------------------------------------------

// "Not known": the connection was lost at the commit and the server is
// still away; `operation` as in "本次结帐".
QString CommitUnknownText(const QString& operation);
// The wait for the connection, of the operation just made (`earlier` "")
// or of an earlier one a press looks up first ("充值：卡号 8002，…").
QString CommitWaitText(const QString& earlier);

// ---- what a person looks up -----------------------------------------------------

// Why the station cannot tell by itself, in the cashier's words ("" for
// CannotTellWhy::None).
QString CannotTellText(CannotTellWhy why);
// Where a person finds the mark: "表 Card_ACList 中 ID = 1234 的记录".
QString MarkText(const CommitMark& mark);
namespace commitkeys {
// "表 Commit_Keys 中 CommitKey = '…' 的记录", for a person to look up.
QString keyText(const QString& key);
} // namespace commitkeys

// ---- the kept commits (KeptCommits.h) -------------------------------------------

// A press while the earlier one is still not known.
QString KeptStillUnknownText(const KeptCommit& kept);
// The settling: it went in, or it did not; by a supervisor's check. The
// first two begin with the connection's return only where it came back
// (KeptCommits::connectionBackSince).
QString KeptFoundInText(const KeptCommit& kept);
QString KeptNotInText(const KeptCommit& kept);
QString KeptCheckedText(const KeptCommit& kept, bool in, const QString& supervisor);
// The station cannot tell by itself: why, and the record to check.
QString KeptCannotTellText(const KeptCommit& kept);
// A supervisor is asked to settle it, then for what was found.
QString KeptSupervisorQuestion(const KeptCommit& kept);
QString KeptCheckedQuestion(const KeptCommit& kept, const QString& supervisor);
// The record a person looks up to tell whether it went in: its key's where
// it wrote one that still tells (kept, in a table that is there), with its
// own beside it; else its own. "" for one that names none.
QString KeptRecordText(const KeptCommit& kept);
// A request alike one just found in; refused where its subject is spent.
QString KeptAgainQuestion(const KeptCommit& kept);
QString KeptSpentText(const KeptCommit& kept);
// What is added to "not known" where the store could not be written.
QString KeptNotStoredText(const KeptCommit& kept, const QString& reason);
// What is added to "not known" where the store was written but the disk
// did not confirm it (its folder not flushed): a power cut may lose it.
QString KeptNotFlushedText(const KeptCommit& kept, const QString& reason);
// One whose outcome is known but whose settling could not be written: a
// press on it runs nothing; a pass says it once.
QString KeptNotRecordedText(const KeptCommit& kept, const QString& reason);
// "Not known" of an operation that named nothing to look it up by.
QString KeptUntraceableText(const KeptCommit& kept);
// One whose key in the file could not be read: looked up by its own record.
QString KeptUnreadKeyText(const KeptCommit& kept);
// An unreadable store set aside.
QString KeptSetAsideText(const QString& path);
// This till's kept commits that the file an earlier version kept (`file`)
// holds and the station could not take over (`why`): what to do.
QString KeptFormerLeftText(const QList<KeptCommit>& kept, const QString& file, const QString& why);
// The offer of the slip of one found in (AskKeptSlip).
QString KeptSlipQuestion(const KeptCommit& kept);

// ---- the error log's rows of a kept commit, in the name of its till and
// cashier ----------------------------------------------------------------------------

// Its "not known"; where the station could not tell at once, the record a
// supervisor looks up.
QString KeptUnknownLogText(const KeptCommit& kept);
// The station found it cannot tell by itself (kept.cannotTell): the record
// to look up first, so that a row cut to the log's width still names it.
QString KeptCannotTellLogText(const KeptCommit& kept);
// Its key in the station's file could not be read (kept.unreadKey).
QString KeptUnreadKeyLogText(const KeptCommit& kept);
// Settled: by the look-up, or by `supervisor` ("" for none).
QString KeptSettledLogText(const KeptCommit& kept, bool in, const QString& supervisor);
// An unreadable store set aside as `path`.
QString KeptSetAsideLogText(const QString& path);

// ---- what went wrong around a settling, before the reason ---------------------

// The operation went in, but showing its result failed.
QString KeptShownFailedText(const KeptCommit& kept);
// The supervisor's confirmation failed.
QString KeptSupervisorFailedText();
