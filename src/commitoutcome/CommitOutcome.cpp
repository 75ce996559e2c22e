#include "commitoutcome/CommitOutcome.h"

#include "platform/clock/WorkstationClock.h"

QString CommitUnknownText(const QString& operation)
{
    return QStringLiteral("与数据库服务器的连接在提交时断开，暂时无法确认本次%1是否已经完成。\n"
                          "连接恢复后，本机会自动查明并告知结果；告知之前不要重复收款，也不要重做本次%1！")
        .arg(operation);
}

CommitOutcomeUnknown::CommitOutcomeUnknown(const QString& operation, std::optional<UnansweredCommit> commit)
    : std::runtime_error(CommitUnknownText(operation).toStdString()), operation_(operation),
      text_(CommitUnknownText(operation)), commit_(std::move(commit))
{
}

QString CommitMadeAt()
{
    return wsclock::nowText();
}
