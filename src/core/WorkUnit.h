#pragma once

#include "platform/db/Database.h"

#include <QAtomicInteger>

namespace core {

// One all-or-nothing piece of work on a connection. Outside a transaction it
// is a transaction of its own; inside the caller's transaction it is a
// savepoint, so a failure undoes only this piece and leaves the caller's
// transaction usable (PostgreSQL refuses every statement of a transaction
// after one failed unless the failure was inside a savepoint). Locks taken
// inside a savepoint last until the caller's transaction ends.
class WorkUnit {
public:
    explicit WorkUnit(db::Database& conn) : conn_(conn)
    {
        if (conn_.inTransaction()) {
            static QAtomicInteger<int> counter;
            savepoint_ = QStringLiteral("core_wu_%1").arg(counter.fetchAndAddRelaxed(1));
            conn_.exec(QStringLiteral("SAVEPOINT ") + savepoint_);
        } else {
            conn_.begin();
        }
    }
    ~WorkUnit() { if (!done_) rollback(); }
    WorkUnit(const WorkUnit&) = delete;
    WorkUnit& operator=(const WorkUnit&) = delete;

    void commit()
    {
        if (savepoint_.isEmpty()) conn_.commit();
        else conn_.exec(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
        done_ = true;
    }
    void rollback() noexcept
    {
        if (savepoint_.isEmpty()) {
            conn_.rollback();
        } else {
            conn_.tryExec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint_);
            conn_.tryExec(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
        }
        done_ = true;
    }

private:
    db::Database& conn_;
    QString savepoint_;
    bool done_ = false;
};

} // namespace core
