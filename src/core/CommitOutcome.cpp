/*
 * Remembers commits whose outcome stayed unknown, in one in-memory map for the whole process, by
 * operation and subject. keep() stores what the exception carries; checkKept() looks the commit up
 * again and drops the entry once the answer is In or NotIn.
 */
#include "core/CommitOutcome.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QThread>
#include <QtDebug>
#include <algorithm>

QString CommitUnknownText(const QString& operation)
{
    // One arg() call fills all three %1.
    return QStringLiteral("与数据库服务器的连接在提交时断开，暂时无法确认本次%1是否已经完成。\n"
                          "请等连接恢复后查询本次%1的记录；确认之前不要重复收款，也不要重做本次%1！")
        .arg(operation);
}

CommitOutcomeUnknown::CommitOutcomeUnknown(const QString& operation, std::optional<UnansweredCommit> commit)
    : std::runtime_error(CommitUnknownText(operation).toStdString()), operation_(operation),
      text_(CommitUnknownText(operation)), commit_(std::move(commit))
{
}

namespace {

struct Kept {
    UnansweredCommit commit;
    // The void pointer below forgets its type; this remembers it.
    const std::type_info* notedType = nullptr;
    std::shared_ptr<const void> noted;
};

QHash<QString, Kept>& kept()
{
    static QHash<QString, Kept> k;
    return k;
}

QString keyOf(const QString& operation, const QString& subject)
{
    // The separator keeps "ab" + "c" apart from "a" + "bc".
    return operation + QChar(0x1f) + subject;
}

} // namespace

void OpenCommits::keep(const QString& subject, const CommitOutcomeUnknown& unknown)
{
    // Without a mark there is nothing to look up later.
    if (!unknown.commit() || unknown.commit()->mark.isEmpty()) return;
    // A second entry under the same key replaces the first.
    kept().insert(keyOf(unknown.operation(), subject), Kept{*unknown.commit(), unknown.notedType_, unknown.noted_});
}

bool OpenCommits::isOpen(const QString& operation, const QString& subject)
{
    return kept().contains(keyOf(operation, subject));
}

CommitLookUp OpenCommits::checkKept(db::Database& db, const QString& operation, const QString& subject,
                                    std::chrono::milliseconds limit, std::shared_ptr<const void>* noted,
                                    const std::type_info** type)
{
    const QString key = keyOf(operation, subject);
    const auto it = kept().constFind(key);
    if (it == kept().constEnd()) return CommitLookUp::NotIn;
    // A copy, since the wait may run window events that change the map and invalidate the
    // iterator.
    const Kept k = *it;
    const CommitLookUp outcome = LookUpCommit(db, k.commit, limit);
    // Still open: the entry stays for the next check, and the out-parameters are left untouched.
    if (outcome == CommitLookUp::Unknown) return outcome;
    kept().remove(key);
    *noted = k.noted;
    *type = k.notedType;
    return outcome;
}

void OpenCommits::clear()
{
    kept().clear();
}
