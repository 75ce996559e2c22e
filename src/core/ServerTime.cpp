#include "core/ServerTime.h"

#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"

namespace {

QString alignClock(qint64 thresholdSeconds, bool strictlyAbove)
{
    const QString server = QueryServerTime();
    const QDateTime s = wsclock::parse(server);
    // Both sides to the whole second, as their texts are compared.
    const qint64 diff = qAbs(wsclock::parse(wsclock::nowText()).secsTo(s));
    if (s.isValid() && (strictlyAbove ? diff > thresholdSeconds : diff >= thresholdSeconds))
        wsclock::setNow(s);
    return server;
}

} // namespace

QString QueryServerTime()
{
    try {
        if (db::hasAdoConn()) {
            const db::RecordSet rs = db::AdoConn().query(QStringLiteral("SELECT GETDATE() AS Now"));
            if (!rs.isEmpty()) {
                const QString t = rs.first().text(QStringLiteral("Now")).left(19);
                if (wsclock::parse(t).isValid()) return t;
            }
        }
    } catch (const db::DbError&) {
    }
    return wsclock::nowText();
}

QString GetServerTime()
{
    return alignClock(10, false);
}

void SyncServerTime()
{
    alignClock(3, true);
}

bool MRSystemExists()
{
    // Asked of the catalogue: a failing query would spoil a caller's open
    // transaction on the server.
    try {
        return db::AdoConn().columnExists(QStringLiteral("mr_U_login"), QStringLiteral("UserName"));
    } catch (...) {
        return false;
    }
}

bool FingerInfoExists()
{
    return !db::AdoConn().query(QStringLiteral("SELECT ID FROM FingerInfo LIMIT 1")).isEmpty();
}
