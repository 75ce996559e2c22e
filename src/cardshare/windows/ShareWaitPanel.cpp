/*
 * Shows a waiting panel over a window while a request runs, and limits how long it may take.
 * SendPendingOpt needs a request name in CurOpt; without a connection it starts connecting, and
 * connectResult calls it again to send. The window claims its answer through takeReply, while
 * errors, time-outs and the cancel button end in Reset. The running timer is itself the waiting
 * state that these methods share.
 */
#include "cardshare/windows/ShareWaitPanel.h"

#include "cardshare/RemoteCard_Ctl.h"
#include "core/ServerTime.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerButton.h"
#include "ui/windows/ucAnimation.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace cardshare {

namespace {

QDateTime parse(const QString& text)
{
    // The first 19 characters are the date and time to the second; a fraction after them would not
    // fit the format.
    return QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

ShareWaitPanel::ShareWaitPanel(QWidget* window, RemoteCard_Ctl& rc, Host host)
    : QObject(window), window_(window), rc_(rc), host_(std::move(host)), now_([] { return GetServerTime(); })
{
    PicTip = new QFrame(window);
    PicTip->setObjectName(QStringLiteral("PicTip"));
    PicTip->setFrameShape(QFrame::Box);
    PicTip->setAutoFillBackground(true);
    PicTip->resize(300, 110);
    LabTip = new QLabel(PicTip);
    LabTip->setObjectName(QStringLiteral("LabTip"));
    LabTip->setAlignment(Qt::AlignCenter);
    LabTip->setGeometry(10, 12, 280, 24);
    ucAnimation1 = ui::MakeBusyAnimation(ui::BusyPicture::Bar, PicTip);
    ucAnimation1->setObjectName(QStringLiteral("ucAnimation1"));
    ucAnimation1->move((300 - 100) / 2, 42);
    CmdTip = ui::PlacedOwnerButton(PicTip, QStringLiteral("取 消"), 9, 3, 0x00E1D6D5u);
    CmdTip->setObjectName(QStringLiteral("CmdTip"));
    CmdTip->setGeometry((300 - 90) / 2, 64, 90, 30);
    PicTip->hide();
    connect(CmdTip, &ui::OwnerButton::Click, this, &ShareWaitPanel::Reset);

    TimerCheck = new QTimer(this);
    TimerCheck->setInterval(1000);
    connect(TimerCheck, &QTimer::timeout, this, &ShareWaitPanel::TimerCheck_Timer);

    connect(&rc_, &RemoteCard_Ctl::ConnectServerOK, this, &ShareWaitPanel::connectResult);
    connect(&rc_, &RemoteCard_Ctl::SockError, this, &ShareWaitPanel::socketError);
    // Lets eventFilter see the window's close and resize events without the window class having to
    // forward them.
    window->installEventFilter(this);
}

ShareWaitPanel::~ShareWaitPanel() = default;

bool ShareWaitPanel::waiting() const
{
    return TimerCheck->isActive();
}

QString ShareWaitPanel::title() const
{
    return window_->windowTitle();
}

void ShareWaitPanel::centre()
{
    PicTip->move((window_->width() - PicTip->width()) / 2, (window_->height() - PicTip->height()) / 2);
}

void ShareWaitPanel::SendPendingOpt()
{
    // A second call during a wait does nothing, so one request is under way at a time.
    if (waiting() || CurOpt.isEmpty()) return;
    if (host_.enableCommands) host_.enableCommands(false);
    if (rc_.ConnectServerBL) {
        LabTip->setText(host_.stepText ? host_.stepText(CurOpt) : QString());
        // A text returned by send is a refusal: the cashier is told and the panel reset before the
        // timer has started.
        const QString refusal = host_.send ? host_.send(CurOpt) : QString();
        if (!refusal.isEmpty()) {
            box::MsgBox(QStringLiteral("操作时出错，原因：") + refusal, box::vbInformation, title());
            Reset();
            return;
        }
    } else if (rc_.ConnectServer()) {
        LabTip->setText(QStringLiteral("连接到本地服务器"));
    } else {
        Reset();
        return;
    }
    // Each step counts from its own start: connecting first and sending afterwards gives the reply
    // its full limit.
    WaitStart = now_();
    TimerCheck->start();
    centre();
    PicTip->show();
    PicTip->raise();
    window_->setFocus();
}

void ShareWaitPanel::TimerCheck_Timer()
{
    if (!waiting()) return;
    const int limit = rc_.ConnectServerBL ? ReplyLimitSeconds : ConnectLimitSeconds;
    const qint64 elapsed = parse(WaitStart).secsTo(parse(now_()));
    // The limit itself is still allowed; the wait ends at the first tick that finds more whole
    // seconds gone by.
    if (elapsed <= limit) return;
    box::MsgBox(rc_.ConnectServerBL ? QStringLiteral("与远程服务器通信失败，请检查本地服务器程序与网络连接")
                                    : QStringLiteral("与本地服务器连接失败，可能本地服务器程序未开启"),
                box::vbInformation, title());
    TimerCheck->stop();
    Reset();
}

void ShareWaitPanel::connectResult(bool ok, const QString& info)
{
    if (ok) {
        // The timer must stop first, or SendPendingOpt would take the connecting step for a wait
        // and return without sending.
        TimerCheck->stop();
        SendPendingOpt();
        return;
    }
    box::MsgBox(QStringLiteral("与本地服务器连接时出错，原因:\r\n") + info, box::vbExclamation, title());
    Reset();
}

void ShareWaitPanel::socketError(const QString& info)
{
    box::MsgBox(QStringLiteral("与服务端连接时出错，原因：\r\n") + info, box::vbCritical, title());
    Reset();
}

bool ShareWaitPanel::takeReply(const QString& opt)
{
    // An answer that comes after a cancel or time-out, or that belongs to another request, is
    // turned down here. On success CurOpt stays set and the host's reset is not called.
    if (!waiting() || CurOpt != opt) return false;
    PicTip->hide();
    TimerCheck->stop();
    if (host_.enableCommands) host_.enableCommands(true);
    return true;
}

void ShareWaitPanel::Reset()
{
    PicTip->hide();
    TimerCheck->stop();
    // With fixedRequest the name is kept, so SendPendingOpt can be called again for the same
    // request.
    if (!fixedRequest) CurOpt.clear();
    if (host_.enableCommands) host_.enableCommands(true);
    if (host_.reset) host_.reset();
}

bool ShareWaitPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        // The window stays open while a request is under way; the cashier has to cancel or wait
        // for the end first.
        if (event->type() == QEvent::Close && waiting()) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::Resize) centre();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace cardshare
