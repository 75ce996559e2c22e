#include "cards/CardCommits.h"

#include "platform/dialogs/MessageBoxes.h"

namespace cards {

void SayCommitUnknown(const QString& operation, const QString& caption)
{
    box::MsgBox(CommitUnknownText(operation), box::vbExclamation | box::vbOKOnly, caption);
}

void TellCommitUnknown(const CommitOutcomeUnknown& e, const QString& subject, const QString& caption)
{
    box::MsgBox(e.text(), box::vbExclamation | box::vbOKOnly, caption);
    OpenCommits::keep(subject, e);
}

void TellCommitUnknown(db::Database& db, const CommitOutcomeUnknown& e, const CommitParticulars& request,
                       const QString& caption, const QJsonObject& slip)
{
    box::MsgBox(e.text(), box::vbExclamation | box::vbOKOnly, caption);
    KeptCommits::keep(db, request, e, caption, slip);
}

} // namespace cards
