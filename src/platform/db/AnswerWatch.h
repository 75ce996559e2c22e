#pragma once

// The connection's own (Database.cpp, AnswerWatch.cpp): not for the rest of
// the program.
#include "platform/db/Database.h"

#include <chrono>
#include <libpq-fe.h>
#include <sys/types.h>

namespace db {

// Watches the server's answer to what the connection sends while it lives,
// on the connection's own duplicate of its socket (Database::HeldSocket),
// taken when it was opened: arming it makes no system call.
class Database::AnswerWatch {
public:
    explicit AnswerWatch(const Database& db);
    ~AnswerWatch();
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    // Before `owner` is destroyed, or lets go of the socket its watches
    // shut down: nothing of it is shut down after.
    static void forget(const void* owner);
    // Ends what `owner` waits for now, without a word (its EndSwitch ended
    // it): the socket of its statement under way is shut down, and while it
    // is being opened (OpeningWatch) the socket of that opening, and each
    // one it makes after, at once.
    static void endNow(const void* owner);

private:
    quint64 ticket_ = 0;
};

// Watches a connection while the database driver opens it on this thread
// (its login, then what it sends on its own), up to `limit`, and ends it as
// soon as its owner is ended. The driver opens it through libpq's
// PQconnectdb, which this program provides in libpq's place while a watch
// is on the thread (see AnswerWatch.cpp): the same opening, made with
// libpq's non-blocking calls, which name the socket of each step. The watch
// holds its own duplicate of that socket, and only that socket is ever shut
// down: another connection opened beside it, over TCP or a Unix socket, is
// never touched. libpq's connect_timeout is kept as libpq keeps it, for
// each address tried: an address that gives no answer within it is given
// up and the opening goes on to the next address of the host name, then to
// the next host of a list (host=a,b), started again there (AddressWalk),
// and so is the watch's own limit.
class OpeningWatch {
public:
    OpeningWatch(const void* owner, std::chrono::milliseconds limit);
    ~OpeningWatch();
    OpeningWatch(const OpeningWatch&) = delete;
    OpeningWatch& operator=(const OpeningWatch&) = delete;

    // The connection PQconnectdb handed the driver meanwhile; null when the
    // driver made none (or opened it without this program's PQconnectdb).
    PGconn* connection() const { return conn_; }
    // Its socket, held from then on by the caller (it is still watched
    // until this watch ends).
    Database::HeldSocket takeSocket();
    // The last address tried gave no answer within connect_timeout.
    bool timedOut() const { return timedOut_; }

    // The watch on this thread; null when none.
    static OpeningWatch* onThisThread();
    // PQconnectdb, step by step (see above).
    PGconn* connect(const char* conninfo);

private:
    // libpq's socket now: a duplicate of it is held and watched when it is
    // another than the one held.
    void follow(int fd);

    quint64 ticket_ = 0;
    Database::HeldSocket socket_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    PGconn* conn_ = nullptr;
    bool timedOut_ = false;
    OpeningWatch* outer_ = nullptr;
};

} // namespace db
