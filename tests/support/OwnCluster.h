#pragma once

// A throw-away PostgreSQL cluster of a test's own, in a temporary folder, for
// what the pass's shared cluster cannot be: a server whose link is cut, a
// primary with a standby of it. Its socket is in its own folder, so its port
// names no other server's. The server refuses to run as root: as root (as CI
// runs) its programs run as the postgres user, otherwise as the test's own.
//
// Where this machine cannot make one (no server programs, no postgres user),
// a test skips saying why, and under CI fails saying the same
// (SKIP_WITHOUT_OWN_SERVER): a skip there would pass with the test never run.
#include "OwnNamespace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#define SKIP_WITHOUT_OWN_SERVER(why)                                                                                   \
    do {                                                                                                               \
        const QString why_ = (why);                                                                                    \
        if (runUnderCi()) QFAIL(qPrintable(QStringLiteral("no server of its own under CI (CI=true): ") + why_));      \
        QSKIP(qPrintable(why_));                                                                                       \
    } while (0)

namespace owncluster {

// Runs a program to its end: whether it ended well, and what it said.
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

// The newest installed version's server programs, "" when there are none.
inline QString serverPrograms()
{
    QString bin;
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    for (const QString& v : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (QFile::exists(versions.filePath(v + QStringLiteral("/bin/initdb")))) bin = versions.filePath(v + QStringLiteral("/bin"));
    return bin;
}

// "" when this machine can make a cluster of a test's own, else why not.
inline QString unavailable()
{
    if (serverPrograms().isEmpty()) return QStringLiteral("no PostgreSQL server programs in /usr/lib/postgresql");
    if (geteuid() == 0 && !getpwnam("postgres"))
        return QStringLiteral("no postgres user to run a server as (it refuses to run as root)");
    return {};
}

class Cluster {
public:
    // `port` names the socket in the cluster's own folder.
    explicit Cluster(int port = 5432) : port_(port) {}
    ~Cluster() { stop(); }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    // A new cluster by initdb; "" when made, else what went wrong.
    QString init()
    {
        if (const QString why = prepare(); !why.isEmpty()) return why;
        QString said;
        if (!runAsServer(QStringLiteral("initdb"),
                         {QStringLiteral("-D"), data(), QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"),
                          QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync"),
                          QStringLiteral("--no-instructions")},
                         &said))
            return QStringLiteral("initdb: ") + said;
        return {};
    }
    // A standby of `primary` (running): a copy of it taken by pg_basebackup,
    // set to follow it (-R). "" when made, else what went wrong.
    QString initStandbyOf(const Cluster& primary) { return baseBackupOf(primary, true); }
    // A base backup of `primary` (running), to be started as it is: a
    // primary of its own, of the same system and on the same timeline as
    // the one it was taken of, holding what that one held when it was
    // taken. "" when made, else what went wrong.
    QString initBackupOf(const Cluster& primary) { return baseBackupOf(primary, false); }
    // Starts the server on its socket, and on TCP at `listen` when given,
    // with `settings` ("-c name=value ...") beside its own; it is ready for
    // sessions when this returns. "" when it runs, else what went wrong.
    QString start(const QString& listen = {}, const QString& settings = {})
    {
        QString said;
        started_ = runAsServer(QStringLiteral("pg_ctl"),
                               {QStringLiteral("-D"), data(), QStringLiteral("-l"), dir_.filePath(QStringLiteral("server.log")),
                                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("180"), QStringLiteral("-o"),
                                QStringLiteral("-k %1 -p %2 -c listen_addresses='%3' -c fsync=off %4")
                                    .arg(dir_.path())
                                    .arg(port_)
                                    .arg(listen, settings),
                                QStringLiteral("start")},
                               &said);
        if (started_) return {};
        QFile log(dir_.filePath(QStringLiteral("server.log")));
        if (log.open(QIODevice::ReadOnly)) said += QString::fromLocal8Bit(log.readAll());
        return QStringLiteral("pg_ctl start: ") + said;
    }
    // Stops the server at once, as a crash would (-m immediate), its folder
    // kept for a later start(). "" when it stopped, else what went wrong.
    QString halt()
    {
        const QString failed = pgCtl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                                      QStringLiteral("stop")});
        if (failed.isEmpty()) started_ = false;
        return failed;
    }
    // A standby (running) becomes a primary of its own, on a timeline of its
    // own; it takes writes when this returns. "" when it does, else what
    // went wrong.
    QString promote()
    {
        return pgCtl({QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("180"), QStringLiteral("promote")});
    }
    // Stops the server at once, from any thread (no Qt there); its folder
    // goes too.
    void stop()
    {
        if (started_.exchange(false)) {
            const QByteArray stop = asServerCommand() + '\'' + QFile::encodeName(program(QStringLiteral("pg_ctl")))
                + "' -D '" + QFile::encodeName(data()) + "' -m immediate stop >/dev/null";
            if (std::system(stop.constData()) != 0) qWarning("the test's own server did not stop");
        }
        dir_.remove();
    }

    QString folder() const { return dir_.path(); }
    QString data() const { return dir_.filePath(QStringLiteral("data")); }
    int port() const { return port_; }
    // Through its socket, as its superuser or `user`.
    QString socketConninfo(const QString& user = QStringLiteral("postgres")) const
    {
        return QStringLiteral("host=%1 port=%2 user=%3 dbname=postgres").arg(dir_.path()).arg(port_).arg(user);
    }

private:
    static bool asRoot() { return geteuid() == 0; }
    static QString program(const QString& name) { return serverPrograms() + u'/' + name; }
    static QByteArray asServerCommand() { return asRoot() ? QByteArray("runuser -u postgres -- ") : QByteArray(); }

    // Its folder, given to the user the server runs as.
    QString prepare()
    {
        if (const QString why = unavailable(); !why.isEmpty()) return why;
        if (!dir_.isValid()) return QStringLiteral("no folder for the server");
        if (!asRoot()) return {};
        const passwd* pg = getpwnam("postgres");
        const QByteArray path = QFile::encodeName(dir_.path());
        if (::chmod(path.constData(), 0755) != 0 || ::chown(path.constData(), pg->pw_uid, pg->pw_gid) != 0)
            return QStringLiteral("the server's folder could not be given to postgres");
        return {};
    }
    QString baseBackupOf(const Cluster& primary, bool follows)
    {
        if (const QString why = prepare(); !why.isEmpty()) return why;
        QStringList args{QStringLiteral("-h"), primary.folder(), QStringLiteral("-p"), QString::number(primary.port_),
                         QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-D"), data(), QStringLiteral("-c"),
                         QStringLiteral("fast"), QStringLiteral("--no-sync"), QStringLiteral("--no-manifest")};
        if (follows) args << QStringLiteral("-R");
        QString said;
        if (!runAsServer(QStringLiteral("pg_basebackup"), args, &said)) return QStringLiteral("pg_basebackup: ") + said;
        return {};
    }
    // pg_ctl on this cluster's folder: "" when it did it, else what it said.
    QString pgCtl(const QStringList& args)
    {
        QString said;
        if (runAsServer(QStringLiteral("pg_ctl"), QStringList{QStringLiteral("-D"), data()} + args, &said)) return {};
        return QStringLiteral("pg_ctl %1: ").arg(args.last()) + said;
    }
    static bool runAsServer(const QString& name, const QStringList& args, QString* said)
    {
        if (!asRoot()) return run(program(name), args, said);
        return run(QStringLiteral("runuser"),
                   QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program(name)} + args, said);
    }

    int port_;
    QTemporaryDir dir_;
    std::atomic<bool> started_{false};
};

} // namespace owncluster
