#pragma once

// A link between a till and a server of the test's own that can be cut as a
// dead switch cuts it, for tests of what the station does over a dead link.
// The process moves, before it has a second thread, into a network
// namespace of its own (root only) with two addresses on its loopback
// device: a till's (10.77.0.1) and the server's (10.77.0.2), where a
// throw-away PostgreSQL server listens on TCP. The pass's cluster listens
// on a Unix socket only, where nothing can be cut, and it is the server's
// side of a session whose keepalives end a dead till's.
#include "platform/db/ConnectionInfo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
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

inline bool run(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A bound for a loaded machine, not a speed.
    const bool done = p.waitForFinished(180000);
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A throw-away PostgreSQL server listening on the namespace's server address.
class LinkServer {
public:
    // "" when it runs, else what went wrong.
    QString start()
    {
        QString bin;
        const QDir versions(QStringLiteral("/usr/lib/postgresql"));
        for (const QString& v : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (QFile::exists(versions.filePath(v + QStringLiteral("/bin/initdb")))) bin = versions.filePath(v + QStringLiteral("/bin"));
        if (bin.isEmpty()) return QStringLiteral("no PostgreSQL server programs in /usr/lib/postgresql");
        const passwd* pg = getpwnam("postgres");
        if (!pg || !dir_.isValid()) return QStringLiteral("no postgres user, or no folder for the server");
        if (::chmod(QFile::encodeName(dir_.path()).constData(), 0755) != 0
            || ::chown(QFile::encodeName(dir_.path()).constData(), pg->pw_uid, pg->pw_gid) != 0)
            return QStringLiteral("the server's folder could not be given to postgres");
        pgCtl_ = bin + QStringLiteral("/pg_ctl");
        const QString data = dir_.filePath(QStringLiteral("data"));
        QString said;
        if (!run(QStringLiteral("runuser"), {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                                             bin + QStringLiteral("/initdb"), QStringLiteral("-D"), data, QStringLiteral("-U"),
                                             QStringLiteral("postgres"), QStringLiteral("-A"), QStringLiteral("trust"),
                                             QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                 &said))
            return QStringLiteral("initdb: ") + said;
        QFile hba(data + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::Append) || hba.write("host all all 10.77.0.0/24 trust\n") < 0)
            return QStringLiteral("pg_hba.conf could not be written");
        hba.close();
        started_ = run(QStringLiteral("runuser"),
                       {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), pgCtl_, QStringLiteral("-D"), data,
                        QStringLiteral("-l"), dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                        QStringLiteral("-t"), QStringLiteral("180"), QStringLiteral("-o"),
                        QStringLiteral("-k %1 -c listen_addresses=10.77.0.2 -c fsync=off -c synchronous_commit=off")
                            .arg(dir_.path()),
                        QStringLiteral("start")},
                       &said);
        return started_ ? QString() : QStringLiteral("pg_ctl start: ") + said;
    }
    ~LinkServer() { stop(); }
    // From any thread; the folder goes too.
    void stop()
    {
        if (!started_.exchange(false)) return;
        const QByteArray stop = "runuser -u postgres -- '" + QFile::encodeName(pgCtl_) + "' -D '"
            + QFile::encodeName(dir_.filePath(QStringLiteral("data"))) + "' -m immediate stop >/dev/null";
        if (std::system(stop.constData()) != 0) qWarning("the test's server did not stop");
        dir_.remove();
    }
    // Over the link, as a till on another computer reaches it.
    static db::ConnectionInfo overLink()
    {
        return db::ConnectionInfo::fromConninfo(QStringLiteral("host=10.77.0.2 port=5432 user=postgres dbname=postgres"));
    }
    // Through its socket: another till, whose link stays up.
    QString socketConninfo() const { return QStringLiteral("host=%1 port=5432 user=postgres dbname=postgres").arg(dir_.path()); }

private:
    QTemporaryDir dir_;
    QString pgCtl_;
    std::atomic<bool> started_{false};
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
