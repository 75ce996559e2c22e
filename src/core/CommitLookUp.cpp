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

// The old session, while the server still has it: the same process ID, and
// a start before this session's own (an ID the system gave again to a later
// session is not it).
const char* const kSessionThereSql =
    "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ? AND backend_start <= "
    "(SELECT backend_start FROM pg_stat_activity WHERE pid = pg_backend_pid())";

} // namespace

CommitWaitDisplay* setCommitWaitDisplay(CommitWaitDisplay* display)
{
    return std::exchange(installed, display);
}

CommitLookUp LookUpCommit(db::Database& db, const UnansweredCommit& commit, std::chrono::milliseconds limit)
{
    const CommitMark& mark = commit.mark;
    const QString markSql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(mark.table, mark.condition);
    const bool sessionMatters = commit.session.pid > 0 && db.engine() == db::Engine::Postgres;
    CommitWaitDisplay* display = installed;
    QElapsedTimer elapsed;
    elapsed.start();
    const QDeadlineTimer deadline(limit);
    if (display) display->started(limit);
    bool endAsked = false;
    bool endRefused = false;
    CommitLookUp outcome = CommitLookUp::Unknown;
    // Its statements wait for their answers no longer than the wait itself.
    const std::chrono::milliseconds answerLimit = db.answerLimit();
    const auto restoreLimit = qScopeGuard([&] { db.setAnswerLimit(answerLimit); });
    for (;;) {
        db.setAnswerLimit(std::min(answerLimit, std::max(std::chrono::milliseconds(deadline.remainingTime()),
                                                         std::chrono::milliseconds(1000))));
        try {
            const bool sessionThere =
                sessionMatters && db.scalar(QLatin1StringView(kSessionThereSql), {commit.session.pid}).toLongLong() > 0;
            if (!sessionThere) {
                outcome = db.scalar(markSql, mark.params).toLongLong() > 0 ? CommitLookUp::In : CommitLookUp::NotIn;
                break;
            }
            // Still completing its COMMIT, or waiting to learn its client is
            // gone: ended here, it finishes or undoes the COMMIT at once.
            if (!endAsked) {
                endAsked = true;
                db.scalar(QStringLiteral("SELECT pg_terminate_backend(?)"), {commit.session.pid});
            }
        } catch (const db::DbError& e) {
            if (!e.lostConnection()) {
                // A role that may not end the session waits for the server's
                // own limits to end it.
                if (endAsked && !endRefused && e.code() == QLatin1StringView("42501")) {
                    endRefused = true;
                    qWarning().noquote() << "the session of an unanswered commit could not be ended:" << e.reason();
                } else {
                    qWarning().noquote() << "the look-up of an unanswered commit failed:" << e.reason();
                    break;
                }
            }
        } catch (const std::exception& e) {
            qWarning().noquote() << "the look-up of an unanswered commit failed:" << e.what();
            break;
        }
        if (deadline.hasExpired()) break;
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
