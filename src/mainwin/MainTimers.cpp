#include "mainwin/MainTimers.h"

#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/TextCodes.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <exception>

namespace mainwin {

// Not delegating to the other constructor: naming own_ there, before this
// object's life has begun, is undefined; here own_ is made before Timer1.
MainTimers::MainTimers(CommandHost& host, std::function<void()> keyEntry, QObject* parent)
    : QObject(parent), Timer1(own_[0]), Timer2(own_[1]), Timer3(own_[2]), host_(host), keyEntry_(std::move(keyEntry))
{
    bindTimers();
}

MainTimers::MainTimers(CommandHost& host, std::function<void()> keyEntry, QTimer& timer1, QTimer& timer2,
                       QTimer& timer3, QObject* parent)
    : QObject(parent), Timer1(timer1), Timer2(timer2), Timer3(timer3), host_(host), keyEntry_(std::move(keyEntry))
{
    bindTimers();
}

void MainTimers::bindTimers()
{
    Timer1.setInterval(20000);
    Timer2.setInterval(500);
    Timer3.setInterval(10);
    connect(&Timer1, &QTimer::timeout, this, &MainTimers::Timer1_Timer);
    connect(&Timer2, &QTimer::timeout, this, &MainTimers::Timer2_Timer);
    connect(&Timer3, &QTimer::timeout, this, &MainTimers::Timer3_Timer);
}

void MainTimers::start()
{
    Timer1.start();
    Timer3.start();
}

MainTimers::Paused MainTimers::pause()
{
    Paused paused;
    QTimer* const timers[] = {&Timer1, &Timer2, &Timer3};
    for (std::size_t i = 0; i < paused.timers_.size(); ++i) {
        paused.timers_[i] = {timers[i], timers[i]->isActive()};
        timers[i]->stop();
    }
    return paused;
}

void MainTimers::Paused::resume()
{
    for (const Stopped& s : timers_)
        if (s.wasActive && s.timer) s.timer->start();
}

void MainTimers::StartReadHandCard()
{
    cardRequestWanted_ = true;
    Timer2.stop();
    try {
        registerCardRequest();
    } catch (const db::DbError& e) {
        cardRequestOk_ = false;
        // Timer2 makes it again; an outage is told once, with the timers'.
        ReportStepFailure(QStringLiteral("登记读手牌请求时出错，暂时不能读取手牌卡，"), e, host_.caption(),
                          box::vbExclamation);
    }
    Timer2.start();
}

void MainTimers::registerCardRequest()
{
    cardRequestOk_ = false;
    request_.StartReadCard(RequestType);
    // Timer2 does the polling, coupled with the message poll.
    request_.StopReadCard();
    cardRequestOk_ = true;
}

void MainTimers::Timer1_Timer()
{
    // The next tick tries again; the cashier is told once, not every 20 seconds.
    ticks_.run([this] { host_.RefreshTreeView(); }, host_.caption());
}

void MainTimers::runMessagePoll(bool forced)
{
    messageCounter_ = 0;
    const std::optional<bool> unread = host_.CheckNewMessage(forced);
    if (!unread) return;
    blink_ = *unread;
    if (!blink_) host_.setMessageButtonColor(MessageButtonColor);
}

void MainTimers::Timer2_Timer()
{
    if (messageCounter_ < 20)
        ++messageCounter_;
    else
        runMessagePoll(false);

    if (blink_)
        host_.setMessageButtonColor(host_.messageButtonColor() == MessageButtonColor ? MessageBlinkColor
                                                                                     : MessageButtonColor);
    if (!cardRequestOk_) {
        // A request that could not be made (the server was away) is made
        // again with the message poll, every 10 seconds, until it is.
        if (cardRequestWanted_ && messageCounter_ == 0) ticks_.run([this] { registerCardRequest(); }, host_.caption());
        if (!cardRequestOk_) return;
    }
    // The next tick starts again; the cashier is told once.
    ticks_.run([this] { pollCard(); }, host_.caption());
}

void MainTimers::pollCard()
{
    db::Database& c = db::AdoConn();
    const db::RecordSet rs = c.query(
        QStringLiteral("SELECT ID, ReturnTime, ReturnValue FROM Request_Affirm WHERE ID = ?"), {request_.requestId()});
    if (rs.isEmpty()) {
        // Another window of this computer made its own request.
        Timer2.stop();
        return;
    }
    const db::Row& row = rs.first();
    if (row.isNull(QStringLiteral("ReturnTime"))) return;
    const QString value = row.text(QStringLiteral("ReturnValue"));
    if (value.isEmpty()) return;
    // Only the answer read is cleared: one the reader wrote meanwhile stays.
    if (c.exec(QStringLiteral("UPDATE Request_Affirm SET SendTime = GETDATE(), ReturnTime = NULL, ReturnValue = NULL "
                              "WHERE ID = ? AND ReturnValue = ?"),
               {request_.requestId(), value})
        != 1)
        return;
    const QString tag = HandCodeOfCard(value);
    if (tag.isEmpty()) {
        box::MsgBox(QStringLiteral("非法手牌号！"), box::vbCritical, host_.caption());
        return;
    }
    host_.setKeyText(tag);
    host_.setKeyKind(HandTagKey);
    keyEntry_();
    // Key entry empties the box; the tag read stays in view.
    host_.setKeyText(tag);
    host_.selectAllKeyText();
}

void MainTimers::Timer3_Timer()
{
    if (!host_.isActiveWindow()) return;
    if (GetPressKey() != QLatin1String("Ctrl+S")) return;
    Paused paused = pause();
    try {
        OpenTaskWindow(QStringLiteral("frmControl_Play"), host_.caption());
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("打开播音窗口时出错，"), CashierReason(e)), box::vbCritical,
                    host_.caption());
    }
    paused.resume();
}

void MainTimers::CmdShowMessage_Click()
{
    runMessagePoll(true);
}

bool MainTimers::Text1_KeyDown(int qtKey)
{
    if (qtKey != Qt::Key_Return && qtKey != Qt::Key_Enter) return false;
    keyEntry_();
    return true;
}

void MainTimers::Text1_KeyUp(int qtKey)
{
    int step = 0;
    if (qtKey == Qt::Key_Up)
        step = 1;
    else if (qtKey == Qt::Key_Down)
        step = -1;
    else
        return;
    int i = host_.keyKind() + step;
    if (i < 0) i = 2;
    if (i > 2) i = 0;
    host_.setKeyKind(i);
}

} // namespace mainwin
