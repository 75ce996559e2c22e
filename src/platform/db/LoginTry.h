#pragma once

// The connection's own (Database.cpp, LoginTry.cpp): not for the rest of
// the program.
#include "platform/db/Database.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace db {

// Said where the engine gives no words of its own for a connection it lost
// (PostgreSQL's statements after the first on an ended connection).
extern const QString LostConnectionReason;

// Tries the login the driver is about to make, through libpq itself: only
// there does a refused login tell its SQLSTATE (the driver keeps the text
// alone, in the server's language). Nothing when the server let it in (the
// session ends at once); else the failure, a lost connection, and a refused
// login where it was one. Waits at most as long as the driver's
// connect_timeout for each address it tries, going on to the next as the
// driver's opening does.
std::optional<DbError> tryLogin(const ConnectionInfo& info, const std::atomic<bool>* cancelled = nullptr);

// The details of the next try after a refused login, from the process's
// source (setFreshConnectionSource); nothing to try the same again.
std::optional<ConnectionInfo> freshDetails(const ConnectionInfo& refused);

// A try to open a lost connection again, made off the thread that needs
// the connection: the details asked afresh first where a try of the run
// was refused (the configuration server may be asked, over the network),
// then libpq's login, which waits for the server up to its connect timeout.
// The thread that needs the connection takes the outcome when it is there,
// and never waits longer than it may be held (loginHold).
class Database::LoginTry {
public:
    LoginTry(const ConnectionInfo& info, bool askAfresh);
    // A try no one waits for ends within a slice of its poll (a look-up of
    // fresh details under way is let finish).
    ~LoginTry();
    LoginTry(const LoginTry&) = delete;
    LoginTry& operator=(const LoginTry&) = delete;

    bool waitFor(std::chrono::milliseconds limit);
    // Once waitFor() said it is done.
    const std::optional<ConnectionInfo>& fresh() const { return fresh_; }
    const std::optional<DbError>& failure() const { return failure_; }

private:
    void run(const ConnectionInfo& info, bool askAfresh);

    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> cancelled_{false};
    std::optional<ConnectionInfo> fresh_;
    std::optional<DbError> failure_;
    std::thread thread_;
};

} // namespace db
