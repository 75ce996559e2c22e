#include "platform/db/AnswerWatch.h"
#include "platform/db/NextAddress.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace db {

// Our own descriptor of a socket: a duplicate, taken on this side, that
// keeps the socket it names open for as long as it lives. Shutting it down
// acts on that socket, the one its owner had when it was taken, whatever
// the owner has closed meanwhile (libpq closes its socket itself as it
// reads the end of the stream, a server-side termination): the number the
// owner had may pass to another connection at once, never our duplicate.
// Not inherited by a program the station starts.
Database::HeldSocket::HeldSocket(int fd) : fd_(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1) {}

Database::HeldSocket& Database::HeldSocket::operator=(HeldSocket&& o) noexcept
{
    if (this != &o) {
        reset();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

void Database::HeldSocket::shutDown() const
{
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Database::HeldSocket::reset()
{
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

namespace {

void shutDown(int fd)
{
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Ends a statement whose answer does not come within its limit: a path that
// keeps the connection alive while nothing comes back (a forwarder or
// tunnel that stopped relaying while its kernel still acknowledges) leaves
// libpq waiting for ever, and the keepalives never trip. Shutting the
// connection's socket down turns the wait into a lost connection, told and
// handled as any other. What is shut down is always a duplicate of the
// connection's own (HeldSocket), lent by its holder for as long as it is
// armed, so a socket libpq closed meanwhile is never mistaken for the one
// that took its number.
class AnswerWatchdog {
public:
    static AnswerWatchdog& instance()
    {
        static AnswerWatchdog w;
        return w;
    }
    // `fd` stays open until it is disarmed or its owner forgotten.
    quint64 arm(const void* owner, int fd, std::chrono::milliseconds limit, bool opening = false)
    {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
        const quint64 ticket = ++lastTicket_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        armed_.emplace(ticket, Armed{owner, fd, deadline, limit, opening});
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
    // An opening's socket is now `fd` (the one before stays open until this
    // returns): shut down at once where the opening was ended.
    void follow(quint64 ticket, int fd)
    {
        const std::lock_guard lock(mutex_);
        const auto it = armed_.find(ticket);
        if (it == armed_.end()) return;
        it->second.fd = fd;
        if (it->second.cut) shutDown(fd);
    }
    // The opening `ticket` has its whole limit again from now, unless it
    // was ended.
    void renew(quint64 ticket)
    {
        const std::lock_guard lock(mutex_);
        const auto it = armed_.find(ticket);
        if (it == armed_.end() || it->second.cut) return;
        it->second.deadline = Clock::now() + it->second.limit;
    }
    // Whether the opening `ticket` was ended (or its limit passed).
    bool cutOff(quint64 ticket)
    {
        const std::lock_guard lock(mutex_);
        const auto it = armed_.find(ticket);
        return it != armed_.end() && it->second.cut;
    }
    // Before `owner` is destroyed: nothing of it is shut down after.
    void forget(const void* owner)
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(armed_, [owner](const auto& a) { return a.second.owner == owner; });
    }
    void endNow(const void* owner)
    {
        const std::lock_guard lock(mutex_);
        for (auto it = armed_.begin(); it != armed_.end();) {
            if (it->second.owner == owner) {
                if (shutDownArmed(it)) {
                    it = armed_.erase(it);
                    continue;
                }
            }
            ++it;
        }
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
    using Clock = std::chrono::steady_clock;
    struct Armed {
        const void* owner;
        // Lent by its holder; -1 while an opening has made none yet.
        int fd;
        Clock::time_point deadline;
        std::chrono::milliseconds limit;
        // Set while the connection is being opened.
        bool opening;
        // The opening was ended: each socket it makes after is shut down
        // as it is made.
        bool cut = false;
    };
    // Under mutex_: shuts `it` down; whether it is done with (a statement's
    // watch; an opening's stays for the sockets it may make after).
    static bool shutDownArmed(std::map<quint64, Armed>::iterator it)
    {
        shutDown(it->second.fd);
        if (!it->second.opening) return true;
        it->second.cut = true;
        it->second.deadline = Clock::time_point::max();
        return false;
    }
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto next = Clock::time_point::max();
            const auto now = Clock::now();
            for (auto it = armed_.begin(); it != armed_.end();) {
                if (it->second.deadline <= now) {
                    qWarning().noquote() << "no answer from the database server within"
                                         << it->second.limit.count() / 1000.0 << "s"
                                         << (it->second.opening ? "while the connection was opened" : "")
                                         << ": the connection is ended";
                    if (shutDownArmed(it)) {
                        it = armed_.erase(it);
                        continue;
                    }
                }
                next = std::min(next, it->second.deadline);
                ++it;
            }
            nextWake_ = next;
            if (next == Clock::time_point::max()) changed_.wait(lock);
            else changed_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<quint64, Armed> armed_;
    quint64 lastTicket_ = 0;
    Clock::time_point nextWake_ = Clock::time_point::max();
    bool stopping_ = false;
    std::thread thread_;
};

thread_local OpeningWatch* openingHere = nullptr;

// libpq's connect_timeout of `conn` in seconds, as libpq reads it: none
// (0) unless positive, at least 2.
int connectTimeoutOf(PGconn* conn)
{
    int seconds = 0;
    if (PQconninfoOption* options = PQconninfo(conn)) {
        for (const PQconninfoOption* o = options; o->keyword; ++o)
            if (o->val && std::strcmp(o->keyword, "connect_timeout") == 0) seconds = std::atoi(o->val);
        PQconninfoFree(options);
    }
    return seconds <= 0 ? 0 : std::max(seconds, 2);
}

} // namespace

Database::AnswerWatch::AnswerWatch(const Database& db)
{
    // No socket held: SQLite, or a connection opened with no descriptor
    // left to duplicate (said then).
    if (!db.socket_.held()) return;
    ticket_ = AnswerWatchdog::instance().arm(&db, db.socket_.fd(), db.answerLimit());
    // Ended between the statement's own look and its arming here: the
    // switch found nothing armed then.
    if (db.ended()) AnswerWatchdog::instance().endNow(&db);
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

OpeningWatch::OpeningWatch(const void* owner, std::chrono::milliseconds limit)
    : ticket_(AnswerWatchdog::instance().arm(owner, -1, limit, true)), outer_(std::exchange(openingHere, this))
{
}

OpeningWatch::~OpeningWatch()
{
    openingHere = outer_;
    // Then its socket, if still held, is closed.
    AnswerWatchdog::instance().disarm(ticket_);
}

Database::HeldSocket OpeningWatch::takeSocket()
{
    return std::move(socket_);
}

OpeningWatch* OpeningWatch::onThisThread()
{
    return openingHere;
}

void OpeningWatch::follow(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return;
    if (socket_.held() && st.st_dev == device_ && st.st_ino == inode_) return;
    Database::HeldSocket next(fd);
    if (!next.held()) {
        // Out of descriptors: what is held goes unwatched rather than a
        // number that may pass to another connection.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            qWarning().noquote() << "a database connection's opening goes unwatched:" << std::strerror(errno);
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    AnswerWatchdog::instance().follow(ticket_, next.fd());
    // The one before is closed only now that the watch has let go of it.
    socket_ = std::move(next);
}

PGconn* OpeningWatch::connect(const char* conninfo)
{
    PGconn* conn = PQconnectStart(conninfo);
    conn_ = conn;
    if (!conn || PQstatus(conn) == CONNECTION_BAD) return conn;
    const int timeout = connectTimeoutOf(conn);
    AddressWalk walk(conn);
    QByteArray address;
    QDeadlineTimer deadline(QDeadlineTimer::Forever);
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        const int fd = PQsocket(conn);
        follow(fd);
        walk.follow(conn);
        if (timeout > 0) {
            if (QByteArray now = AddressTried(conn); now != address) {
                address = std::move(now);
                deadline.setRemainingTime(std::chrono::seconds(timeout));
                timedOut_ = false;
            }
        }
        if (fd >= 0) {
            // libpq's socket is its own, on this thread, open until the
            // next step: this thread may shut it down itself. Where no
            // duplicate could be taken (out of descriptors) the watch cannot
            // reach it, so an end is looked for here, in slices.
            const bool unheld = !socket_.held();
            if (unheld && AnswerWatchdog::instance().cutOff(ticket_)) ::shutdown(fd, SHUT_RDWR);
            pollfd p{fd, short(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            const qint64 wait = std::min<qint64>(deadline.remainingTime(), unheld ? 100 : 60000);
            const int ready = ::poll(&p, 1, int(wait < 0 ? (unheld ? 100 : -1) : wait));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                if (!deadline.hasExpired()) continue;
                // As libpq gives up an address at its connect_timeout: the
                // connection is made again on the addresses after it
                // (AddressWalk), or fails where none is left (the next step
                // meets the socket shut down). Not once it was ended: each
                // socket it made would be shut down as it is made.
                timedOut_ = true;
                ::shutdown(fd, SHUT_RDWR);
                if (!AnswerWatchdog::instance().cutOff(ticket_)) {
                    if (PGconn* next = walk.startAfter(conn)) {
                        PQfinish(conn);
                        conn = conn_ = next;
                        // The whole opening's limit counts afresh too, as
                        // libpq gives each address its own time.
                        AnswerWatchdog::instance().renew(ticket_);
                        address.clear();
                        st = PGRES_POLLING_WRITING;
                        continue;
                    }
                }
            }
        }
        st = PQconnectPoll(conn);
    }
    if (st == PGRES_POLLING_OK) follow(PQsocket(conn));
    // Ended as it was let in: the driver is handed a connection that failed
    // (libpq reads the end of the socket shut down), not one whose first
    // statements fail.
    if (PQstatus(conn) == CONNECTION_OK && AnswerWatchdog::instance().cutOff(ticket_))
        for (int read = 0; read < 8 && PQstatus(conn) == CONNECTION_OK && PQconsumeInput(conn); ++read) {
        }
    return conn;
}

} // namespace db

// The driver opens its connections with libpq's PQconnectdb, which waits
// inside libpq for the whole login and tells no one the socket it is made
// on. This program's own takes its place (the executable exports it, so the
// driver, loaded later, finds it first): on a thread where an OpeningWatch
// watches the driver's opening it makes the same connection step by step,
// elsewhere it hands the call to libpq's.
extern "C" PGconn* PQconnectdb(const char* conninfo)
{
    if (db::OpeningWatch* watch = db::OpeningWatch::onThisThread()) return watch->connect(conninfo);
    using Connect = PGconn* (*)(const char*);
    // libpq is linked (this file calls it), so its own is always found; a
    // null connection would be told as a failed one.
    static const auto libpqOwn = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "PQconnectdb"));
    return libpqOwn ? libpqOwn(conninfo) : nullptr;
}
