/*
 * Builds the exception for an unanswered commit, its message ready both as std::string and as
 * QString, and reads the clock.
 */
#include "commitoutcome/CommitOutcome.h"

#include "platform/clock/WorkstationClock.h"

CommitOutcomeUnknown::CommitOutcomeUnknown(const QString& operation, std::optional<UnansweredCommit> commit)
    : std::runtime_error(CommitUnknownText(operation).toStdString()), operation_(operation),
      text_(CommitUnknownText(operation)), commit_(std::move(commit))
{
}

QString CommitMadeAt()
{
    return wsclock::nowText();
}
