#pragma once

#include "core/CommitOutcome.h"

#include <memory>

class QProgressDialog;

// The running program's display of the wait after an unanswered commit: a
// window with a bar running to the wait's limit and a button to stop
// waiting. Installed while it lives.
class CommitWaitWindow : public CommitWaitDisplay {
public:
    CommitWaitWindow();
    ~CommitWaitWindow() override;
    CommitWaitWindow(const CommitWaitWindow&) = delete;
    CommitWaitWindow& operator=(const CommitWaitWindow&) = delete;

    void started(std::chrono::milliseconds limit) override;
    bool waiting(std::chrono::milliseconds elapsed) override;
    void finished() override;

private:
    CommitWaitDisplay* previous_;
    std::unique_ptr<QProgressDialog> dialog_;
};
