#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>

class QEvent;
class QObject;

// How a failed operation reaches the cashier. A box says what did not happen
// (its own first half, "充值不成功，") and why in the station's words for the
// kind of failure: a lost connection to the server, a database busy with
// another till's work, a statement the database refused. The engine's own
// text never reaches a box; it goes to the error log.

enum class FailureKind {
    LostConnection, // the server ended the connection or cannot be reached
    CommitUnknown,  // the connection was lost at the COMMIT: the work may be
                    // done or not (a lost connection too)
    LoginRefused,   // the server refused the station's login (password, rights);
                    // also a lost connection (DbError::lostConnection())
    Busy,           // deadlock, serialization failure, SQLite busy or locked
    Refused,        // any other failure the engine reports
    Station,        // a failure the station found itself, in its own words
};

FailureKind KindOfFailure(const std::exception& e);

// Who tries the failed work again, for the advice the words end with: the
// cashier (ByCashier: "请再试一次"), the station by itself (BySelf: a timer's
// work, its box already says "系统会继续自动再试"), or nobody, the program
// ending (None). Only the first is told to try again.
enum class Retry { ByCashier, BySelf, None };

// The station's words for the failure, what the cashier reads after "原因：".
// `logged`: its detail is in the error log, which they then say.
QString FailureWords(const std::exception& e, Retry retry = Retry::ByCashier, bool logged = false);
// FailureWords, and the failure's detail written to the error log when its
// text is the engine's; the words say it was logged only when it was.
QString CashierReason(const std::exception& e, Retry retry = Retry::ByCashier);
// The box for a failed operation: withReason(what, CashierReason(e)).
void ReportFailure(const QString& what, const std::exception& e, const QString& caption = {});

// An outage: the station cannot work with its database at all, whatever the
// cause (the server ended the connection, cannot be reached, or does not
// accept the station's login). The station tells it once for each kind (a
// lost connection, a refused login), in whichever box comes first
// (CashierReason notes it), until a connection logs in again.
bool IsOutage(const std::exception& e);

// The failure as a notice (box::Notify), for work that runs by itself: it
// does not take the keys the cashier is typing meanwhile. An outage already
// told as that kind is not told again: timers, polls and requests of every
// window say it once between them. Returns whether it was told. `retry`:
// Retry::BySelf for work the station repeats by itself.
bool NotifyFailure(const QString& what, const std::exception& e, const QString& caption = {},
                   Retry retry = Retry::ByCashier);
// A step the station takes on its own around the cashier's command (the
// card reader's request made again after a window, the checkout's state
// recorded, the working bill read again): an outage is told as
// NotifyFailure tells it, once; any other failure in a box of `style`.
void ReportStepFailure(const QString& what, const std::exception& e, const QString& caption, int style);

// The failures of one timer's work: the first of a run of failed ticks is
// told to the cashier (a notice, NotifyFailure) and logged; the others are
// not, so a database that is away does not raise a box at every tick, but
// for an outage of a kind the run has not met yet (a lost connection that
// turns into a refused login), which goes to NotifyFailure too. A tick that
// succeeds ends the run.
class FailingTicks {
public:
    // `what` is the first half of the box: what the timer did not do.
    explicit FailingTicks(QString what) : what_(std::move(what)) {}
    // Runs one tick; never throws. False when it failed.
    bool run(const std::function<void()>& tick, const QString& caption = {}) noexcept;
    bool failing() const { return failing_; }

private:
    QString what_;
    bool failing_ = false;
    // The kinds of outage the run has met (see OutageKinds in Failures.cpp).
    int outagesMet_ = 0;
};

// The one place where a failure that escaped a window's handler, timer or
// dialog ends: the application's event delivery. The cashier is told (a
// timer's failure once, until that timer's next tick succeeds, as
// FailingTicks tells it, and an outage as NotifyFailure tells it), the
// detail is logged, and the program and its windows go on.
class GuardedDelivery {
public:
    bool deliver(QObject* receiver, QEvent* event, const std::function<bool()>& handler) noexcept;

private:
    struct Failing {
        QPointer<QObject> receiver;
        int outagesMet = 0;
    };
    QHash<QPair<QObject*, int>, Failing> failingTimers_;
};

// What the cashier is told of a failure that escaped everything else. An
// amount typed beyond range (AmountOutOfRange) is told as a refusal.
void ReportEscapedFailure(const std::exception* e) noexcept;

// Runs a window's handler where the toolkit calls it (a signal's slot, an
// event filter) and tells a failure it did not catch itself as the event
// delivery would, at once: an exception must not unwind through the
// toolkit's own code, which is not written for it and would leave the event
// it was delivering, and its own state, half done. Returns false when the
// handler failed.
template <typename Handler>
bool RunHandler(Handler&& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        ReportEscapedFailure(&e);
    } catch (...) {
        ReportEscapedFailure(nullptr);
    }
    return false;
}

// The member slot `slot` of `object`, run through RunHandler: what connect()
// takes in place of the member function itself.
template <typename Object, typename... Args>
auto Handled(Object* object, void (Object::*slot)(Args...))
{
    return [object, slot](Args... args) { RunHandler([&] { (object->*slot)(args...); }); };
}
