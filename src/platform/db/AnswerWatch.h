#pragma once

// The connection's own (Database.cpp, AnswerWatch.cpp): not for the rest of
// the program.
#include "platform/db/Database.h"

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

private:
    quint64 ticket_ = 0;
};

} // namespace db
