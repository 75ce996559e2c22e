#include "core/ServerTime.h"

#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"

#include <QtDebug>

namespace {

QString alignClock(qint64 thresholdSeconds, bool strictlyAbove)
{
    const QString server = QueryServerTime();
    const QDateTime s = wsclock::parseUtc(server);
    // Both sides to the whole second, as their texts are compared.
    const qint64 diff = qAbs(wsclock::parseUtc(wsclock::nowText()).secsTo(s));
    if (s.isValid() && (strictlyAbove ? diff > thresholdSeconds : diff >= thresholdSeconds))
        wsclock::setNow(wsclock::parse(server));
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
                if (wsclock::parseUtc(t).isValid()) return t;
            }
        }
    } catch (const db::DbError& e) {
        // Not to the error log: its rows take their time from here.
        qWarning().noquote() << "server time not read, the workstation's clock used:" << e.reason();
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
    return db::hasAdoConn() && MRSystemExists(db::AdoConn());
}

bool MRSystemExists(db::Database& conn)
{
    // Asked of the catalogue: a failing query would spoil a caller's open
    // transaction on the server.
    try {
        return conn.columnExists(QStringLiteral("mr_U_login"), QStringLiteral("UserName"));
    } catch (const std::exception& e) {
        qWarning().noquote() << "beauty system's tables not read, taken as absent:" << QString::fromUtf8(e.what());
        return false;
    }
}

bool FingerInfoExists()
{
    return !db::AdoConn().query(QStringLiteral("SELECT ID FROM FingerInfo LIMIT 1")).isEmpty();
}
