#pragma once

// A link between a till and a server of the test's own that can be cut as a
// dead switch cuts it, for tests of what the station does over a dead link.
// The process moves, before it has a second thread, into a network
// namespace of its own (root only) with two addresses on its loopback
// device: a till's (10.77.0.1) and the server's (10.77.0.2), where a
// throw-away PostgreSQL server listens on TCP. The pass's cluster listens
// on a Unix socket only, where nothing can be cut, and it is the server's
// side of a session whose keepalives end a dead till's.
#include "OwnCluster.h"
#include "platform/db/ConnectionInfo.h"

#include <QFile>
#include <QString>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace deadlink {

// The namespace's two ends of the link, both on its loopback device. The
// local table's rule goes after ours, so a blackhole rule can take a local
// address. The cut drops only what the server sends, as a dead switch port
// in front of it does: the till's packets still arrive, nothing comes back
// (no answer, no acknowledgement, no SYN-ACK to a new connection, which
// therefore waits for its connect timeout rather than being refused).
// A connection to the server's address leaves from the till's (the local
// route's source), so that the cut takes the server's side only.
inline const char* const kSetUp = "ip link set lo up"
                                  " && ip addr add 10.77.0.1/32 dev lo && ip addr add 10.77.0.2/32 dev lo"
                                  " && ip rule del pref 0 lookup local && ip rule add pref 100 lookup local"
                                  " && ip route replace local 10.77.0.2 dev lo table local proto kernel scope host"
                                  " src 10.77.0.1";
inline const char* const kCut = "ip rule add pref 10 from 10.77.0.2 blackhole";
inline const char* const kMend = "ip rule del pref 10";

// Moves the process, before it has a second thread, into a network
// namespace of its own; "" when it is there, else why not.
inline QString enterPrivateNetwork()
{
    if (geteuid() != 0) return QStringLiteral("cutting a link takes root (a private network namespace)");
    if (unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("no private network namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (std::system(kSetUp) != 0) return QStringLiteral("the private network could not be set up with ip (iproute2)");
    return {};
}

inline QString& unavailable()
{
    static QString why;
    return why;
}

// A throw-away PostgreSQL server listening on the namespace's server address.
class LinkServer {
public:
    // "" when it runs, else what went wrong.
    QString start()
    {
        if (const QString failed = cluster_.init(); !failed.isEmpty()) return failed;
        QFile hba(cluster_.data() + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::Append) || hba.write("host all all 10.77.0.0/24 trust\n") < 0)
            return QStringLiteral("pg_hba.conf could not be written");
        hba.close();
        return cluster_.start(QStringLiteral("10.77.0.2"), QStringLiteral("-c synchronous_commit=off"));
    }
    // From any thread; the folder goes too.
    void stop() { cluster_.stop(); }
    // Over the link, as a till on another computer reaches it.
    static db::ConnectionInfo overLink()
    {
        return db::ConnectionInfo::fromConninfo(QStringLiteral("host=10.77.0.2 port=5432 user=postgres dbname=postgres"));
    }
    // Through its socket: another till, whose link stays up.
    QString socketConninfo() const { return cluster_.socketConninfo(); }

private:
    owncluster::Cluster cluster_{5432};
};

// Ends the test with `what` when it is not let go within `limit`: a
// statement that waits in libpq over a dead link cannot be ended from here,
// and without the limits it waits a quarter of an hour. `beforeEnd` runs
// first (the server goes, not left behind the ended test).
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, const char* what, std::function<void()> beforeEnd)
        : thread_([this, limit, what, beforeEnd = std::move(beforeEnd)] {
              std::unique_lock lock(mutex_);
              if (released_.wait_for(lock, limit, [this] { return done_; })) return;
              beforeEnd();
              qFatal("%s", what);
          })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace deadlink
