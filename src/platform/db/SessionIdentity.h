#pragma once

#include <QString>

namespace db {

// Which of the server's sessions a connection had: its backend's process ID
// and the moment that backend started, both as the server itself reported
// them. A process ID alone names no session for long: the server's system
// gives it again to a later one (quickly on some systems), so a session is
// the same only where both match.
struct SessionIdentity {
    qint64 pid = 0;
    QString started; // backend_start as the server's text; empty when not known
    // The server's own identity (its system identifier, which a standby made
    // from it shares and any other server has not); empty when not known.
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

// The system identifier of the server a session reads, as text: the same on
// a standby made from that server (whether it is one, pg_is_in_recovery(),
// is read apart), another on any other server.
inline constexpr const char* kServerIdentityText =
    "(SELECT system_identifier FROM pg_control_system())::text";

} // namespace db
