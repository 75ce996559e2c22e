#pragma once

// Runs `work` with a failure injected at its n-th write (INSERT, UPDATE,
// DELETE or COMMIT) for n = 1, 2, … until it succeeds; every failed run must
// leave the venue's traced tables (`venue.snapshot()`) as they were. Returns
// the number of writes failed on the way, -1 on a fault (a run that reported
// success despite the failure, left rows behind, or failed with none).
// `failedAt`, when given, gets each failed write's first three words
// ("INSERT INTO Bills", "COMMIT"), in order.
#include "platform/db/Database.h"
#include "platform/db/DbError.h"

#include <QStringList>
#include <QtGlobal>
#include <functional>

template <typename Venue>
int FailEachWrite(Venue& venue, const std::function<bool()>& work, QStringList* failedAt = nullptr, int limit = 60)
{
    const QString before = venue.snapshot();
    for (int n = 1; n < limit; ++n) {
        int writes = 0;
        bool injected = false;
        venue.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
            const QString s = sql.trimmed().toUpper();
            const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT";
            if (write && ++writes == n) {
                injected = true;
                if (failedAt) *failedAt << sql.trimmed().section(u' ', 0, 2);
                throw db::DbError(QStringLiteral("注入的故障"), sql);
            }
        });
        const bool ok = work();
        venue.db().setStatementObserver({});
        if (!injected) {
            if (!ok) qWarning("the work failed without an injected failure");
            return ok ? n - 1 : -1;
        }
        if (ok || venue.snapshot() != before) {
            qWarning("write %d: %s", n, ok ? "reported success" : "left rows behind");
            return -1;
        }
    }
    return -1;
}
