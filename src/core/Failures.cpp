#include "core/Failures.h"

#include "core/ErrorLog.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>
#include <QtDebug>
#include <atomic>

namespace {

// SQLSTATEs of a transaction the server undid to let another go on.
bool busyState(const QString& code)
{
    return code == QLatin1StringView("40P01") || code == QLatin1StringView("40001");
}

// SQLite's result codes (primary or extended) for a file another connection holds.
bool busySqliteCode(const QString& code)
{
    bool ok = false;
    const int n = code.toInt(&ok);
    return ok && ((n & 0xff) == 5 || (n & 0xff) == 6);
}

// The outage the cashier was told of, for each of its kinds (a lost
// connection, a refused login): the count of logins at that moment (the
// outage lasts until a connection logs in again); -1 for none. A lost
// connection that turns into a refused login (the password changed
// meanwhile) sends the cashier to the administrator, not the network: it is
// told again.
std::atomic<qint64> toldLost{-1};
std::atomic<qint64> toldRefused{-1};

std::atomic<qint64>& toldOf(const std::exception& e)
{
    return KindOfFailure(e) == FailureKind::LoginRefused ? toldRefused : toldLost;
}

bool outageTold(const std::exception& e)
{
    return toldOf(e).load() == qint64(db::Database::logins());
}

// The kind of outage `e` is, as a bit of a run's kinds met (FailingTicks,
// GuardedDelivery): 0 for a failure that is none. A timer whose tick is told
// the connection is still away while a try to log in again goes on beside
// the window meets the loss first, and the refusal of that try only at a
// later tick.
enum OutageKinds { LostOutage = 1, RefusedOutage = 2 };
int outageKind(const std::exception& e)
{
    if (!IsOutage(e)) return 0;
    return KindOfFailure(e) == FailureKind::LoginRefused ? RefusedOutage : LostOutage;
}

QString rawText(const std::exception& e)
{
    if (const auto* d = dynamic_cast<const db::DbError*>(&e)) {
        QString text = d->reason();
        if (!d->code().isEmpty()) text += QStringLiteral(" [%1]").arg(d->code());
        if (!d->statement().isEmpty()) text += QStringLiteral("；语句：") + d->statement();
        return text;
    }
    return QString::fromUtf8(e.what());
}

} // namespace

FailureKind KindOfFailure(const std::exception& e)
{
    const auto* d = dynamic_cast<const db::DbError*>(&e);
    if (!d) return FailureKind::Station;
    if (d->commitOutcomeUnknown()) return FailureKind::CommitUnknown;
    if (d->loginRefused()) return FailureKind::LoginRefused;
    if (d->lostConnection()) return FailureKind::LostConnection;
    if (!d->fromEngine()) return FailureKind::Station;
    // A SQLSTATE has five characters; SQLite's codes are numbers of fewer digits.
    const QString& code = d->code();
    if (code.size() == 5 ? busyState(code) : busySqliteCode(code)) return FailureKind::Busy;
    return FailureKind::Refused;
}

QString FailureWords(const std::exception& e, Retry retry, bool logged)
{
    switch (KindOfFailure(e)) {
    case FailureKind::LostConnection:
        switch (retry) {
        case Retry::ByCashier:
            return QStringLiteral("与数据库服务器的连接断开了。请稍后再试一次；仍不成功请检查网络和数据库服务器。");
        case Retry::BySelf:
            return QStringLiteral("与数据库服务器的连接断开了。一直不能恢复请检查网络和数据库服务器。");
        case Retry::None:
            return QStringLiteral("与数据库服务器的连接断开了。请检查网络和数据库服务器。");
        }
        break;
    case FailureKind::CommitUnknown:
        // Never "try again": it may be done already. A money operation
        // looks its commit up and says so in its own words (CommitOutcome.h).
        return QStringLiteral("与数据库服务器的连接在提交时断开，暂时无法确认这个操作是否已经完成。"
                              "请等连接恢复后查看结果，确认之前不要重做。");
    case FailureKind::LoginRefused:
        return QStringLiteral("数据库服务器拒绝了本收银台的登录（数据库密码或权限不对）。请系统管理员检查数据库密码和权限。");
    case FailureKind::Busy:
        return retry == Retry::ByCashier ? QStringLiteral("数据库正忙，其它收银台正在处理同样的数据。请再试一次。")
                                         : QStringLiteral("数据库正忙，其它收银台正在处理同样的数据。");
    case FailureKind::Refused: {
        const QString refused = logged ? QStringLiteral("数据库没有接受这个操作（详情已记入错误日志）。")
                                       : QStringLiteral("数据库没有接受这个操作。");
        switch (retry) {
        case Retry::ByCashier: return refused + QStringLiteral("请再试一次；仍不成功请联系系统管理员。");
        case Retry::BySelf: return refused + QStringLiteral("一直不成功请联系系统管理员。");
        case Retry::None: return refused + QStringLiteral("请联系系统管理员。");
        }
        break;
    }
    case FailureKind::Station:
        break;
    }
    if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return d->reason();
    return QString::fromUtf8(e.what());
}

bool IsOutage(const std::exception& e)
{
    // A refused login is a lost connection too.
    const auto* d = dynamic_cast<const db::DbError*>(&e);
    return d && d->lostConnection();
}

QString CashierReason(const std::exception& e, Retry retry)
{
    if (IsOutage(e)) toldOf(e).store(qint64(db::Database::logins()));
    bool logged = false;
    if (KindOfFailure(e) != FailureKind::Station) {
        const QString detail = QStringLiteral("数据库出错：") + rawText(e);
        // The shared connection belongs to the windows' thread; a routine run
        // on a thread of its own (the load tools) leaves the detail in the
        // program's output.
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            logged = WriteErrorLog(detail);
        else
            qWarning().noquote() << detail;
    }
    return FailureWords(e, retry, logged);
}

void ReportFailure(const QString& what, const std::exception& e, const QString& caption)
{
    box::MsgBox(box::withReason(what, CashierReason(e)), box::vbCritical, caption);
}

namespace {

// What a notice of an outage is about: it goes when the connection is back.
const QString OutageTopic = QStringLiteral("database outage");

// A connection logged in since the loss was met: a notice of it would tell
// an outage already over (a write that met the loss, its connection opened
// again before the failure reached the cashier).
bool outageOver(const std::exception& e)
{
    const auto* d = dynamic_cast<const db::DbError*>(&e);
    return d && d->loginsAtLoss() >= 0 && qint64(db::Database::logins()) > d->loginsAtLoss();
}

// Once, before the first notice of an outage: the connection's return on
// the windows' thread takes the notices of its outage away.
void withdrawOutageNoticesOnReturn()
{
    static const bool installed = [] {
        db::addConnectionBackHook([] {
            const QCoreApplication* app = QCoreApplication::instance();
            if (app && QThread::currentThread() == app->thread()) box::withdrawNotices(OutageTopic);
        });
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

bool NotifyFailure(const QString& what, const std::exception& e, const QString& caption, Retry retry)
{
    const bool outage = IsOutage(e);
    if (outage && outageTold(e)) return false;
    // Told by now: the detail is logged all the same.
    if (outage && outageOver(e)) {
        CashierReason(e, retry);
        return false;
    }
    if (outage) withdrawOutageNoticesOnReturn();
    box::Notify(box::withReason(what, CashierReason(e, retry)), box::vbCritical, caption,
                outage ? OutageTopic : QString());
    return true;
}

void ReportStepFailure(const QString& what, const std::exception& e, const QString& caption, int style)
{
    if (IsOutage(e))
        NotifyFailure(what, e, caption);
    else
        box::MsgBox(box::withReason(what, CashierReason(e)), style, caption);
}

bool FailingTicks::run(const std::function<void()>& tick, const QString& caption) noexcept
{
    try {
        try {
            tick();
            failing_ = false;
            outagesMet_ = 0;
            return true;
        } catch (const std::exception& e) {
            // A refused login that follows the loss the run began with sends
            // the cashier to the administrator, not the network: told too.
            const int kind = outageKind(e);
            const bool tell = !failing_ || (kind & ~outagesMet_) != 0;
            failing_ = true;
            outagesMet_ |= kind;
            if (tell) NotifyFailure(what_, e, caption, Retry::BySelf);
        }
    } catch (...) {
        // The box itself failed: the program goes on all the same.
        qWarning().noquote() << "failure of a timer not reported:" << what_;
        failing_ = true;
    }
    return false;
}

void ReportEscapedFailure(const std::exception* e) noexcept
{
    try {
        const QString what = QStringLiteral("操作没有完成，");
        if (dynamic_cast<const AmountOutOfRange*>(e))
            // What the cashier typed is refused; nothing failed.
            box::MsgBox(box::withReason(what, QString::fromUtf8(e->what())), box::vbExclamation);
        else if (e)
            ReportFailure(what, *e);
        else
            box::MsgBox(what + QStringLiteral("原因：程序出现未知错误。请再试一次。"), box::vbCritical);
    } catch (...) {
        qWarning("a failure could not be reported");
    }
}

bool GuardedDelivery::deliver(QObject* receiver, QEvent* event, const std::function<bool()>& handler) noexcept
{
    const bool isTimer = event && event->type() == QEvent::Timer;
    const QPair<QObject*, int> key(receiver, isTimer ? static_cast<QTimerEvent*>(event)->timerId() : 0);
    try {
        const bool handled = handler();
        if (isTimer) failingTimers_.remove(key);
        return handled;
    } catch (const std::exception& e) {
        if (!isTimer) {
            ReportEscapedFailure(&e);
            return false;
        }
        // A timer says it once and goes on ticking; a kind of outage its run
        // has not met yet is told too, as FailingTicks tells it.
        const int kind = outageKind(e);
        const auto it = failingTimers_.find(key);
        if (it != failingTimers_.end() && it->receiver == receiver) {
            if ((kind & ~it->outagesMet) == 0) return false;
            it->outagesMet |= kind;
        } else {
            failingTimers_.insert(key, Failing{receiver, kind});
        }
        try {
            NotifyFailure(QStringLiteral("自动刷新没有完成，系统会继续自动再试。"), e, {}, Retry::BySelf);
        } catch (...) {
            qWarning("a timer's failure could not be reported");
        }
    } catch (...) {
        if (!isTimer || !failingTimers_.contains(key)) ReportEscapedFailure(nullptr);
        if (isTimer) failingTimers_.insert(key, Failing{receiver});
    }
    return false;
}
