#include "commitoutcome/CommitLookUp.h"

#include "commitoutcome/CommitKeys.h"
#include "platform/clock/WorkstationClock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

CommitWaitDisplay* installed = nullptr;

// The quarter second between tries: the connection is tried again only
// when its own pause is over (Database::restoreConnection), so the tries in
// between fail at once and send nothing to the server.
constexpr std::chrono::milliseconds kSlice{250};

// Where an answer comes from, read in the statement that gives it: a pooler
// between may send each statement to another server (a primary, a standby
// of it), so an answer read apart would vouch for none of the others. The
// server's identity is NULL on a standby.
QString withItsServer(const QString& columns)
{
    return QStringLiteral("SELECT CASE WHEN pg_is_in_recovery() THEN 1 ELSE 0 END AS standby, %1 AS server, %2")
        .arg(QLatin1StringView(db::kServerIdentityText), columns);
}

// The one row such a statement gives.
const db::Row& onlyRow(const db::RecordSet& rs)
{
    if (rs.isEmpty()) throw std::runtime_error("the server gave no row");
    return rs.first();
}

// Which server answered, against the primary that was sent the COMMIT
// (its identity with its timeline): None for that primary itself on that
// timeline, Standby for any standby (it may be behind, and shows none of
// the primary's sessions), ServerSwitched for a primary of the same system
// on another timeline (a standby promoted since: what the lost primary had
// not streamed is not there, and its identities may be given again),
// OtherServer for any other.
CannotTellWhy answeredBy(const db::Row& row, const db::SessionIdentity& session)
{
    if (row.toBool(QStringLiteral("standby"))) return CannotTellWhy::Standby;
    const QString server = row.text(QStringLiteral("server"));
    if (server == session.server) return CannotTellWhy::None;
    return db::serverSystem(server) == db::serverSystem(session.server) ? CannotTellWhy::ServerSwitched
                                                                        : CannotTellWhy::OtherServer;
}

// What the server shows of the session that was sent the COMMIT.
enum class OldSession {
    Ended,  // no session of its process ID, or a later one under the same ID
    There,  // the same process ID and start
    Unseen, // a session of that ID whose start this role may not see
};

struct SessionSeen {
    CannotTellWhy from;
    OldSession old;
};

SessionSeen oldSession(db::Database& db, const db::SessionIdentity& session)
{
    const db::RecordSet rs = db.query(
        withItsServer(QStringLiteral("a.pid AS pid, %1 AS started FROM (SELECT 1) AS here "
                                     "LEFT JOIN pg_stat_activity a ON a.pid = ?")
                          .arg(QLatin1StringView(db::kBackendStartText))),
        {session.pid});
    const db::Row& row = onlyRow(rs);
    const CannotTellWhy from = answeredBy(row, session);
    if (row.isNull(QStringLiteral("pid"))) return {from, OldSession::Ended};
    if (row.isNull(QStringLiteral("started"))) return {from, OldSession::Unseen};
    return {from, row.text(QStringLiteral("started")) == session.started ? OldSession::There : OldSession::Ended};
}

struct MarkSeen {
    CannotTellWhy from;
    bool found;
    bool standby;
    // Where a key was looked for: the operation's own record (its mark)
    // there too, read in the same statement. False where none was.
    bool ownRecord = false;
};

// The commit's key where it wrote one, else its mark, with the server that
// read it. A key's absence comes with whether the mark is there, from the
// same snapshot: a key gone while the record stays tells nothing.
MarkSeen markSeen(db::Database& db, const UnansweredCommit& commit)
{
    const CommitMark& mark = commit.mark;
    const bool keyed = !commit.key.isEmpty();
    const QString markCount = QStringLiteral("(SELECT COUNT(*) FROM %1 WHERE %2)").arg(mark.table, mark.condition);
    const QString found = keyed ? QStringLiteral("(SELECT COUNT(*) FROM Commit_Keys WHERE CommitKey = ?) AS found, ")
                                      + markCount + QStringLiteral(" AS own")
                                : markCount + QStringLiteral(" AS found");
    const QVariantList params = keyed ? QVariantList{commit.key} + mark.params : mark.params;
    // A SQLite file is the one server there is.
    if (db.engine() != db::Engine::Postgres) {
        const db::RecordSet rs = db.query(QStringLiteral("SELECT ") + found, params);
        const db::Row& row = onlyRow(rs);
        return {CannotTellWhy::None, row.toInt(QStringLiteral("found")) > 0, false,
                keyed && row.toInt(QStringLiteral("own")) > 0};
    }
    const db::RecordSet rs = db.query(withItsServer(found), params);
    const db::Row& row = onlyRow(rs);
    return {answeredBy(row, commit.session), row.toInt(QStringLiteral("found")) > 0,
            row.toBool(QStringLiteral("standby")), keyed && row.toInt(QStringLiteral("own")) > 0};
}

CommitProbe cannotTell(CannotTellWhy why)
{
    return {CommitLookUp::CannotTell, why};
}

// Neither its key nor its mark found, the session that was sent the COMMIT
// ended: not done, where what was looked for stays as the commit left it.
// A commit without a key whose record later work may have written again or
// deleted may have gone in all the same.
CommitProbe notFound(const UnansweredCommit& commit)
{
    if (commit.key.isEmpty() && commit.mark.rewritable()) return cannotTell(CannotTellWhy::RecordRewritable);
    return {CommitLookUp::NotIn};
}

// What the key tells by itself, whichever server answered: found where a
// primary answers, those books hold it; not found while the operation's own
// record is there (in the same snapshot: both are written by one
// transaction), the key went or the record is another's, and no reason that
// would send a person to the key may stand. Nothing where it wrote none.
std::optional<CommitProbe> byTheKey(const MarkSeen& seen, bool keyed)
{
    if (!keyed) return std::nullopt;
    if (seen.found && !seen.standby) return CommitProbe{CommitLookUp::In};
    if (!seen.found && seen.ownRecord) return cannotTell(CannotTellWhy::KeyMissing);
    return std::nullopt;
}

// The statement that read the key failed for want of its table, and the
// catalogue says it is not there: dropped, renamed, or not made again yet.
// The code alone would also name the operation's own table gone.
bool keysTableGone(db::Database& db, const db::DbError& e)
{
    const bool undefinedTable = db.engine() == db::Engine::Postgres
                                  ? e.code() == QLatin1StringView("42P01")
                                  : e.reason().contains(QLatin1StringView("no such table"), Qt::CaseInsensitive);
    if (!undefinedTable) return false;
    try {
        return !commitkeys::tableThere(db);
    } catch (const db::DbError& asked) {
        qWarning().noquote() << "whether the table of commit keys is there could not be read:" << asked.reason();
        return false;
    }
}

CommitProbe probe(db::Database& db, const UnansweredCommit& commit, bool* endAsked)
{
    const db::SessionIdentity& session = commit.session;
    const bool named = session.known();
    bool ending = false;
    try {
        const bool keyed = !commit.key.isEmpty();
        const bool postgres = db.engine() == db::Engine::Postgres;
        // Its key may have been removed since: found it tells, its absence
        // tells nothing.
        if (keyed && commitkeys::pastHorizon(commit.madeAt, wsclock::now())) {
            const MarkSeen seen = markSeen(db, commit);
            return seen.found && !seen.standby ? CommitProbe{CommitLookUp::In} : cannotTell(CannotTellWhy::KeyExpired);
        }
        if (!postgres) {
            const MarkSeen seen = markSeen(db, commit);
            if (seen.found) return {CommitLookUp::In};
            return seen.ownRecord ? cannotTell(CannotTellWhy::KeyMissing) : notFound(commit);
        }
        // The primary that was sent the COMMIT not known, or known without
        // its timeline (kept by an earlier version): any server answering
        // may be another with a database of the same name, or that primary's
        // standby promoted since, whose rows and sessions say nothing of
        // that COMMIT. Asked only whether a server answers at all.
        if (!db::serverNamesTimeline(session.server)) {
            if (keyed) {
                if (const std::optional<CommitProbe> told = byTheKey(markSeen(db, commit), keyed)) return *told;
            }
            db.query(QStringLiteral("SELECT 1"));
            return cannotTell(!named && session.server.isEmpty() ? CannotTellWhy::NotNamed
                                                                 : CannotTellWhy::ServerNotNamed);
        }
        // First the session, then the mark in a statement of its own: a
        // COMMIT the session completes after the mark was read would
        // otherwise be told as not done. Not one statement: its snapshot,
        // which the mark is read in, is taken before it reads the sessions.
        // A session checked on a standby still lets the mark found on the
        // primary tell.
        std::optional<SessionSeen> seen;
        if (named) {
            seen = oldSession(db, session);
            if (seen->from != CannotTellWhy::None && seen->from != CannotTellWhy::Standby) {
                if (keyed) {
                    if (const std::optional<CommitProbe> told = byTheKey(markSeen(db, commit), keyed)) return *told;
                }
                return cannotTell(seen->from);
            }
        }
        // The key found on any primary is in its books. The mark found, or
        // either not found, only on that primary, on its timeline: a standby
        // may not have replayed the COMMIT yet, and shows no timeline here
        // (it may follow a standby promoted since, whose row under the
        // mark's identity is another operation's).
        const MarkSeen found = markSeen(db, commit);
        if (const std::optional<CommitProbe> told = byTheKey(found, keyed)) return *told;
        if (found.from != CannotTellWhy::None) return cannotTell(found.from);
        if (found.found) return {CommitLookUp::In};
        // A session that cannot be named, or told from a later one, is never
        // taken for ended: "not done" told while its COMMIT may still land
        // invites charging the guest twice. Nor is one a standby checked: it
        // shows none of the server's sessions.
        if (!named) return cannotTell(CannotTellWhy::NotNamed);
        if (seen->from == CannotTellWhy::Standby) return cannotTell(seen->from);
        if (seen->old == OldSession::Unseen) return cannotTell(CannotTellWhy::Unseen);
        if (seen->old == OldSession::Ended) return notFound(commit);
        // Still completing its COMMIT, or waiting to learn its client is
        // gone: ended here, it finishes or undoes the COMMIT at once. Only
        // the session that started then, never a later one under its ID;
        // asked again by a later pass where another server took the asking.
        if (endAsked && !*endAsked) {
            *endAsked = true;
            ending = true;
            const db::RecordSet rs = db.query(
                withItsServer(QStringLiteral("(SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                             "WHERE pid = ? AND %1 = ?) AS asked")
                                  .arg(QLatin1StringView(db::kBackendStartText))),
                {session.pid, session.started});
            *endAsked = answeredBy(onlyRow(rs), session) == CannotTellWhy::None;
        }
        return {};
    } catch (const db::DbError& e) {
        // Away, or a standby's replay that cancelled the query: a later try
        // may tell.
        if (e.lostConnection() || e.code() == QLatin1StringView("40001")) return {};
        // A role that may not end the session waits for the server's own
        // limits to end it.
        if (ending && e.code() == QLatin1StringView("42501")) {
            qWarning().noquote() << "the session of an unanswered commit could not be ended:" << e.reason();
            return {};
        }
        // Its key proves nothing where its table is not there, found or not:
        // looked up by its own record, as one that wrote no key.
        if (!commit.key.isEmpty() && keysTableGone(db, e)) {
            UnansweredCommit keyless = commit;
            keyless.key.clear();
            CommitProbe byItsRecord = probe(db, keyless, endAsked);
            byItsRecord.keysGone = true;
            return byItsRecord;
        }
        qWarning().noquote() << "the look-up of an unanswered commit failed:" << e.reason();
    } catch (const std::exception& e) {
        qWarning().noquote() << "the look-up of an unanswered commit failed:" << e.what();
    }
    return cannotTell(CannotTellWhy::Failed);
}

} // namespace

CommitWaitDisplay* setCommitWaitDisplay(CommitWaitDisplay* display)
{
    return std::exchange(installed, display);
}

CommitProbe ProbeCommit(db::Database& db, const UnansweredCommit& commit, bool* endAsked)
{
    return probe(db, commit, endAsked);
}

CommitLookUp LookUpCommit(db::Database& db, const UnansweredCommit& commit, std::chrono::milliseconds limit,
                          CommitProbe* last, const QString& earlier)
{
    CommitWaitDisplay* display = installed;
    QElapsedTimer elapsed;
    elapsed.start();
    const QDeadlineTimer deadline(limit);
    if (display) display->started(limit, earlier);
    bool endAsked = false;
    CommitLookUp outcome = CommitLookUp::Unknown;
    // Its statements wait for their answers no longer than the wait itself.
    const std::chrono::milliseconds answerLimit = db.answerLimit();
    const auto restoreLimit = qScopeGuard([&] { db.setAnswerLimit(answerLimit); });
    for (;;) {
        db.setAnswerLimit(std::min(answerLimit, std::max(std::chrono::milliseconds(deadline.remainingTime()),
                                                         std::chrono::milliseconds(1000))));
        const CommitProbe pass = probe(db, commit, &endAsked);
        outcome = pass.outcome;
        if (last) *last = pass;
        if (outcome != CommitLookUp::Unknown || deadline.hasExpired()) break;
        const auto next = std::chrono::milliseconds(std::min<qint64>(kSlice.count(), qMax<qint64>(1, deadline.remainingTime())));
        if (display) {
            if (!display->waiting(std::chrono::milliseconds(elapsed.elapsed()), next)) break;
        } else {
            QThread::msleep(quint64(next.count()));
        }
    }
    if (display) display->finished();
    return outcome;
}
