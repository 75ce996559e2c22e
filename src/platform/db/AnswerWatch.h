#pragma once

// The connection's own (Database.cpp, AnswerWatch.cpp): not for the rest of
// the program.
#include "platform/db/Database.h"

#include <chrono>

namespace db {

// Watches the server's answer to what the connection sends while it lives.
class Database::AnswerWatch {
public:
    explicit AnswerWatch(const Database& db);
    ~AnswerWatch();
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    // Before `owner` is destroyed: nothing of it is shut down after.
    static void forget(const void* owner);
    // Ends what `owner` waits for now, without a word (its EndSwitch ended
    // it): the socket of its statement under way is shut down, and while it
    // is being opened (OpeningWatch) each socket of it found, until then.
    static void endNow(const void* owner);

private:
    quint64 ticket_ = 0;
};

// Watches a connection to `info`'s server while the database driver opens
// it (its login, then what it sends on its own), up to `limit`. The driver
// hands out its connection only once it is open, so the watch finds the
// sockets itself if the limit passes or its owner is ended: those of the
// process made since the watch began that are the opening's own, and shuts
// them down as AnswerWatch does. A TCP socket is known by its mark (mark()),
// which libpq sets on it before it connects: one still connecting, which
// has no peer to name yet, is found as well, and another connection's,
// opening beside it to the same server, never is. A Unix socket, which
// takes no mark, is known by its peer, the server's socket: another
// thread's connection to the same server, made meanwhile and found then,
// goes with it (it meets a lost connection, handled as any other).
class OpeningWatch {
public:
    OpeningWatch(const void* owner, const ConnectionInfo& info, std::chrono::milliseconds limit);
    ~OpeningWatch();
    OpeningWatch(const OpeningWatch&) = delete;
    OpeningWatch& operator=(const OpeningWatch&) = delete;

    // The TCP user timeout (milliseconds) the opening's sockets are to
    // carry: LinkLimits::userTimeoutMs and a few over it, which no other
    // opening under way carries; 0 where none was left (its sockets are
    // then known by their peer, as a Unix socket's).
    int mark() const { return mark_; }

private:
    int mark_ = 0;
    quint64 ticket_ = 0;
};

} // namespace db
