#include "core/CommitOutcome.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QtDebug>

namespace {

CommitWaitDisplay* installed = nullptr;

// The quarter second between tries: the connection is tried again only
// when its own pause is over (Database::restoreConnection), so the tries in
// between fail at once and send nothing to the server.
constexpr std::chrono::milliseconds kSlice{250};

} // namespace

CommitWaitDisplay* setCommitWaitDisplay(CommitWaitDisplay* display)
{
    return std::exchange(installed, display);
}

CommitLookUp LookUpCommit(db::Database& db, const CommitMark& mark, std::chrono::milliseconds limit)
{
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(mark.table, mark.keyColumn);
    CommitWaitDisplay* display = installed;
    QElapsedTimer elapsed;
    elapsed.start();
    const QDeadlineTimer deadline(limit);
    bool shown = false;
    CommitLookUp outcome = CommitLookUp::Unknown;
    for (;;) {
        try {
            outcome = db.scalar(sql, {mark.key}).toLongLong() > 0 ? CommitLookUp::In : CommitLookUp::NotIn;
            break;
        } catch (const db::DbError& e) {
            if (!e.lostConnection()) {
                qWarning().noquote() << "the look-up of an unanswered commit failed:" << e.reason();
                break;
            }
        } catch (const std::exception& e) {
            qWarning().noquote() << "the look-up of an unanswered commit failed:" << e.what();
            break;
        }
        if (deadline.hasExpired()) break;
        if (display && !shown) {
            display->started(limit);
            shown = true;
        }
        const auto ms = std::chrono::milliseconds(elapsed.elapsed());
        if (display && !display->waiting(ms)) break;
        QThread::msleep(quint64(std::min<qint64>(kSlice.count(), qMax<qint64>(1, deadline.remainingTime()))));
    }
    if (shown) display->finished();
    return outcome;
}

QString CommitUnknownText(const QString& operation)
{
    return QStringLiteral("与数据库服务器的连接在提交时断开，暂时无法确认本次%1是否已经完成。\n"
                          "请等连接恢复后查询本次%1的记录；确认之前不要重复收款，也不要重做本次%1！")
        .arg(operation);
}

CommitOutcomeUnknown::CommitOutcomeUnknown(const QString& operation)
    : std::runtime_error(CommitUnknownText(operation).toStdString()), text_(CommitUnknownText(operation))
{
}
