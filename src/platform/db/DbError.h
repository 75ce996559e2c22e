#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// A failed database operation. reason() is the engine's own text, the part
// that windows show after "原因：".
class DbError : public std::runtime_error {
public:
    // What kind of failure it was, from the engine's error code.
    enum class Kind {
        Other,
        // The engine undid the transaction to break a deadlock or a
        // serialization failure (PostgreSQL 40P01, 40001): nothing of it was
        // written, and running it again from its start may well succeed.
        Deadlock,
        // The engine gave up waiting for a lock another connection holds
        // (SQLite's SQLITE_BUSY / SQLITE_LOCKED after the busy timeout,
        // PostgreSQL 55P03 after lock_timeout).
        Busy,
    };

    explicit DbError(const QString& reason, const QString& statement = {}, Kind kind = Kind::Other)
        : std::runtime_error(reason.toStdString()), reason_(reason), statement_(statement), kind_(kind) {}
    const QString& reason() const { return reason_; }
    const QString& statement() const { return statement_; }
    Kind kind() const { return kind_; }
    // Another connection's locks stood in the way (a deadlock or a lock wait
    // given up): nothing was written, the same work may be tried again later.
    bool isLockConflict() const { return kind_ != Kind::Other; }

private:
    QString reason_;
    QString statement_;
    Kind kind_;
};

} // namespace db
