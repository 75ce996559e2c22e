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

    // Before `owner`'s socket is closed: nothing of it is shut down after.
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
// socket itself if the limit passes: a socket of the process made since the
// watch began whose peer is the server (its TCP port, or its Unix socket),
// and shuts it down as AnswerWatch does. Another thread's connection to the
// same server, made meanwhile and found then, goes with it: it meets a lost
// connection, handled as any other.
class OpeningWatch {
public:
    OpeningWatch(const void* owner, const ConnectionInfo& info, std::chrono::milliseconds limit);
    ~OpeningWatch();
    OpeningWatch(const OpeningWatch&) = delete;
    OpeningWatch& operator=(const OpeningWatch&) = delete;

private:
    quint64 ticket_ = 0;
};

} // namespace db
