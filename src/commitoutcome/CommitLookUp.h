#pragma once

#include "commitoutcome/CommitTexts.h"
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
// the mark (KeptCommits) and settles it by itself once the connection is
// back; meanwhile no operation of its kind runs on the same card, tag, bill
// or record.

// What shows a transaction was committed, beside its key (CommitKeys.h),
// where it wrote none (a venue whose login may not write keys, or a commit
// kept by an earlier version): a row of `table` that `condition` picks.
// Either a row the transaction inserted, by an identity the server handed
// out, or, where the commit writes no new row (a reversal changes rows), the
// state only its commit leaves (the bill marked reversed by this cashier at
// this moment). Such a row is this operation's only on the primary that was
// sent the COMMIT, on its timeline: a standby promoted after a fail-over, or
// a backup started in the primary's place, goes on from what it had and may
// give another operation the same identity (see ProbeCommit). It is also
// what a person looks up, with the key's row. A SQLite file loses no
// connection, so never needs the look-up.
//
// Whether its absence tells anything depends on what later work does to the
// record. A row inserted under an identity of its own that no later work
// deletes (a ledger row, a reversal's own row) stays as the commit left it:
// not found, the commit did not go in. A stamp on a row (a technician's tip
// row stamped again by his next tip, a voucher claimed then released), or a
// row that later work deletes (a working line taken up by a settlement, a
// bill reversed), may be gone although the commit went in: found, it tells;
// not found, it tells nothing (CannotTellWhy::RecordRewritable).
struct CommitMark {
    enum class Record {
        // Written again, or deleted, by later work: its absence proves nothing.
        Rewritable,
        // Only ever inserted, and kept as inserted.
        Inserted,
    };
    QString table;       // the program's own name
    QString condition;   // the program's own text; its "?" are bound from params
    QVariantList params; // bound
    // What a mark spelled out names is a stamp, unless it says otherwise.
    Record record = Record::Rewritable;

    // The row of `table` whose `keyColumn` is `key`, inserted by the
    // transaction under that identity and never deleted.
    static CommitMark row(const QString& table, const QString& keyColumn, const QVariant& key)
    {
        return {table, keyColumn + QStringLiteral(" = ?"), {key}, Record::Inserted};
    }
    // The row of `table` whose `keyColumn` is `key`, which later work may
    // write again (its stamp) or delete.
    static CommitMark rewritableRow(const QString& table, const QString& keyColumn, const QVariant& key)
    {
        return {table, keyColumn + QStringLiteral(" = ?"), {key}, Record::Rewritable};
    }
    bool isEmpty() const { return table.isEmpty(); }
    bool rewritable() const { return record == Record::Rewritable; }
};

// A COMMIT that went unanswered: its key (where it wrote one) and mark, and
// the server's session that was sent it. An absence counts only once that
// session is known to have ended: a COMMIT it is still completing (a slow
// disk, a synchronous standby) is not yet visible. A session that cannot be
// named (the station could not read its identity, or read it on a standby,
// or a pooler stood between) never is.
struct UnansweredCommit {
    CommitMark mark;
    db::SessionIdentity session;
    // The key the transaction wrote; "" where it wrote none.
    QString key = {};
    // When the operation was made (the workstation's clock): a key past
    // its horizon may have been removed.
    QString madeAt = {};
};

enum class CommitLookUp {
    In,      // the mark is there: committed
    NotIn,   // the old session has ended and the mark is not there: not committed
    Unknown, // not known yet: the server did not answer, or the old session
             // is still there (asked to end): a later try may tell
    // The server answered, but the station cannot tell by itself: the old
    // session cannot be named (a pooler between, its identity not read) or
    // told from another login's, the server answering is not the one that
    // was sent the COMMIT (a standby, another server, a standby promoted
    // since), or which server that was is not known. A person who looks the
    // mark up settles it.
    CannotTell,
};

// Why a look-up cannot tell (CannotTellText says it in the cashier's
// words). Kept in files by name (KeptStore); an earlier version kept the
// number, read as it was meant: a new reason goes last, and none goes.
enum class CannotTellWhy {
    None, NotNamed, Unseen, Standby, OtherServer, Failed, ServerNotNamed, ServerSwitched,
    // Made longer ago than keys are kept (commitkeys::pastHorizon).
    KeyExpired,
    // Its key is not found where the operation's own record is: the key
    // removed by hand, or the table brought back from an older copy; or the
    // record is a later operation's under the same ID.
    KeyMissing,
    // Looked up by its own record (no key written, or its table of keys
    // gone), which later work may write again or delete
    // (CommitMark::Record::Rewritable), and that record is not found.
    RecordRewritable,
};

// One pass of the look-up: its outcome and, for CannotTell, why.
struct CommitProbe {
    CommitLookUp outcome = CommitLookUp::Unknown;
    CannotTellWhy why = CannotTellWhy::None;
    // The commit wrote a key, but the table of keys was not there (dropped,
    // renamed, not made again yet): it was looked up by its own record, as
    // one that wrote none. A person is sent to that record, never the key.
    bool keysGone = false;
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
    // `earlier` names the operation it is for where it is not the one just
    // made ("充值：卡号 8002，金额 1000.00（…）"); "" for that one.
    virtual void started(std::chrono::milliseconds limit, const QString& earlier) = 0;
    // Waits up to `next` before the next try, `elapsed` into the wait: the
    // window redraws and takes its button meanwhile. Returns false, at once,
    // when the cashier stopped waiting.
    virtual bool waiting(std::chrono::milliseconds elapsed, std::chrono::milliseconds next) = 0;
    virtual void finished() = 0;
};
// Installs the display (not owned); returns the previous one.
CommitWaitDisplay* setCommitWaitDisplay(CommitWaitDisplay* display);

// One pass of the look-up, with no pause of its own (a statement on a lost
// connection may still hold the windows' thread for the connection's hold,
// LinkLimits::windowHoldMs, and waits for answers up to db.answerLimit()).
// A commit that wrote a key:
// - made longer ago than keys are kept: In where its key is still found on
//   a primary, else CannotTell(KeyExpired) (it may have been removed);
// - its key found on a primary, whatever its identity or timeline (a backup
//   started in place of the one that was sent the COMMIT, a standby promoted
//   since): In. No other operation makes that key, so those books hold it;
// - not found: the rules below, with the key's absence in place of the
//   mark's, and never In; and never NotIn where the operation's own record
//   (its mark) is there, read in the same statement as the key's absence:
//   CannotTell(KeyMissing). Either the key went (removed by hand, a table
//   restored from an older dump, the table dropped and made again empty) or
//   the record under the mark's ID is another operation's: only a person
//   who reads it can tell. Nor does any other reason, where the key was
//   looked for beside that record, send a person to the key: the reason is
//   KeyMissing wherever that record is there without its key;
// - its table of keys not there (dropped, renamed, not made again yet): the
//   key proves nothing either way, and the commit is looked up as one that
//   wrote none (keysGone);
// On SQLite, which has no sessions to wait for, the key (or else the mark)
// alone decides. On PostgreSQL:
// - the primary that was sent the COMMIT not known (the session's identity
//   not read, or read on a standby), or known without its timeline (kept by
//   an earlier version of the station, which noted the system identifier
//   alone, or nothing): CannotTell, as the server answering may be another;
// - else each answer relied on shows, in the statement that gives it, the
//   server it came from (its identity) and whether that is a standby: a
//   pooler between may send each statement to another server. An answer
//   from a standby, from another server, or from a server of the same
//   system on another timeline (a standby promoted since, where the mark's
//   identity may have been given again): CannotTell;
// - the mark (where no key was written) found on that primary, on its
//   timeline: In, whatever became of the session;
// - a session that cannot be named (a pooler between), checked on a standby
//   (it shows none of the server's sessions), or not told from a later one
//   (another role's, whose start this role does not see): CannotTell;
// - NotIn only where both the session and the key (or mark) were read on
//   that primary, on its timeline: the session that was sent the COMMIT
//   seen to have ended (no session of its process ID, or one that started
//   at another moment: the ID given again), and then, in a statement of its
//   own, the key (or mark) not found;
// - looked up by its mark (no key, or its table gone), a mark whose record
//   later work may write again or delete (CommitMark::Record::Rewritable)
//   is never NotIn, on either engine: not found where NotIn would be told,
//   CannotTell(RecordRewritable);
// - else Unknown, to be tried again later: the session is still there (it
//   is asked to end, pg_terminate_backend, once per look-up: `*endAsked`
//   tells whether it was, and is set when the server itself took the
//   asking; only that session, by its process ID and start together, as a
//   role may end its own), or the look-up could not be made (the
//   connection still away).
// A look-up that failed otherwise (the server refused it) is CannotTell too:
// logged, and trying again would fail the same way.
// Never throws.
CommitProbe ProbeCommit(db::Database& db, const UnansweredCommit& commit, bool* endAsked);

// Passes of ProbeCommit until one tells In, NotIn or CannotTell, at most
// `limit` (each statement's answer waits no longer than what is left of
// it), a quarter second apart. `last`, when given, is set to the last pass
// (why it cannot tell, whether the keys' table was there). `earlier`, when
// given, names the operation looked up where it is not the one the cashier
// just made, for the wait's window.
// Never throws.
CommitLookUp LookUpCommit(db::Database& db, const UnansweredCommit& commit,
                          std::chrono::milliseconds limit = kCommitLookUpWait, CommitProbe* last = nullptr,
                          const QString& earlier = {});
