#pragma once

// A relay between the station's connections and the test's PostgreSQL
// server, that fails the way a venue's network fails at the worst moment: at
// the next COMMIT a connection sends, either the COMMIT is forwarded and its
// answer dropped (the server commits, the station hears nothing) or the
// COMMIT itself is dropped (the server never sees it); then both sides of that
// connection are closed. Every other connection, and every other message,
// passes as it is, so a connection opened again through the relay works.
//
// It listens on 127.0.0.1 and forwards to the server's Unix socket (the test
// cluster listens on no TCP port). It runs on threads of its own: the station
// logs in and waits for answers on the test's thread. The client's messages
// are read by the frontend protocol: the startup packet (an SSL or GSSAPI
// encryption request is answered 'N' by the relay), then typed messages.
//
// Given Answers, it stands in for another server (ServerStandIn.h): it
// answers a startup packet in the server's place, sends the server a simple
// query of its own in place of the client's and gives the client another
// error in place of the server's, or gives the client a process ID of its
// own in the server's BackendKeyData, as a pooler does.
#include "platform/db/ConnectionInfo.h"
#include "platform/db/Database.h"

#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// A socket listening on 127.0.0.1, at a port the system chose, that hands
// each connection to `serve` on a thread of its own. Going, it stops taking
// connections and waits for those being served (`serve` returns once it
// sees stopping()). A relay's last member, so that it goes first.
class LoopbackListener {
public:
    explicit LoopbackListener(std::function<void(int client)> serve) : serve_(std::move(serve))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            qFatal("relay: no listening socket: %s", std::strerror(errno));
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackListener()
    {
        stop_ = true;
        acceptor_.join();
        std::vector<std::thread> served;
        {
            std::lock_guard lock(mutex_);
            served.swap(served_);
        }
        for (std::thread& t : served) t.join();
        if (filler_ >= 0) ::close(filler_);
        ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    quint16 port() const { return port_; }
    bool stopping() const { return stop_; }

    // After the next `taken` connections, new ones are never answered, as
    // over a link that drops the server's packets: each waits in its
    // opening (no SYN-ACK comes) until its own connect timeout gives up.
    // They are not taken, and the queue of those waiting to be taken is
    // kept full by one of the listener's own, so the kernel drops their
    // SYNs.
    void answerNoneAfter(int taken)
    {
        std::lock_guard lock(mutex_);
        answerLeft_ = taken;
        if (taken == 0) holdNew();
    }

private:
    // Under mutex_.
    void holdNew()
    {
        answerLeft_ = 0;
        ::listen(fd_, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            qFatal("relay: the queue of new connections could not be filled: %s", std::strerror(errno));
    }

    void acceptLoop()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            {
                std::lock_guard lock(mutex_);
                if (answerLeft_ != 0) {
                    const int client = ::accept(fd_, nullptr, nullptr);
                    if (client < 0) continue;
                    if (answerLeft_ > 0 && --answerLeft_ == 0) holdNew();
                    served_.emplace_back([this, client] { serve_(client); });
                    continue;
                }
            }
            // Those waiting are left waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::function<void(int)> serve_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::thread acceptor_;
    std::vector<std::thread> served_;
    // Connections still answered before new ones are not (-1: all are).
    int answerLeft_ = -1;
    // The listener's own connection that keeps the queue full.
    int filler_ = -1;
};

class CommitRelay {
public:
    enum class Fault {
        None,
        AnswerLost, // the COMMIT reaches the server; its answer never returns
        CommitLost, // the COMMIT never reaches the server
        // The COMMIT reaches the server and the station's side of the link
        // goes at once, while the server's session is still completing it
        // (a slow disk, a synchronous standby): that session lives on until
        // it has answered or is ended.
        LostWhileCommitting,
    };

    // What a stand-in answers otherwise than the server (run on the relay's
    // threads).
    struct Answers {
        // The client's startup packet (its length word, protocol version and
        // parameters): the bytes answered in the server's place, after which
        // the connection ends; empty to pass it on.
        std::function<QByteArray(const QByteArray& packet)> startup;
        // A simple query's text (no closing zero byte): the text the server
        // is sent in its place, and the ErrorResponse the client is given in
        // place of each the server answers it with; nothing to pass it on.
        std::function<std::optional<std::pair<QByteArray, QByteArray>>(const QByteArray& text)> query;
        // The process ID the client is told in place of the server's (a
        // pooler's key, not a server process); unset to pass it on.
        std::function<quint32(quint32 serverPid)> backendPid;
    };

    // `server`: where the server listens (its socket folder and port).
    explicit CommitRelay(const db::ConnectionInfo& server, Answers answers = {})
        : server_(server), answers_(std::move(answers)), listener_([this](int client) { pump(client); })
    {
    }

    // A connection to the server (its database, user and password), made
    // through the relay.
    db::ConnectionInfo through(const db::ConnectionInfo& direct) const
    {
        db::ConnectionInfo info = direct;
        info.dataSource = QStringLiteral("127.0.0.1:%1").arg(listener_.port());
        return info;
    }

    // The test cluster's server (CASHIER_TEST_PG).
    static db::ConnectionInfo testServer()
    {
        return db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG"));
    }

    // The program's shared connection opened anew through the relay, in
    // place of the direct one (which is closed: a fixture's reference to it
    // is not to be used again); the routines under test and the test's
    // checks then reach the server through the relay.
    db::Database& share(const db::ConnectionInfo& direct)
    {
        return db::setAdoConn(db::Database::open(through(direct)));
    }

    // The next COMMIT any connection sends meets `fault`, once. `thenAway`:
    // from then on every new connection is closed as soon as it is made (a
    // server that stays away), until comeBack().
    void arm(Fault fault, bool thenAway = false)
    {
        awayAfter_ = thenAway;
        armed_ = fault;
    }
    void comeBack() { away_ = false; }
    // The path stops relaying while both its ends stay connected, as a
    // forwarder or tunnel that hangs does: what either side sends is taken
    // by the kernel and goes nowhere, and a new connection is taken and
    // answered nothing, until speakAgain(). What was held is then relayed.
    void goSilent() { silent_ = true; }
    // After the next `taken` connections, the link drops what the server
    // sends to new ones: each waits in its opening for its connect timeout
    // (LoopbackListener::answerNoneAfter). Those made before pass as ever.
    void answerNoneAfter(int taken) { listener_.answerNoneAfter(taken); }
    void speakAgain() { silent_ = false; }
    // The path goes silent (as goSilent) as the next simple query that
    // starts with `text` reaches it, before passing it on: a client that
    // logged in waits for an answer that does not come.
    void goSilentAt(const QByteArray& text)
    {
        std::lock_guard lock(mutex_);
        silentAt_ = text;
    }
    // Logins it has passed on to the server (startup packets).
    int logins() const { return logins_; }
    // COMMITs the fault was applied to.
    int fired() const { return fired_; }

    // Pieces of the protocol's plumbing, for other stand-ins too
    // (BalancingPooler.h).
    static bool writeAll(int fd, const char* data, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            data += w;
            n -= size_t(w);
        }
        return true;
    }

    // Reads into `buf` what `fd` has; false at its end or on an error.
    static bool readSome(int fd, QByteArray& buf)
    {
        char chunk[8192];
        for (;;) {
            const ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            buf.append(chunk, r);
            return true;
        }
    }

    // Waits up to `ms` for `fd` to be readable; false when it is not.
    static bool readable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    static quint32 be32(const char* p)
    {
        quint32 v;
        std::memcpy(&v, p, 4);
        return ntohl(v);
    }

    static void appendBe32(QByteArray& to, quint32 v)
    {
        v = htonl(v);
        to.append(reinterpret_cast<const char*>(&v), 4);
    }

    // A connection to the Unix socket `server` listens on; -1 when refused.
    static int connectServer(const db::ConnectionInfo& server)
    {
        const QByteArray path = (server.host() + QStringLiteral("/.s.PGSQL.%1").arg(server.port())).toLocal8Bit();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.constData(), sizeof a.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

private:
    // The server's answer `out` to a query of the stand-in's own, its
    // ErrorResponses ('E') replaced by `replacement` up to its ReadyForQuery
    // ('Z'), from where the rest passes as it is (and `replacement` is
    // emptied). `held`: what came of an answer not yet whole.
    static QByteArray replaceErrors(QByteArray& held, const QByteArray& out, QByteArray& replacement)
    {
        held += out;
        QByteArray given;
        while (!replacement.isEmpty() && held.size() >= 5 && held.size() >= 1 + qsizetype(be32(held.constData() + 1))) {
            const qsizetype n = 1 + qsizetype(be32(held.constData() + 1));
            given += held.at(0) == 'E' ? replacement : held.left(n);
            if (held.at(0) == 'Z') replacement.clear();
            held.remove(0, n);
        }
        if (replacement.isEmpty()) given += std::exchange(held, {});
        return given;
    }

    // One connection: the startup phase, then messages both ways. While the
    // server stays away it is closed as soon as it is made.
    void pump(int client)
    {
        if (away_) {
            ::close(client);
            return;
        }
        const int server = connectServer(server_);
        if (server >= 0) relay(client, server);
        ::close(client);
        if (server >= 0) ::close(server);
    }

    void relay(int client, int server)
    {
        QByteArray in;
        // Startup: an encryption request is refused here; the packet that
        // follows (or a cancel request) goes to the server.
        for (;;) {
            while (silent_ || in.size() < 8 || in.size() < qsizetype(be32(in.constData()))) {
                if (listener_.stopping()) return;
                if (silent_) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                if (readable(client, 100) && !readSome(client, in)) return;
            }
            const quint32 len = be32(in.constData());
            const quint32 code = be32(in.constData() + 4);
            if (code == 80877103u || code == 80877104u) { // SSLRequest, GSSENCRequest
                in.remove(0, len);
                if (!writeAll(client, "N", 1)) return;
                continue;
            }
            if (code == 196608u && answers_.startup) { // protocol 3.0
                const QByteArray answer = answers_.startup(in.left(len));
                if (!answer.isEmpty()) {
                    writeAll(client, answer.constData(), size_t(answer.size()));
                    return;
                }
            }
            if (!writeAll(server, in.constData(), len)) return;
            if (code == 196608u) ++logins_;
            in.remove(0, len);
            break;
        }
        // Until the server's first ReadyForQuery: its answers to the login,
        // where the BackendKeyData is, and what came of one not yet whole.
        bool loggingIn = bool(answers_.backendPid);
        QByteArray loginAnswer;
        // While a query of the stand-in's own is answered: the error given in
        // place of the server's, and the server's answer not yet whole.
        QByteArray replacement, answer;
        for (;;) {
            if (listener_.stopping()) return;
            if (silent_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            if (p[1].revents) {
                QByteArray out;
                if (!readSome(server, out)) return;
                if (loggingIn) out = replaceBackendPid(loginAnswer, out, loggingIn);
                if (!replacement.isEmpty()) out = replaceErrors(answer, out, replacement);
                if (!writeAll(client, out.constData(), size_t(out.size()))) return;
            }
            if (p[0].revents) {
                if (!readSome(client, in)) return;
                // Whole typed messages: a type byte and a length that counts itself.
                while (in.size() >= 5 && in.size() >= 1 + qsizetype(be32(in.constData() + 1))) {
                    const qsizetype n = 1 + qsizetype(be32(in.constData() + 1));
                    const QByteArray message = in.left(n);
                    if (message.at(0) == 'Q' && silenceAt(message.mid(5).chopped(1))) break;
                    in.remove(0, n);
                    if (isCommit(message)) {
                        const Fault f = armed_.exchange(Fault::None);
                        if (f != Fault::None) {
                            if (awayAfter_) away_ = true;
                            ++fired_;
                            if (f == Fault::AnswerLost) {
                                if (writeAll(server, message.constData(), size_t(message.size()))) awaitReady(server);
                            } else if (f == Fault::LostWhileCommitting) {
                                if (writeAll(server, message.constData(), size_t(message.size()))) {
                                    ::shutdown(client, SHUT_RDWR);
                                    awaitReady(server);
                                }
                            }
                            return;
                        }
                    }
                    if (message.at(0) == 'Q' && answers_.query) {
                        if (const auto own = answers_.query(message.mid(5).chopped(1))) {
                            QByteArray query(1, 'Q');
                            appendBe32(query, quint32(4 + own->first.size() + 1));
                            query += own->first;
                            query += '\0';
                            replacement = own->second;
                            if (!writeAll(server, query.constData(), size_t(query.size()))) return;
                            continue;
                        }
                    }
                    if (!writeAll(server, message.constData(), size_t(message.size()))) return;
                }
            }
        }
    }

    // Whether the query `text` is where the path goes silent (once).
    bool silenceAt(const QByteArray& text)
    {
        std::lock_guard lock(mutex_);
        if (silentAt_.isEmpty() || !text.startsWith(silentAt_)) return false;
        silentAt_.clear();
        silent_ = true;
        return true;
    }

    // The server's answers `out` to the login, its BackendKeyData ('K': the
    // process ID, then the secret) telling the client answers_.backendPid's
    // process ID, up to its first ReadyForQuery ('Z'), from where the rest
    // passes as it is (and `loggingIn` is cleared). `held`: what came of a
    // message not yet whole.
    QByteArray replaceBackendPid(QByteArray& held, const QByteArray& out, bool& loggingIn)
    {
        held += out;
        QByteArray given;
        while (loggingIn && held.size() >= 5 && held.size() >= 1 + qsizetype(be32(held.constData() + 1))) {
            const qsizetype n = 1 + qsizetype(be32(held.constData() + 1));
            QByteArray message = held.left(n);
            if (message.at(0) == 'K' && n >= 9) {
                QByteArray pid;
                appendBe32(pid, answers_.backendPid(be32(message.constData() + 5)));
                message.replace(5, 4, pid);
            }
            if (message.at(0) == 'Z') loggingIn = false;
            given += message;
            held.remove(0, n);
        }
        if (!loggingIn) given += std::exchange(held, {});
        return given;
    }

    // A simple query "COMMIT" ('Q', the text, a closing zero byte).
    static bool isCommit(const QByteArray& message)
    {
        if (message.at(0) != 'Q' || message.size() < 6) return false;
        const QByteArray text = message.mid(5).chopped(1).trimmed();
        return text.compare("COMMIT", Qt::CaseInsensitive) == 0 || text.compare("COMMIT;", Qt::CaseInsensitive) == 0;
    }

    // Reads the server's answer to the forwarded COMMIT, up to its
    // ReadyForQuery ('Z'), and drops it: the server has committed by then.
    static void awaitReady(int server)
    {
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (qsizetype at = 0; at + 5 <= out.size();) {
                if (out.at(at) == 'Z') return;
                at += 1 + qsizetype(be32(out.constData() + at + 1));
            }
            if (readable(server, 100) && !readSome(server, out)) return;
        }
    }

    db::ConnectionInfo server_;
    Answers answers_;
    std::atomic<Fault> armed_{Fault::None};
    std::atomic<int> fired_{0};
    std::atomic<bool> awayAfter_{false};
    std::atomic<bool> away_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> logins_{0};
    QByteArray silentAt_; // under mutex_
    std::mutex mutex_;
    LoopbackListener listener_;
};
