#include "platform/db/AnswerWatch.h"
#include "platform/db/LibpqConnection.h"

#include <QByteArray>
#include <QtDebug>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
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

// Our own descriptor of a socket: a duplicate, taken on this side, that
// keeps the socket it names open for as long as it lives. Shutting it down
// acts on that socket, the one its owner had when it was taken, whatever
// the owner has closed meanwhile (libpq closes its socket itself as it
// reads the end of the stream, a server-side termination): the number the
// owner had may pass to another connection at once, never our duplicate.
// Closing it leaves the socket to its owner. Not inherited by a program
// the station starts.
class HeldSocket {
public:
    HeldSocket() = default;
    explicit HeldSocket(int fd) : fd_(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1) {}
    HeldSocket(HeldSocket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    HeldSocket& operator=(HeldSocket&& o) noexcept
    {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~HeldSocket() { reset(); }
    bool held() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void shutDown() const
    {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }

private:
    void reset()
    {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }
    int fd_ = -1;
};

// A connection being opened: the sockets there were before it, the
// server's port, and the mark its TCP sockets carry (OpeningWatch::mark).
struct Opening {
    std::set<ino_t> before;
    quint16 port = 0;
    int mark = 0;
};

// Whether `held`, found while `opening` was under way, is one of its own
// sockets: a TCP socket that carries its mark, connected or still
// connecting (it has no peer to name before the server answers); a Unix
// socket, which no mark reaches, connected to the server.
bool openedBy(const HeldSocket& held, const Opening& opening)
{
    int domain = 0;
    socklen_t len = sizeof domain;
    if (::getsockopt(held.fd(), SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return false;
    if ((domain == AF_INET || domain == AF_INET6) && opening.mark > 0) {
        int userTimeout = 0;
        len = sizeof userTimeout;
        return ::getsockopt(held.fd(), IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, &len) == 0
            && userTimeout == opening.mark;
    }
    return peerIsServer(held.fd(), opening.port);
}

// Ends a statement whose answer does not come within its limit: a path that
// keeps the connection alive while nothing comes back (a forwarder or
// tunnel that stopped relaying while its kernel still acknowledges) leaves
// libpq waiting for ever, and the keepalives never trip. Shutting the
// connection's socket down turns the wait into a lost connection, told and
// handled as any other. What is shut down is always our own duplicate of
// the socket the statement started on (HeldSocket), so a socket libpq
// closed meanwhile is never mistaken for the one that took its number.
class AnswerWatchdog {
public:
    static AnswerWatchdog& instance()
    {
        static AnswerWatchdog w;
        return w;
    }
    quint64 arm(const void* owner, HeldSocket socket, std::chrono::milliseconds limit,
                std::shared_ptr<const Opening> opening = {})
    {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
        const quint64 ticket = ++lastTicket_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        armed_.emplace(ticket, Armed{owner, std::move(socket), deadline, limit, std::move(opening)});
        // The watch wakes for it only when it comes before the watch's next
        // wake (a statement's is nearly always later: they share one limit).
        if (deadline < nextWake_) changed_.notify_all();
        return ticket;
    }
    void disarm(quint64 ticket)
    {
        // Its duplicate is closed once the lock is let go.
        std::map<quint64, Armed>::node_type gone;
        const std::lock_guard lock(mutex_);
        gone = armed_.extract(ticket);
    }
    // Before `owner` is destroyed: nothing of it is shut down after.
    void forget(const void* owner)
    {
        std::vector<Armed> gone;
        const std::lock_guard lock(mutex_);
        for (auto it = armed_.begin(); it != armed_.end();) {
            if (it->second.owner == owner) {
                gone.push_back(std::move(it->second));
                it = armed_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A mark for an opening's TCP sockets that no other opening under way
    // carries: the connection's user timeout and a few milliseconds over
    // it; 0 when every one is taken.
    int takeMark()
    {
        const std::lock_guard lock(mutex_);
        for (int i = 0; i < kMarks; ++i) {
            const int mark = LinkLimits::userTimeoutMs + 1 + (lastMark_ + i) % kMarks;
            if (marks_.insert(mark).second) {
                lastMark_ = (lastMark_ + i + 1) % kMarks;
                return mark;
            }
        }
        return 0;
    }
    void giveBackMark(int mark)
    {
        const std::lock_guard lock(mutex_);
        marks_.erase(mark);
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
        // Not held while the connection is being opened.
        HeldSocket socket;
        std::chrono::steady_clock::time_point deadline;
        std::chrono::milliseconds limit;
        // Set while the connection is being opened.
        std::shared_ptr<const Opening> opening;
        // Its owner ended it (endNow): no deadline passed, nothing to say.
        bool ended = false;
    };
    // An opening ended is looked at this often until it is disarmed: its
    // socket may not be made yet.
    static constexpr std::chrono::milliseconds kEndedOpeningLook{20};
    // Openings under way at once that can each carry a mark of their own:
    // a user timeout a tenth of a second over the others' at most.
    static constexpr int kMarks = 100;
    // The sockets of `opening` made since it began. Each is looked at, and
    // shut down, through a duplicate of its own: a number libpq closes
    // meanwhile, taken by another connection, is looked at again as that
    // one's.
    static void shutDownOpened(const Opening& opening)
    {
        for (const auto& [fd, inode] : openSockets()) {
            if (opening.before.count(inode)) continue;
            const HeldSocket held(fd);
            struct stat st {};
            if (!held.held() || ::fstat(held.fd(), &st) != 0 || st.st_ino != inode) continue;
            if (openedBy(held, opening)) held.shutDown();
        }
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
                    else it->second.socket.shutDown();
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
    // The marks of the openings under way, and where the next is looked for.
    std::set<int> marks_;
    int lastMark_ = 0;
    std::chrono::steady_clock::time_point nextWake_ = std::chrono::steady_clock::time_point::max();
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

Database::AnswerWatch::AnswerWatch(const Database& db)
{
    PGconn* conn = db.libpqConnection();
    const int socket = conn ? PQsocket(conn) : -1;
    if (socket < 0) return;
    HeldSocket held(socket);
    if (!held.held()) {
        // Out of descriptors: the statement goes unwatched rather than
        // watching a number that may pass to another connection.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            qWarning().noquote() << "a statement's wait for the database server's answer goes unwatched:"
                                 << std::strerror(errno);
        return;
    }
    ticket_ = AnswerWatchdog::instance().arm(&db, std::move(held), db.answerLimit());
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
    : mark_(AnswerWatchdog::instance().takeMark())
{
    auto opening = std::make_shared<Opening>();
    opening->port = info.port();
    opening->mark = mark_;
    for (const auto& [fd, inode] : openSockets()) opening->before.insert(inode);
    ticket_ = AnswerWatchdog::instance().arm(owner, HeldSocket(), limit, std::move(opening));
}

OpeningWatch::~OpeningWatch()
{
    AnswerWatchdog::instance().disarm(ticket_);
    if (mark_) AnswerWatchdog::instance().giveBackMark(mark_);
}

} // namespace db
