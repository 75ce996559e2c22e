#pragma once

// The engine undoing a transaction for a deadlock, on either engine: the
// `nth` statement on `db` that `at` picks fails, once, before it runs, as a
// DbError of kind Deadlock. What runTransaction does with it (the whole work
// run again, or the error handed on) is what a test then sees.
#include "platform/db/Database.h"
#include "platform/db/DbError.h"

#include <QString>
#include <functional>

class DeadlockOnce {
public:
    DeadlockOnce(db::Database& db, std::function<bool(const QString& sql)> at, int nth = 1) : db_(db)
    {
        db_.setStatementObserver([this, at = std::move(at), nth](const QString& sql, const QVariantList&) {
            if (fired_ || !at(sql) || ++seen_ < nth) return;
            fired_ = true;
            throw db::DbError(QStringLiteral("deadlock detected"), sql, db::DbError::Kind::Deadlock);
        });
    }
    ~DeadlockOnce() { db_.setStatementObserver({}); }
    DeadlockOnce(const DeadlockOnce&) = delete;
    DeadlockOnce& operator=(const DeadlockOnce&) = delete;
    bool fired() const { return fired_; }

private:
    db::Database& db_;
    int seen_ = 0;
    bool fired_ = false;
};
