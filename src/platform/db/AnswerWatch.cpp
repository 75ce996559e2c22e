#include "platform/db/AnswerWatch.h"
#include "platform/db/LibpqConnection.h"

#include <QByteArray>
#include <QtDebug>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <utility>
#include <vector>

namespace db {

namespace {

// The process's open sockets: their descriptors and inodes.
std::vector<std::pair<int, ino_t>> openSockets()
{
    std::vector<std::pair<int, ino_t>> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return found;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == own) continue;
        struct stat st {};
        if (::fstat(int(fd), &st) == 0 && S_ISSOCK(st.st_mode)) found.emplace_back(int(fd), st.st_ino);
    }
    ::closedir(dir);
    return found;
}

// Whether `fd` is connected to a PostgreSQL server listening on `port`.
bool peerIsServer(int fd, quint16 port)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
    switch (a.ss_family) {
    case AF_INET: return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port) == port;
    case AF_INET6: return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port) == port;
    case AF_UNIX:
        return QByteArray(reinterpret_cast<const sockaddr_un&>(a).sun_path).endsWith("/.s.PGSQL." + QByteArray::number(port));
    default: return false;
    }
}

// A connection being opened: the sockets there were before it, and the
// server's port.
struct Opening {
    std::set<ino_t> before;
    quint16 port = 0;
};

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
    quint64 arm(const void* owner, int socket, std::chrono::milliseconds limit,
                std::shared_ptr<const Opening> opening = {})
    {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
        const quint64 ticket = ++lastTicket_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        armed_.emplace(ticket, Armed{owner, socket, deadline, limit, std::move(opening)});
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
    void endNow(const void* owner)
    {
        const std::lock_guard lock(mutex_);
        bool any = false;
        for (auto& [ticket, a] : armed_) {
            if (a.owner != owner) continue;
            a.ended = true;
            a.deadline = std::chrono::steady_clock::now();
            any = true;
        }
        if (any) changed_.notify_all();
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
        // Set while the connection is being opened (socket -1).
        std::shared_ptr<const Opening> opening;
        // Its owner ended it (endNow): no deadline passed, nothing to say.
        bool ended = false;
    };
    // An opening ended is looked at this often until it is disarmed: its
    // socket may not be made yet.
    static constexpr std::chrono::milliseconds kEndedOpeningLook{20};
    static void shutDownOpened(const Opening& opening)
    {
        for (const auto& [fd, inode] : openSockets())
            if (!opening.before.count(inode) && peerIsServer(fd, opening.port)) ::shutdown(fd, SHUT_RDWR);
    }
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            for (auto it = armed_.begin(); it != armed_.end();) {
                if (it->second.deadline <= now) {
                    if (it->second.opening) shutDownOpened(*it->second.opening);
                    else ::shutdown(it->second.socket, SHUT_RDWR);
                    if (it->second.ended && it->second.opening) {
                        it->second.deadline = now + kEndedOpeningLook;
                    } else {
                        if (!it->second.ended)
                            qWarning().noquote() << "no answer from the database server within"
                                                 << it->second.limit.count() / 1000.0 << "s"
                                                 << (it->second.opening ? "while the connection was opened" : "")
                                                 << ": the connection is ended";
                        it = armed_.erase(it);
                        continue;
                    }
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
    // Ended between the statement's own look and its arming here: the
    // switch found nothing armed then.
    if (ticket_ && db.ended()) AnswerWatchdog::instance().endNow(&db);
}

Database::AnswerWatch::~AnswerWatch()
{
    if (ticket_) AnswerWatchdog::instance().disarm(ticket_);
}

void Database::AnswerWatch::forget(const void* owner)
{
    AnswerWatchdog::instance().forget(owner);
}

void Database::AnswerWatch::endNow(const void* owner)
{
    AnswerWatchdog::instance().endNow(owner);
}

OpeningWatch::OpeningWatch(const void* owner, const ConnectionInfo& info, std::chrono::milliseconds limit)
{
    auto opening = std::make_shared<Opening>();
    opening->port = info.port();
    for (const auto& [fd, inode] : openSockets()) opening->before.insert(inode);
    ticket_ = AnswerWatchdog::instance().arm(owner, -1, limit, std::move(opening));
}

OpeningWatch::~OpeningWatch()
{
    AnswerWatchdog::instance().disarm(ticket_);
}

} // namespace db
