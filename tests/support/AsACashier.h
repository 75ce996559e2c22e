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
#include "ScriptedBoxes.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/LibpqConnection.h"

#include <QDeadlineTimer>
#include <QTest>
#include <chrono>
#include <type_traits>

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

// Whether the station's shared connection works again, as far as its own
// work has found: the try to log in again that a statement started has been
// through (never lost on SQLite).
inline bool stationsConnectionBack()
{
    return db::hasAdoConn() && !db::AdoConn().isLost();
}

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

// Work that runs by itself (a window's timer) while the connection may still
// be away: a tick told so does nothing, tells the cashier no more than the
// outage already did, and the next tick tries again. Ticks `tick` a moment
// apart until `done`, for at most `patience`; whether it came to `done`.
template <typename Tick, typename Done>
bool ticksUntil(Tick&& tick, Done&& done, std::chrono::milliseconds patience = kCashiersPatience)
{
    const QDeadlineTimer deadline(patience);
    for (;;) {
        tick();
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        QTest::qWait(100);
    }
}

// A window's command (a click, a key) given as a cashier gives it while the
// connection may still be away: the command tells so in its own box, which
// the cashier answers, and gives the command again a moment later. Past
// `patience` the command is given once more with its boxes as any others.
// Returns what the last `command` returned. Every other box goes to `boxes`
// as scripted.
template <typename Command>
auto commandAsACashier(ScriptedBoxes& boxes, Command&& command, std::chrono::milliseconds patience = kCashiersPatience)
    -> decltype(command())
{
    struct Answering {
        ScriptedBoxes& b;
        Answering(ScriptedBoxes& boxes, bool on) : b(boxes) { b.answerStillAway(on); }
        ~Answering() { b.answerStillAway(false); }
    };
    const QDeadlineTimer deadline(patience);
    for (;;) {
        const bool last = deadline.hasExpired();
        const int toldBefore = boxes.stillAwayAnswered();
        const auto given = [&] {
            const Answering answering(boxes, !last);
            return command();
        };
        if constexpr (std::is_void_v<decltype(command())>) {
            given();
            if (last || boxes.stillAwayAnswered() == toldBefore) return;
        } else {
            auto result = given();
            if (last || boxes.stillAwayAnswered() == toldBefore) return result;
        }
        QTest::qWait(100);
    }
}
