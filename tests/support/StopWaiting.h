#pragma once

// The look-up after an unanswered commit with a cashier who stops waiting at
// once, where the program shows its wait window: a server that stays away
// then ends the look-up as not known without its wait. Install it with
// setCommitWaitDisplay.
#include "commitoutcome/CommitOutcome.h"

struct StopWaiting : CommitWaitDisplay {
    void started(std::chrono::milliseconds, const QString&) override {}
    bool waiting(std::chrono::milliseconds, std::chrono::milliseconds) override { return false; }
    void finished() override {}
};
