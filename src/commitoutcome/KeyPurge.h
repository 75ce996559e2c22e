#pragma once

#include "platform/db/ConnectionInfo.h"
#include "platform/db/Database.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Removes the commit keys past their horizon (commitkeys::kKeepDays) on a
// thread of its own, over a connection of its own: the windows' thread never
// waits for it, whatever the server does (a table another program holds
// locked, a link gone silent). A run starts once a cashier is in and again
// every `every` while the station runs; a run that fails (the server away)
// says so in the program's output and waits for the next. Several tills
// purging at once only wait for each other's few rows.
//
// One for the station, owned by main(): its end stops a run at once, the
// statement under way included, or the opening of its connection (ended
// through an EndSwitch, whatever the server does: silent, even to the new
// connection, or the table held by another session), and joins the thread.
// What it stopped itself is not said as a failure.
class KeyPurge {
public:
    explicit KeyPurge(std::chrono::milliseconds every = std::chrono::hours(24));
    ~KeyPurge();
    KeyPurge(const KeyPurge&) = delete;
    KeyPurge& operator=(const KeyPurge&) = delete;

    // A cashier is in on the venue `info` names: a run starts now, beside
    // the windows, and the later ones go to that venue. Nothing while no
    // KeyPurge lives.
    static void cashierIn(const db::ConnectionInfo& info);

    // Runs started and ended so far, and the keys the last removed (-1 when
    // it failed): for a test to wait on.
    int runsEnded() const { return ended_.load(); }
    int lastRemoved() const { return lastRemoved_.load(); }

private:
    void loop();
    void runOnce(const db::ConnectionInfo& info);

    const std::chrono::milliseconds every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<db::ConnectionInfo> venue_;
    bool due_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> ended_{0};
    std::atomic<int> lastRemoved_{0};
    // Ends the run's connection at the purge's end.
    db::EndSwitch end_;
    std::thread thread_;
};
