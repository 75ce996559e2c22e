#pragma once

#include "commitoutcome/CommitOutcome.h"

#include <QPointer>
#include <QProgressDialog>

#include <memory>

class QObject;

// The running program's display of the wait after an unanswered commit: a
// window with a bar running to the wait's limit and a button to stop
// waiting. Installed while it lives. While it is shown it alone takes
// input, and no other window's timer runs: the money operation that started
// the wait is still under way, and nothing else may meanwhile work with
// the database or with what the operation is about.
class CommitWaitWindow : public CommitWaitDisplay {
public:
    CommitWaitWindow();
    ~CommitWaitWindow() override;
    CommitWaitWindow(const CommitWaitWindow&) = delete;
    CommitWaitWindow& operator=(const CommitWaitWindow&) = delete;

    void started(std::chrono::milliseconds limit, const QString& earlier) override;
    bool waiting(std::chrono::milliseconds elapsed, std::chrono::milliseconds next) override;
    void finished() override;

private:
    void close();

    class TimersHeld;
    CommitWaitDisplay* previous_;
    // A window of the one the cashier works in (ui::ownerWindow), which may
    // end first and take it along.
    QPointer<QProgressDialog> dialog_;
    std::unique_ptr<TimersHeld> held_;
};
