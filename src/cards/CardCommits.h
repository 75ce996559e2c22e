#pragma once

// The card operations' side of a commit whose outcome is not known
// (core/CommitOutcome.h): the cashier is told so and the commit is kept
// under the card or record it was about; before the same operation runs on
// it again, the kept commit is looked up, so that a second press neither
// writes the operation twice nor hides that the first one went in.
#include "core/CommitOutcome.h"
#include "core/KeptCommits.h"

#include <QJsonObject>

#include <QString>
#include <memory>

namespace db { class Database; }

namespace cards {

// CommitUnknownText(operation) in an exclamation box titled `caption`.
void SayCommitUnknown(const QString& operation, const QString& caption);

// Says `e` (exclamation, titled `caption`) and keeps it for `subject`.
void TellCommitUnknown(const CommitOutcomeUnknown& e, const QString& subject, const QString& caption);
// Says `e` (exclamation, titled `caption`) and keeps it for `request`, with
// what its slip needs once it is found in (KeptCommits).
void TellCommitUnknown(db::Database& db, const CommitOutcomeUnknown& e, const CommitParticulars& request,
                       const QString& caption, const QJsonObject& slip = {});

template <typename Result>
struct KeptCommit {
    enum State {
        Run,     // nothing kept, or the kept commit did not go in: the operation may run
        Done,    // the kept commit went in: show it as done from `noted`, run nothing
        Unknown, // still not known: told again; run nothing
    };
    State state = Run;
    std::shared_ptr<const Result> noted; // with Done: the result noted before that commit
};

// Before `operation` runs on `subject` again. Throws nothing: a look-up
// that fails is still not known.
template <typename Result>
KeptCommit<Result> CheckKeptCommit(db::Database& db, const QString& operation, const QString& subject,
                                   const QString& caption)
{
    KeptCommit<Result> k;
    if (!OpenCommits::isOpen(operation, subject)) return k;
    const auto c = OpenCommits::check<Result>(db, operation, subject);
    switch (c.outcome) {
    case CommitLookUp::NotIn: break;
    case CommitLookUp::In:
        k.state = KeptCommit<Result>::Done;
        k.noted = c.noted;
        break;
    case CommitLookUp::Unknown:
        k.state = KeptCommit<Result>::Unknown;
        SayCommitUnknown(operation, caption);
        break;
    }
    return k;
}

} // namespace cards
