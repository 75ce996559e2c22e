#pragma once

// A primary server of the test's own and a standby made from it, both
// real: the standby streams the primary's work and replays it, open for
// reading only (hot standby), and shares the primary's system identifier as
// any copy of it does. For what the station does when the server answering
// is a standby. A few seconds to make, mostly the primary's initdb.
//
//     StandbyServer servers;
//     if (const QString why = owncluster::unavailable(); !why.isEmpty()) SKIP_WITHOUT_OWN_SERVER(why);
//     const QString failed = servers.start();
//     QVERIFY2(failed.isEmpty(), qPrintable(failed));
#include "OwnCluster.h"
#include "platform/db/ConnectionInfo.h"
#include "platform/db/Database.h"

#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <chrono>

class StandbyServer {
public:
    // Both running, the standby open for sessions; "" when they are, else
    // what went wrong. Whatever was started stops with this object.
    QString start()
    {
        if (QString failed = primary_.init(); !failed.isEmpty()) return failed;
        if (QString failed = primary_.start(); !failed.isEmpty()) return failed;
        if (QString failed = standby_.initStandbyOf(primary_); !failed.isEmpty()) return failed;
        return standby_.start();
    }

    db::ConnectionInfo primary(const QString& user = QStringLiteral("postgres")) const
    {
        return db::ConnectionInfo::fromConninfo(primary_.socketConninfo(user));
    }
    db::ConnectionInfo standby(const QString& user = QStringLiteral("postgres")) const
    {
        return db::ConnectionInfo::fromConninfo(standby_.socketConninfo(user));
    }

    // Waits until the standby has replayed all the primary has written so
    // far (within a bound for a loaded machine, not a speed): false when
    // it has not.
    static bool caughtUp(db::Database& primary, db::Database& standby)
    {
        const QString written = primary.scalar(QStringLiteral("SELECT pg_current_wal_lsn()::text")).toString();
        return waitFor(standby, QStringLiteral("SELECT CASE WHEN pg_last_wal_replay_lsn() >= ?::pg_lsn THEN 1 ELSE 0 END"),
                       {written});
    }
    // The standby stops replaying (it keeps receiving), once it has
    // stopped; false when it has not. As a superuser of the standby.
    static bool pauseReplay(db::Database& standby)
    {
        standby.exec(QStringLiteral("SELECT pg_wal_replay_pause()"));
        return waitFor(standby,
                       QStringLiteral("SELECT CASE WHEN pg_get_wal_replay_pause_state() = 'paused' THEN 1 ELSE 0 END"));
    }
    static void resumeReplay(db::Database& standby) { standby.exec(QStringLiteral("SELECT pg_wal_replay_resume()")); }

    // The servers themselves, to stop (halt) and start again, or to promote
    // the standby after the primary is lost.
    owncluster::Cluster& primaryServer() { return primary_; }
    owncluster::Cluster& standbyServer() { return standby_; }

private:
    static bool waitFor(db::Database& db, const QString& sql, const QVariantList& params = {})
    {
        const QDeadlineTimer limit(std::chrono::seconds(120));
        while (db.scalar(sql, params).toInt() != 1) {
            if (limit.hasExpired()) return false;
            QThread::msleep(20);
        }
        return true;
    }

    // The standby stops first: members end in the reverse order.
    owncluster::Cluster primary_{5433};
    owncluster::Cluster standby_{5434};
};
