#pragma once

// The db layer's own: libpq stays behind these sources, out of the headers
// the rest of the program includes.
#include "platform/db/ConnectionInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <libpq-fe.h>
#include <utility>
#include <vector>

namespace db {

// How the station's sessions live through a link that dies without a word
// (a pulled cable, a dead switch: packets dropped, no reset). Without these
// a statement on its way waits in libpq for as long as the kernel keeps
// retrying (a quarter of an hour), and the server keeps a dead till's
// transaction, and its locks, for its own keepalive's two hours. Each is set
// on the station's side of the link and, after the login, on the server's
// (ApplyServerSettings) as far as it takes them, so a venue's server needs no
// change. The values suit a LAN,
// where an answer takes milliseconds; a busy server does not trip them: it
// acknowledges data and keepalives from its kernel whatever its load.
struct LinkLimits {
    // Seconds a login may take (libpq's connect_timeout).
    static constexpr int connectSeconds = 10;
    // Data sent and not acknowledged for this long ends the connection
    // (TCP_USER_TIMEOUT, milliseconds). It counts only while something is
    // unacknowledged, so a long statement on a healthy link never meets it.
    static constexpr int userTimeoutMs = 10000;
    // A link idle this long (a statement waiting for its answer, or a
    // session between statements) is probed, and probed again at each
    // interval; with the user timeout set, probes unanswered past it end the
    // connection, so a dead link under a statement is found within about
    // 11 s. Probes count only while nothing else is in flight, and the
    // peer's kernel answers them.
    static constexpr int keepaliveIdleSeconds = 5;
    static constexpr int keepaliveIntervalSeconds = 2;
    // Where the user timeout is unknown: idle + count × interval.
    static constexpr int keepaliveCount = 3;
    // While a statement runs, the server looks this often whether its
    // client is still there (a link found dead by the probes): a dead till's
    // statement, and the locks it holds, end with it instead of running on.
    static constexpr int clientCheckSeconds = 5;
    // The server ends a session that holds a transaction open and sends
    // nothing for this long (a till stopped, or one whose link died where
    // the probes cannot tell), so another till never waits a minute for its
    // locks. Counted only while the client is silent inside a transaction:
    // no transaction of the station waits on the cashier, and the outside
    // parties it may talk to inside one answer well within it.
    static constexpr int idleInTransactionSeconds = 45;
    // The longest wait for an answer to anything the station sends, on a
    // link that still stands but answers nothing (a forwarder or tunnel
    // that stopped relaying while its kernel still acknowledges): the
    // connection is then ended as lost. Well beyond any healthy statement
    // of the station: its longest wait is for a row another till holds
    // inside its transaction, which the server ends within
    // idleInTransactionSeconds when that till goes silent.
    static constexpr int answerSeconds = 60;
    // How long the windows' thread waits for a try to open a lost
    // connection again before it goes on (the try goes on off that thread
    // and a later statement takes its outcome): a login on a healthy LAN
    // takes a few milliseconds, and the window must answer within a
    // quarter second.
    static constexpr int windowHoldMs = 150;
};

// The libpq parameters of every connection of the station, apart from the
// fields of ConnectionInfo: the till's side of the limits above. Nothing
// rides in the startup packet's options: some servers refuse a session
// whose options they do not take (a server on Windows refuses a non-zero
// client_connection_check_interval, an older one does not know it, a
// connection pooler refuses options altogether), and a refused login would
// keep the till out for good.
std::vector<std::pair<QByteArray, QByteArray>> SessionParameters();
// The server's side, set after the login, each setting on its own as far as
// the server takes it (ApplyServerSettings): the same limits on its socket
// of the session (a Unix socket ignores them), its end of a transaction
// left silent, its watch for a client gone while a statement runs, and its
// notices ("… already exists, skipping") kept out of the program's output.
std::vector<std::pair<QByteArray, QByteArray>> ServerSettings();

class Database;
// Sets ServerSettings() on `db`'s new session, each alone: a refused one
// takes none of the others with it. A refused setting is noted
// once for the process (TakeRefusedServerSettings) and said in the program's
// output; the session goes on without it. A lost connection goes to the
// caller.
void ApplyServerSettings(Database& db);
// (TakeRefusedServerSettings, Database.h, hands them on.)
// The same as the Qt PostgreSQL driver takes them (setConnectOptions).
QString DriverConnectOptions();

// A libpq connection to the fields of `info`, started and not waited for
// (PQconnectStartParams), with SessionParameters(): the caller polls it or
// drops it with PQfinish. Null when libpq could not even start one.
PGconn* StartLibpqConnection(const ConnectionInfo& info);

} // namespace db
