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

    // Both parts are known: the session can be told from any other.
    bool known() const { return pid > 0 && !started.isEmpty(); }
    bool operator==(const SessionIdentity&) const = default;
};

} // namespace db
