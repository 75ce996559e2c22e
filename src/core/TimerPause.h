#pragma once

#include <QPointer>
#include <QTimer>

// State a handler or a timer's tick changes for the length of its work goes
// back on every way out of it, a failure of the database, the gateway or the
// printer included: a poll stopped for good, or a window left with its
// commands disabled, is a station the cashier has to restart. A plain flag or
// a widget's state goes back through Qt's own QScopedValueRollback or
// qScopeGuard; a timer through this.

// Stops `timer` while the scope lives and starts it again on leaving if it
// was running. The timer may go with its owner meanwhile (a window closed in
// a box's event loop): then nothing is started.
class [[nodiscard]] TimerPause {
public:
    explicit TimerPause(QTimer& timer) : timer_(&timer), wasActive_(timer.isActive()) { timer.stop(); }
    ~TimerPause()
    {
        if (wasActive_ && timer_) timer_->start();
    }
    TimerPause(const TimerPause&) = delete;
    TimerPause& operator=(const TimerPause&) = delete;

private:
    QPointer<QTimer> timer_;
    bool wasActive_;
};
