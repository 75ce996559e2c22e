#pragma once

// Another workstation starting in the middle of this one's transaction, to
// show which of two meeting transactions waits for which. When `mine` is
// about to run the statement `at` picks, `theirs` starts on a thread of its
// own with a connection of its own, and `mine` goes on only once the other
// has finished or waits for a lock (PostgreSQL: seen in pg_locks through
// `watcher`, a third connection; SQLite: at once, the other waits for the
// database's write lock). No timing is involved: the other is either done or
// stuck on a lock before this one moves.
#include "platform/db/ConnectionInfo.h"
#include "platform/db/Database.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

// The deadlocks PostgreSQL has counted in the database of `db`, what this
// connection has not reported yet included. A test reads it before and after
// two workstations meet: a deadlock the retry hid from the cashier still
// counts here. 0 on SQLite, which has none.
inline qint64 countedDeadlocks(db::Database& db)
{
    if (db.engine() != db::Engine::Postgres) return 0;
    db.scalar(QStringLiteral("SELECT pg_stat_force_next_flush()"));
    return db.scalar(QStringLiteral("SELECT deadlocks FROM pg_stat_database WHERE datname = current_database()"))
        .toLongLong();
}

class CrossedStation {
public:
    CrossedStation(db::Database& mine, db::Database& watcher, const db::ConnectionInfo& info,
                   std::function<bool(const QString& sql)> at, std::function<void(db::Database&)> theirs)
        : mine_(mine)
    {
        mine_.setStatementObserver([this, &watcher, info, at, theirs](const QString& sql, const QVariantList&) {
            if (started_ || !at(sql)) return;
            started_ = true;
            thread_ = std::thread([this, info, theirs] {
                try {
                    auto conn = db::Database::open(info);
                    pid_ = conn->scalar(QStringLiteral("SELECT %1").arg(conn->engine() == db::Engine::Postgres
                                                                          ? QStringLiteral("pg_backend_pid()")
                                                                          : QStringLiteral("0")))
                               .toLongLong();
                    theirs(*conn);
                    retries_ = conn->transactionRetries();
                    // A deadlock it met counted before it closes: the
                    // counts go out when its backend is next idle, which
                    // the second statement waits for.
                    if (conn->engine() == db::Engine::Postgres) {
                        conn->scalar(QStringLiteral("SELECT pg_stat_force_next_flush()"));
                        conn->scalar(QStringLiteral("SELECT 1"));
                    }
                } catch (const std::exception& e) {
                    error_ = QString::fromUtf8(e.what());
                }
                done_ = true;
            });
            if (watcher.engine() != db::Engine::Postgres) return;
            // Until the other is done or waits for a lock this one holds.
            for (;;) {
                if (done_) return;
                if (pid_ > 0 && watcher.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE pid = ? AND NOT granted "
                                                               "AND locktype IN ('transactionid', 'tuple')"),
                                               {pid_.load()})
                                        .toInt() > 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~CrossedStation()
    {
        mine_.setStatementObserver({});
        if (thread_.joinable()) thread_.join();
    }
    // Waits for the other to finish.
    void join()
    {
        mine_.setStatementObserver({});
        if (thread_.joinable()) thread_.join();
    }
    bool started() const { return started_; }
    // What the other threw ("" when nothing), and how many times its
    // transactions were run again.
    QString error() const { return error_; }
    int retries() const { return retries_; }

private:
    db::Database& mine_;
    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> done_{false};
    std::atomic<qint64> pid_{0};
    std::atomic<int> retries_{0};
    QString error_;
};

// A third workstation holding some rows a moment (PostgreSQL): it locks the
// rows of `table` whose `keyColumn` is one of `keys` before the constructor
// returns, and commits once the server process `waiter` waits for a lock.
// Whoever queued behind it then goes on in the order they queued, which
// lines up two transactions inside single statements, where no statement
// observer can stop them.
class HeldRows {
public:
    HeldRows(const db::ConnectionInfo& info, const QString& table, const QString& keyColumn, const QVariantList& keys,
             qint64 waiter)
    {
        thread_ = std::thread([this, info, table, keyColumn, keys, waiter] {
            try {
                auto conn = db::Database::open(info);
                db::Transaction tx(*conn);
                db::lockRows(*conn, table, keyColumn, keys);
                held_ = true;
                // Bounded, so that a waiter that never comes fails the test
                // rather than hangs it.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (conn->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE pid = ? AND NOT granted"), {waiter})
                               .toInt() == 0) {
                    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("nobody waited for the held rows");
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                tx.commit();
            } catch (const std::exception& e) {
                error_ = QString::fromUtf8(e.what());
            }
            held_ = true;
        });
        while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldRows() { join(); }
    HeldRows(const HeldRows&) = delete;
    HeldRows& operator=(const HeldRows&) = delete;
    void join()
    {
        if (thread_.joinable()) thread_.join();
    }
    // What went wrong ("" when nothing); read after join().
    QString error() const { return error_; }

private:
    std::thread thread_;
    std::atomic<bool> held_{false};
    QString error_;
};
