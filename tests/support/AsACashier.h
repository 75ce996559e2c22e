#pragma once

// Steps taken as a cashier takes them while the database server may still be
// away. On the windows' thread the station waits for a try to log in again a
// moment only (LinkLimits::windowHoldMs): a statement meanwhile is told at
// once that the connection is still away, while the try goes on beside the
// window and a later statement takes its outcome. The cashier, told so,
// waits a moment and does it again.
//
// A test about an outage holds StationsHold for as long as its steps run,
// so that they meet what the cashier meets; TestDb otherwise gives every
// test process a long wait (see TestDb.h).
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/LibpqConnection.h"

#include <QDeadlineTimer>
#include <QTest>
#include <chrono>

// The station's own wait on the windows' thread for a try to log in again,
// for the life of the object; the wait before is put back after.
class StationsHold {
public:
    StationsHold() : before_(db::setWindowsThreadHold(std::chrono::milliseconds(db::LinkLimits::windowHoldMs))) {}
    ~StationsHold() { db::setWindowsThreadHold(before_); }
    StationsHold(const StationsHold&) = delete;
    StationsHold& operator=(const StationsHold&) = delete;

private:
    std::chrono::milliseconds before_;
};

// Whether `e` says only that the connection is still away: what the step
// did was undone with the session, or never reached the server, so it may
// be done again. A commit whose answer was lost may be in: never.
inline bool stillAway(const db::DbError& e)
{
    return e.lostConnection() && !e.commitOutcomeUnknown();
}

// Long enough for a loaded machine's login after the longest pause between
// tries (15 s), short of a test that hangs.
inline constexpr std::chrono::seconds kCashiersPatience{60};

// Runs `step` and returns what it returns. While it fails with the
// connection still away, waits a moment with the events running (the
// windows' timers, the outcome of the try beside them) and runs it again;
// past `patience` the last failure goes to the caller, as any other failure
// does at once. `step` must start from nothing it changed itself, as a
// cashier's command does.
template <typename Step>
auto asACashier(Step&& step, std::chrono::milliseconds patience = kCashiersPatience) -> decltype(step())
{
    const QDeadlineTimer deadline(patience);
    for (;;) {
        try {
            return step();
        } catch (const db::DbError& e) {
            if (!stillAway(e) || deadline.hasExpired()) throw;
        }
        QTest::qWait(100);
    }
}
