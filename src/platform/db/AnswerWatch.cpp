#include "platform/db/AnswerWatch.h"
#include "platform/db/LibpqConnection.h"

#include <QtDebug>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace db {

namespace {

// Ends a statement whose answer does not come within its limit: a path that
// keeps the connection alive while nothing comes back (a forwarder or
// tunnel that stopped relaying while its kernel still acknowledges) leaves
// libpq waiting for ever, and the keepalives never trip. Shutting the
// connection's socket down turns the wait into a lost connection, told and
// handled as any other. The socket stays open (libpq closes it), so its
// number cannot pass to another connection meanwhile.
class AnswerWatchdog {
public:
    static AnswerWatchdog& instance()
    {
        static AnswerWatchdog w;
        return w;
    }
    quint64 arm(const void* owner, int socket, std::chrono::milliseconds limit)
    {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
        const quint64 ticket = ++lastTicket_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        armed_.emplace(ticket, Armed{owner, socket, deadline, limit});
        // The watch wakes for it only when it comes before the watch's next
        // wake (a statement's is nearly always later: they share one limit).
        if (deadline < nextWake_) changed_.notify_all();
        return ticket;
    }
    void disarm(quint64 ticket)
    {
        const std::lock_guard lock(mutex_);
        armed_.erase(ticket);
    }
    // Before `owner`'s socket is closed: nothing of it is shut down after.
    void forget(const void* owner)
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(armed_, [owner](const auto& a) { return a.second.owner == owner; });
    }
    ~AnswerWatchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Armed {
        const void* owner;
        int socket;
        std::chrono::steady_clock::time_point deadline;
        std::chrono::milliseconds limit;
    };
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            for (auto it = armed_.begin(); it != armed_.end();) {
                if (it->second.deadline <= now) {
                    ::shutdown(it->second.socket, SHUT_RDWR);
                    qWarning().noquote() << "no answer from the database server within"
                                         << it->second.limit.count() / 1000.0 << "s: the connection is ended";
                    it = armed_.erase(it);
                    continue;
                }
                next = std::min(next, it->second.deadline);
                ++it;
            }
            nextWake_ = next;
            if (next == std::chrono::steady_clock::time_point::max()) changed_.wait(lock);
            else changed_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<quint64, Armed> armed_;
    quint64 lastTicket_ = 0;
    std::chrono::steady_clock::time_point nextWake_ = std::chrono::steady_clock::time_point::max();
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

Database::AnswerWatch::AnswerWatch(const Database& db)
{
    PGconn* conn = db.libpqConnection();
    const int socket = conn ? PQsocket(conn) : -1;
    if (socket >= 0) ticket_ = AnswerWatchdog::instance().arm(&db, socket, db.answerLimit());
}

Database::AnswerWatch::~AnswerWatch()
{
    if (ticket_) AnswerWatchdog::instance().disarm(ticket_);
}

void Database::AnswerWatch::forget(const void* owner)
{
    AnswerWatchdog::instance().forget(owner);
}

} // namespace db
