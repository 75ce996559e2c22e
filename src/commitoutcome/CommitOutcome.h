#pragma once

// What becomes of a money operation whose COMMIT gets no answer (the server
// restarted, the link cut at that moment): this folder answers that one
// question, and this header is its door. Every money operation runs through
// RunMoneyTransaction below.
//
// - Four answers (CommitLookUp.h): In, it went in, and the caller gets its
//   result as from any success; NotIn, it did not, a lost connection like any
//   other; CannotTell, the server answers but the station cannot tell by
//   itself, and a supervisor checks the record it names; Unknown, not known
//   yet (the server still away).
// - The proof (CommitKeys.h): a key of 128 random bits that the operation
//   writes in its own transaction. Found on a primary: In. NotIn only where
//   the session that was sent the COMMIT is seen ended on that primary and
//   neither the key nor the operation's own record is there; anything less
//   is CannotTell. A login that may not write keys is looked up by the
//   operation's own record, and so is a commit whose table of keys is not
//   there when it is looked up. Keys go after 180 days (KeyPurge.h).
// - The memory (KeptCommits.h, KeptStore.h): an Unknown or CannotTell is
//   kept, on the computer's own disk before the cashier is told, until its
//   outcome is known; one found in is kept 30 minutes more, so that the same
//   request is asked about, then forgotten. Meanwhile the same kind of
//   operation on the same card, tag or bill does not run.
// - Who tells what, when (every word in CommitTexts.cpp): the operation's
//   window says "not known" at once; the station's pass (every few seconds,
//   and as the connection comes back) tells each outcome once, in a notice,
//   and writes it to the error log; a press on the same subject looks it up
//   first (the wait window, windows/CommitWaitWindow.h) and tells it, or asks
//   a supervisor where the station cannot tell.

#include "commitoutcome/CommitKeys.h"
#include "commitoutcome/CommitLookUp.h"
#include "commitoutcome/CommitTexts.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <utility>

// The operation's commit went unanswered and the look-up could not tell
// whether it went in. what() is the cashier's message; the operation is named
// as in "本次结帐". It carries what the look-up needs to try again later and
// the result the operation noted before its commit, for its slip once found in.

class CommitOutcomeUnknown : public std::runtime_error {
public:
    explicit CommitOutcomeUnknown(const QString& operation, std::optional<UnansweredCommit> commit = std::nullopt);
    const QString& text() const { return text_; }
    const QString& operation() const { return operation_; }
    // None when the operation named no mark: then only a person can tell.
    const std::optional<UnansweredCommit>& commit() const { return commit_; }
    // The workstation's clock as the operation began ("" when not noted).
    const QString& madeAt() const { return madeAt_; }
    void setMadeAt(const QString& at) { madeAt_ = at; }
    // The server answered the look-up but the station cannot tell by itself
    // (CommitLookUp::CannotTell): why; None when it did not answer.
    CannotTellWhy cannotTell() const { return cannotTell_; }
    void setCannotTell(CannotTellWhy why) { cannotTell_ = why; }
    // Its key's table was not there at that look-up (CommitProbe::keysGone).
    bool keysGone() const { return keysGone_; }
    void setKeysGone(bool gone) { keysGone_ = gone; }
    // The result noted before the commit, when it is a `Result`.
    template <typename Result>
    const Result* noted() const
    {
        return noted_ && *notedType_ == typeid(Result) ? static_cast<const Result*>(noted_.get()) : nullptr;
    }
    template <typename Result>
    void setNoted(std::shared_ptr<const Result> noted)
    {
        notedType_ = &typeid(Result);
        noted_ = std::move(noted);
    }

private:
    QString operation_;
    QString text_;
    std::optional<UnansweredCommit> commit_;
    QString madeAt_;
    CannotTellWhy cannotTell_ = CannotTellWhy::None;
    bool keysGone_ = false;
    const std::type_info* notedType_ = nullptr;
    std::shared_ptr<const void> noted_;
};
// The workstation's clock now, as a commit's time is told.
QString CommitMadeAt();

// What an operation's work tells before its commit: the result the caller
// gets when the commit went in, and the mark that shows it did. Every money
// operation passes here inside its transaction, just before its commit: the
// watch RunMoneyTransaction hands it writes the try's key there
// (commitkeys::write), once a try, so that no operation is left without one
// where the venue keeps them.
template <typename Result>
class CommitWatch {
public:
    CommitWatch() = default;
    // Keys written on `db` (a watch made otherwise writes none), each noted
    // as made at `madeAt`.
    CommitWatch(db::Database& db, QString madeAt) : db_(&db), madeAt_(std::move(madeAt)) {}

    void beforeCommit(Result result, CommitMark mark)
    {
        result_.emplace(std::move(result));
        mark_ = std::move(mark);
        writeKey();
    }
    // Writes the try's key now, inside the transaction, where its end is
    // the wrong place: a settlement holds the bill numbering, which every
    // till waits for in turn, from its code to its commit. Once a try.
    void writeKey()
    {
        if (!db_ || keyAsked_) return;
        keyAsked_ = true;
        if (keyless_) return;
        try {
            key_ = commitkeys::write(*db_, madeAt_);
        } catch (const commitkeys::KeyRefused&) {
            keyRefused_ = true;
            throw;
        }
    }
    // This try's key was refused (commitkeys::KeyRefused), whatever the work
    // made of the failure on its way out.
    bool keyRefused() const { return keyRefused_; }
    // The tries from now on write no key.
    void goKeyless() { keyless_ = true; }
    bool noted() const { return result_.has_value(); }
    const CommitMark& mark() const { return mark_; }
    // The try's key; "" where it wrote none.
    const QString& key() const { return key_; }
    Result take() { return std::move(*result_); }
    // A new try: its own key.
    void reset()
    {
        result_.reset();
        key_.clear();
        keyAsked_ = false;
        keyRefused_ = false;
    }

private:
    std::optional<Result> result_;
    CommitMark mark_;
    db::Database* db_ = nullptr;
    QString madeAt_;
    QString key_;
    bool keyAsked_ = false;
    bool keyRefused_ = false;
    bool keyless_ = false;
};

// Runs `work(watch)` as db::runTransaction does: one outermost transaction
// that writes, notes its result and mark (watch.beforeCommit, which writes
// the try's key) and commits. When the commit went unanswered, the key (or
// else the mark) is looked up: found, the noted
// result is returned as the work's own would have been; not found, the lost
// connection goes to the caller as any failure does; not known (or nothing
// noted), CommitOutcomeUnknown is thrown, carrying the mark and the noted
// result. `operation` names it for that message ("结帐", "充值", …).
//
// A key refused (its right revoked or its table dropped while the session
// was open: commitkeys::KeyRefused) never fails the operation where it can
// be run again: the whole work runs again from its start, once, writing no
// key, as runTransaction runs it again (rolled back, and having talked to
// no party outside the database, as no money transaction does), and the
// administrator is told what to run, once in the run.
// Called inside another transaction, the operation cannot be run again
// (the engine undid the caller's work with it): the failure goes to the
// caller, and the notice is told once out of it. Either way the session's
// later operations write no key until the table may be written again. A
// session opened since (a reconnect) that finds the table gone, or the
// right taken, where an earlier session of the connection could write keys,
// writes none and has the same notice told, once out of the operation's
// transaction.
template <typename Result, typename Work>
Result RunMoneyTransaction(db::Database& db, const QString& operation, Work&& work)
{
    // When it was made, as the cashier is told of it if it is not known.
    const QString madeAt = CommitMadeAt();
    CommitWatch<Result> watch(db, madeAt);
    const bool outermost = !db.inTransaction();
    if (outermost) commitkeys::tellRefusal(db);
    try {
        for (;;) {
            try {
                Result done = db::runTransaction(db, [&] {
                    watch.reset();
                    return work(watch);
                });
                // A session that found the table gone since (a new one, after
                // a reconnect) wrote no key: told now, out of the transaction.
                if (outermost) commitkeys::tellRefusal(db);
                return done;
            } catch (...) {
                if (!outermost || !watch.keyRefused() || !db::mayRunAgain(db)) throw;
                watch.goKeyless();
                commitkeys::tellRefusal(db);
            }
        }
    } catch (const db::DbError& e) {
        if (!e.commitOutcomeUnknown()) throw;
        if (!watch.noted()) {
            CommitOutcomeUnknown unknown(operation);
            unknown.setMadeAt(madeAt);
            throw unknown;
        }
        const UnansweredCommit commit{watch.mark(), e.commitSession(), watch.key(), madeAt};
        CommitProbe last;
        switch (LookUpCommit(db, commit, kCommitLookUpWait, &last)) {
        case CommitLookUp::In: return watch.take();
        case CommitLookUp::NotIn:
            // Known now: not committed, a lost connection like any other.
            throw db::DbError::engineFailure(e.reason(), e.statement(), e.code(), true, e.kind());
        case CommitLookUp::Unknown:
        case CommitLookUp::CannotTell: break;
        }
        CommitOutcomeUnknown unknown(operation, commit);
        unknown.setMadeAt(madeAt);
        unknown.setCannotTell(last.why);
        unknown.setKeysGone(last.keysGone);
        unknown.setNoted(std::make_shared<const Result>(watch.take()));
        throw unknown;
    }
}
