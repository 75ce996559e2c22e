#include "commitoutcome/KeyPurge.h"

#include "commitoutcome/CommitKeys.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"

#include <QtDebug>

namespace {

std::atomic<KeyPurge*> running{nullptr};

// A purge waits no longer than this for any answer: it is tried again at
// the next run.
constexpr std::chrono::seconds kPurgeAnswerLimit{20};

} // namespace

KeyPurge::KeyPurge(std::chrono::milliseconds every) : every_(every)
{
    thread_ = std::thread([this] { loop(); });
    running.store(this);
}

KeyPurge::~KeyPurge()
{
    running.store(nullptr);
    {
        const std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    wake_.notify_all();
    // The statement under way fails at once, and so does any later one.
    end_.endNow();
    thread_.join();
}

void KeyPurge::cashierIn(const db::ConnectionInfo& info)
{
    KeyPurge* purge = running.load();
    if (!purge) return;
    {
        const std::lock_guard lock(purge->mutex_);
        purge->venue_ = info;
        purge->due_ = true;
    }
    purge->wake_.notify_all();
}

void KeyPurge::loop()
{
    for (;;) {
        db::ConnectionInfo venue;
        {
            std::unique_lock lock(mutex_);
            const bool woken = wake_.wait_for(lock, every_, [this] { return stop_.load() || due_; });
            if (stop_.load()) return;
            // The day's run where a cashier was in at least once.
            if (!woken && !venue_) continue;
            due_ = false;
            venue = *venue_;
        }
        runOnce(venue);
        ended_.fetch_add(1);
    }
}

void KeyPurge::runOnce(const db::ConnectionInfo& info)
{
    try {
        // The login as the windows' logins are made: ended at once when the
        // station ends.
        if (const std::optional<db::DbError> refused =
                db::Database::tryLoginBeside(info, [this] { return !stop_.load(); }))
            throw *refused;
        if (stop_.load()) return;
        const auto conn = db::Database::open(info, db::Database::Login::LetIn, &end_);
        conn->setAnswerLimit(kPurgeAnswerLimit);
        // Where the venue keeps no keys there is nothing to remove.
        if (!conn->tableExists(QString::fromLatin1(commitkeys::kTable))) {
            lastRemoved_.store(0);
            return;
        }
        const int removed = commitkeys::removeOld(*conn, commitkeys::removeBefore(wsclock::now()), &stop_);
        lastRemoved_.store(removed);
        if (removed > 0) qInfo().noquote() << removed << "commit keys past their" << commitkeys::kKeepDays << "days removed";
    } catch (const std::exception& e) {
        lastRemoved_.store(-1);
        // Ended by the station's end: nothing failed.
        if (stop_.load()) return;
        qWarning().noquote() << "the commit keys past their horizon were not removed, tried again at the next run:"
                             << e.what();
    }
}
