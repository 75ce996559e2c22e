#pragma once

#include "platform/db/Database.h"
#include "platform/db/DbError.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

// A money operation whose COMMIT met a lost connection (a server restarted,
// a network that failed) may be committed or not: the server may have taken
// the COMMIT and only its answer was lost. Telling the cashier "not done"
// then invites charging the guest again; telling "done" may be false. So the
// operation names, before its commit, a row that only this try of it wrote,
// and after such a loss the station looks that row up once the connection is
// back: found, the operation is done and goes on as any success does; not
// found, it failed as before; the server still away (or the cashier stopped
// waiting), the cashier is told the outcome is not known yet.

// The row that shows a transaction was committed: the row of `table` whose
// `keyColumn` is `key`. The key is one the transaction took itself, which
// no other try is ever given: an identity the server handed out (a
// PostgreSQL identity is never handed out again, even after a rollback; a
// SQLite file loses no connection, so never needs the look-up).
struct CommitMark {
    QString table;     // the program's own name
    QString keyColumn; // the program's own name
    QVariant key;      // bound
};

enum class CommitLookUp {
    In,      // the mark is there: committed
    NotIn,   // the connection is back and the mark is not there: not committed
    Unknown, // the look-up could not be made within the wait
};

// How long the look-up waits for the connection to come back: it covers
// the connection's first tries again (after 1, 2, 4, 8 and 15 s), a server
// restart's usual length.
constexpr std::chrono::seconds kCommitLookUpWait{45};

// What the cashier sees while the look-up waits. The running program shows a
// window with a bar and a button to stop waiting; without one (tests, a
// program without windows) the wait is quiet.
class CommitWaitDisplay {
public:
    virtual ~CommitWaitDisplay() = default;
    // The wait starts; `limit` is its longest.
    virtual void started(std::chrono::milliseconds limit) = 0;
    // Called between tries, about every quarter second: lets the window
    // redraw, and returns false when the cashier stopped waiting.
    virtual bool waiting(std::chrono::milliseconds elapsed) = 0;
    virtual void finished() = 0;
};
// Installs the display (not owned); returns the previous one.
CommitWaitDisplay* setCommitWaitDisplay(CommitWaitDisplay* display);

// Waits for the connection to come back (at most `limit`) and looks `mark`
// up once. Never throws: a failure other than the lost connection is logged
// and gives Unknown.
CommitLookUp LookUpCommit(db::Database& db, const CommitMark& mark,
                          std::chrono::milliseconds limit = kCommitLookUpWait);

// The operation's commit went unanswered and the look-up could not tell
// whether it went in. what() is the cashier's message; the operation is named
// as in "本次结帐".
class CommitOutcomeUnknown : public std::runtime_error {
public:
    explicit CommitOutcomeUnknown(const QString& operation);
    const QString& text() const { return text_; }

private:
    QString text_;
};
// The cashier's message for an operation whose outcome is not known.
QString CommitUnknownText(const QString& operation);

// What an operation's work tells before its commit: the result the caller
// gets when the commit went in, and the row that shows it did.
template <typename Result>
class CommitWatch {
public:
    void beforeCommit(Result result, CommitMark mark)
    {
        result_.emplace(std::move(result));
        mark_ = std::move(mark);
    }
    bool noted() const { return result_.has_value(); }
    const CommitMark& mark() const { return mark_; }
    Result take() { return std::move(*result_); }
    void reset() { result_.reset(); }

private:
    std::optional<Result> result_;
    CommitMark mark_;
};

// Runs `work(watch)` as db::runTransaction does: one outermost transaction
// that writes, notes its result and mark (watch.beforeCommit) and commits.
// When the commit went unanswered, the mark is looked up: found, the noted
// result is returned as the work's own would have been; not found, the lost
// connection goes to the caller as any failure does; not known (or nothing
// noted), CommitOutcomeUnknown is thrown. `operation` names it for that
// message ("结帐", "充值", …).
template <typename Result, typename Work>
Result RunMoneyTransaction(db::Database& db, const QString& operation, Work&& work)
{
    CommitWatch<Result> watch;
    try {
        return db::runTransaction(db, [&] {
            watch.reset();
            return work(watch);
        });
    } catch (const db::DbError& e) {
        if (!e.commitOutcomeUnknown()) throw;
        if (!watch.noted()) throw CommitOutcomeUnknown(operation);
        switch (LookUpCommit(db, watch.mark())) {
        case CommitLookUp::In: return watch.take();
        case CommitLookUp::NotIn:
            // Known now: not committed, a lost connection like any other.
            throw db::DbError::engineFailure(e.reason(), e.statement(), e.code(), true, e.kind());
        case CommitLookUp::Unknown: break;
        }
        throw CommitOutcomeUnknown(operation);
    }
}
