#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QFrame;
class QLabel;
class QTimer;
class QWidget;

namespace ui {
class OwnerButton;
class ucAnimation;
} // namespace ui

namespace cardshare {

class RemoteCard_Ctl;

// The waiting cycle of every window that talks to the local card-sharing
// service through its client control: one request at a time; connect when
// needed, send, show the busy panel over the window while the reply is
// awaited, give up after the limits (20 s while connecting, 60 s once
// connected, counted on the server's clock from the moment of sending).
// A wait is in progress exactly while TimerCheck runs. Replies, connection
// results and socket errors of the control arrive here as its signals; a
// reply the window is not waiting for is ignored (takeReply says so).
class ShareWaitPanel : public QObject {
    Q_OBJECT
public:
    struct Host {
        // Sends the request `opt` names: "" when sent, otherwise why not
        // (shown after "操作时出错，原因："). A request whose result the
        // window does not examine returns "".
        std::function<QString(const QString& opt)> send;
        // The step text shown while `opt` waits.
        std::function<QString(const QString& opt)> stepText;
        // Enables or disables the window's commands (its close button too).
        std::function<void(bool enabled)> enableCommands;
        // What the window's own reset clears beyond the panel; may be empty.
        std::function<void()> reset;
    };

    // Places the panel over `window` (hidden) and takes the control's
    // connection result and socket error. Message boxes are titled with the
    // window's title.
    ShareWaitPanel(QWidget* window, RemoteCard_Ctl& rc, Host host);
    ~ShareWaitPanel() override;

    QFrame* PicTip = nullptr;
    QLabel* LabTip = nullptr;
    ui::OwnerButton* CmdTip = nullptr; // "取 消"
    ui::ucAnimation* ucAnimation1 = nullptr;
    QTimer* TimerCheck = nullptr;

    // The request about to be sent or awaited; "" when none.
    QString CurOpt;
    // A window whose one request is always pending (the on-line list):
    // the reset keeps CurOpt.
    bool fixedRequest = false;
    // When the current wait began ("yyyy-MM-dd hh:mm:ss", server clock).
    QString WaitStart;

    static constexpr int ConnectLimitSeconds = 20;
    static constexpr int ReplyLimitSeconds = 60;

    bool waiting() const;
    // Sends the pending request (connecting first when needed).
    void SendPendingOpt();
    // The guard of a reply handler: false (ignore the reply) unless a wait
    // for `opt` is in progress; true after ending that wait.
    bool takeReply(const QString& opt);
    // Hides the panel, stops the clock, clears CurOpt (unless fixed),
    // enables the commands and runs the window's own reset.
    void Reset();
    // A tick of the time-out clock.
    void TimerCheck_Timer();
    // The server's clock ("yyyy-MM-dd hh:mm:ss"); tests put in their own.
    void setServerTime(std::function<QString()> now) { now_ = std::move(now); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectResult(bool ok, const QString& info);
    void socketError(const QString& info);
    void centre();
    QString title() const;

    QWidget* window_;
    RemoteCard_Ctl& rc_;
    Host host_;
    std::function<QString()> now_;
};

} // namespace cardshare
