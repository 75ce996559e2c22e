#pragma once

#include <QString>
#include <QStringView>

namespace db {

// Which of the server's sessions a connection had: its backend's process ID
// and the moment that backend started, both as the server itself reported
// them. A process ID alone names no session for long: the server's system
// gives it again to a later one (quickly on some systems), so a session is
// the same only where both match.
struct SessionIdentity {
    qint64 pid = 0;
    QString started; // backend_start as the server's text; empty when not known
    // The primary server the session's login reached, as kServerIdentityText
    // has it; empty when not known (not read, or read on a standby). Known
    // without the session itself where a pooler stands between.
    QString server = {};

    // Both parts are known: the session can be told from any other.
    bool known() const { return pid > 0 && !started.isEmpty(); }
    bool operator==(const SessionIdentity&) const = default;
};

// backend_start of pg_stat_activity as `started` holds it: to the
// microsecond and in UTC, whatever the reading session's time zone and date
// style, so that any session of the station reads the same text for it.
// NULL where the reading role may not see the session's details.
inline constexpr const char* kBackendStartText =
    "to_char(backend_start AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US')";

// The identity of the primary server a statement reads, as text:
// "<system identifier>/<timeline>". A standby made from the server shares
// its system identifier, and one promoted to primary after a fail-over goes
// on from there on a timeline of its own, where its identities (a
// sequence's) may be handed out again as the lost primary had given them;
// so a primary is the same only where both match. The timeline is the
// current WAL file's, which a promotion changes at once (the control file's
// lags until the next checkpoint). NULL on a standby, which is no primary
// (and where those functions refuse to run). Any login may read it.
inline constexpr const char* kServerIdentityText =
    "CASE WHEN pg_is_in_recovery() THEN NULL "
    "ELSE (SELECT system_identifier FROM pg_control_system())::text || '/' "
    "|| substr(pg_walfile_name(pg_current_wal_lsn()), 1, 8) END";

// The system identifier in a server's identity. An earlier version of the
// station noted it alone, with no timeline (serverNamesTimeline false).
inline QStringView serverSystem(const QString& server)
{
    const qsizetype slash = server.indexOf(u'/');
    return slash < 0 ? QStringView(server) : QStringView(server).left(slash);
}
inline bool serverNamesTimeline(const QString& server)
{
    return server.indexOf(u'/') > 0;
}

} // namespace db
