#include "core/CommitLookUp.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QtDebug>
#include <algorithm>

namespace {

CommitWaitDisplay* installed = nullptr;

// The quarter second between tries: the connection is tried again only
// when its own pause is over (Database::restoreConnection), so the tries in
// between fail at once and send nothing to the server.
constexpr std::chrono::milliseconds kSlice{250};

// What the server shows of the session that was sent the COMMIT.
enum class OldSession {
    Ended,  // no session of its process ID, or a later one under the same ID
    There,  // the same process ID and start
    Unseen, // a session of that ID whose start this role may not see
};

OldSession oldSession(db::Database& db, const db::SessionIdentity& session)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT %1 AS started FROM pg_stat_activity WHERE pid = ?")
                                          .arg(QLatin1StringView(db::kBackendStartText)),
                                      {session.pid});
    if (rs.isEmpty()) return OldSession::Ended;
    if (rs.first().isNull(QStringLiteral("started"))) return OldSession::Unseen;
    return rs.first().text(QStringLiteral("started")) == session.started ? OldSession::There : OldSession::Ended;
}

// A pass, and whether trying again may tell more.
struct Pass {
    CommitLookUp outcome = CommitLookUp::Unknown;
    bool hopeless = false;
};

Pass probe(db::Database& db, const UnansweredCommit& commit, bool* endAsked)
{
    const CommitMark& mark = commit.mark;
    const bool postgres = db.engine() == db::Engine::Postgres;
    const bool named = commit.session.known();
    bool ending = false;
    try {
        // First the session: a COMMIT it completes after the mark was read
        // would otherwise be told as not done.
        const OldSession old = postgres && named ? oldSession(db, commit.session) : OldSession::Ended;
        const QString markSql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(mark.table, mark.condition);
        if (db.scalar(markSql, mark.params).toLongLong() > 0) return {CommitLookUp::In};
        // A session that cannot be named, or told from a later one, is never
        // taken for ended: "not done" told while its COMMIT may still land
        // invites charging the guest twice.
        if (postgres && !named) return {};
        if (old == OldSession::Ended) return {CommitLookUp::NotIn};
        // Still completing its COMMIT, or waiting to learn its client is
        // gone: ended here, it finishes or undoes the COMMIT at once. Only
        // the session that started then, never a later one under its ID.
        if (old == OldSession::There && endAsked && !*endAsked) {
            *endAsked = true;
            ending = true;
            db.query(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = ? AND %1 = ?")
                         .arg(QLatin1StringView(db::kBackendStartText)),
                     {commit.session.pid, commit.session.started});
        }
        return {};
    } catch (const db::DbError& e) {
        if (e.lostConnection()) return {};
        // A role that may not end the session waits for the server's own
        // limits to end it.
        if (ending && e.code() == QLatin1StringView("42501")) {
            qWarning().noquote() << "the session of an unanswered commit could not be ended:" << e.reason();
            return {};
        }
        qWarning().noquote() << "the look-up of an unanswered commit failed:" << e.reason();
    } catch (const std::exception& e) {
        qWarning().noquote() << "the look-up of an unanswered commit failed:" << e.what();
    }
    return {CommitLookUp::Unknown, true};
}

} // namespace

CommitWaitDisplay* setCommitWaitDisplay(CommitWaitDisplay* display)
{
    return std::exchange(installed, display);
}

CommitLookUp ProbeCommit(db::Database& db, const UnansweredCommit& commit, bool* endAsked)
{
    return probe(db, commit, endAsked).outcome;
}

CommitLookUp LookUpCommit(db::Database& db, const UnansweredCommit& commit, std::chrono::milliseconds limit)
{
    CommitWaitDisplay* display = installed;
    QElapsedTimer elapsed;
    elapsed.start();
    const QDeadlineTimer deadline(limit);
    if (display) display->started(limit);
    bool endAsked = false;
    CommitLookUp outcome = CommitLookUp::Unknown;
    // Its statements wait for their answers no longer than the wait itself.
    const std::chrono::milliseconds answerLimit = db.answerLimit();
    const auto restoreLimit = qScopeGuard([&] { db.setAnswerLimit(answerLimit); });
    for (;;) {
        db.setAnswerLimit(std::min(answerLimit, std::max(std::chrono::milliseconds(deadline.remainingTime()),
                                                         std::chrono::milliseconds(1000))));
        const Pass pass = probe(db, commit, &endAsked);
        outcome = pass.outcome;
        if (outcome != CommitLookUp::Unknown || pass.hopeless || deadline.hasExpired()) break;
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
