#pragma once

#include "platform/db/Database.h"
#include "platform/db/SessionIdentity.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <chrono>

// A money operation whose COMMIT met a lost connection (a server restarted,
// a network that failed) may be committed or not: the server may have taken
// the COMMIT and only its answer was lost. Telling the cashier "not done"
// then invites charging the guest again; telling "done" may be false. So the
// operation names, before its commit, a mark that only this try of it makes
// true, and after such a loss the station looks the mark up once the
// connection is back and the session that sent the COMMIT has ended: found,
// the operation is done and goes on as any success does; not found, it
// failed as before; the server still away (or the cashier stopped waiting),
// the cashier is told the outcome is not known yet, and the station keeps
// the mark (OpenCommits) to look it up before the same operation runs again
// on the same card, tag, bill or record.

// What shows a transaction was committed: a row of `table` that `condition`
// picks. Either a row the transaction inserted, by an identity the server
// handed out (a PostgreSQL identity is never handed out again, even after a
// rollback), or, where the commit writes no new row (a reversal changes
// rows), the state only its commit leaves (the bill marked reversed by this
// cashier at this moment). A SQLite file loses no connection, so never needs
// the look-up.
struct CommitMark {
    QString table;       // the program's own name
    QString condition;   // the program's own text; its "?" are bound from params
    QVariantList params; // bound

    // The row of `table` whose `keyColumn` is `key`.
    static CommitMark row(const QString& table, const QString& keyColumn, const QVariant& key)
    {
        return {table, keyColumn + QStringLiteral(" = ?"), {key}};
    }
    bool isEmpty() const { return table.isEmpty(); }
};

// A COMMIT that went unanswered: its mark, and the server's session that
// was sent it. The mark's
// absence counts only once that session has ended: a COMMIT it is still
// completing (a slow disk, a synchronous standby) is not yet visible.
struct UnansweredCommit {
    CommitMark mark;
    db::SessionIdentity session;
};

enum class CommitLookUp {
    In,      // the mark is there: committed
    NotIn,   // the old session has ended and the mark is not there: not committed
    Unknown, // the look-up could not be made within the wait
};

// How long the look-up waits for the connection to come back: it covers
// the connection's first tries again (after 1, 2, 4, 8 and 15 s), a server
// restart's usual length.
constexpr std::chrono::seconds kCommitLookUpWait{45};
// How long the look-up before the same operation runs again waits.
constexpr std::chrono::seconds kOpenCommitWait{15};

// What the cashier sees while the look-up waits. The running program shows a
// window with a bar and a button to stop waiting; without one (tests, a
// program without windows) the wait is quiet.
class CommitWaitDisplay {
public:
    virtual ~CommitWaitDisplay() = default;
    // The wait starts, before the first try; `limit` is its longest.
    virtual void started(std::chrono::milliseconds limit) = 0;
    // Waits up to `next` before the next try, `elapsed` into the wait: the
    // window redraws and takes its button meanwhile. Returns false, at once,
    // when the cashier stopped waiting.
    virtual bool waiting(std::chrono::milliseconds elapsed, std::chrono::milliseconds next) = 0;
    virtual void finished() = 0;
};
// Installs the display (not owned); returns the previous one.
CommitWaitDisplay* setCommitWaitDisplay(CommitWaitDisplay* display);

// Waits for the connection to come back and for the session that sent the
// COMMIT to end (it is ended, pg_terminate_backend, as a role may end its
// own sessions), at most `limit`, and then looks the mark up once. Never
// throws: a failure other than the lost connection is logged and gives
// Unknown.
CommitLookUp LookUpCommit(db::Database& db, const UnansweredCommit& commit,
                          std::chrono::milliseconds limit = kCommitLookUpWait);

