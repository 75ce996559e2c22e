#pragma once

#include "app/CardReadRequest.h"
#include "core/Failures.h"
#include "mainwin/CommandHost.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>

// The main window's three timers and the key box's keys:
//   Timer1 (20 s)  rebuilds the tree;
//   Timer2 (500 ms) polls messages every 21st tick, blinks the message
//                   button, and reads the hand-tag card request;
//   Timer3 (10 ms)  opens the voice broadcast on Ctrl+S.
// Tests call the tick handlers directly.
namespace mainwin {

class MainTimers : public QObject {
    Q_OBJECT
public:
    // `keyEntry` runs key entry (the query button). The timers are its own,
    // or the window's (their intervals are set here and their ticks bound
    // to the handlers below).
    MainTimers(CommandHost& host, std::function<void()> keyEntry, QObject* parent = nullptr);
    MainTimers(CommandHost& host, std::function<void()> keyEntry, QTimer& timer1, QTimer& timer2, QTimer& timer3,
               QObject* parent = nullptr);

private:
    QTimer own_[3];
    void bindTimers();

public:
    QTimer& Timer1;
    QTimer& Timer2;
    QTimer& Timer3;

    // Design colours of the message button and its blink.
    static constexpr int MessageButtonColor = 16765357;
    static constexpr int MessageBlinkColor = 8421631;
    inline static const QString RequestType = QStringLiteral("结帐读手牌");

    // What pause() stopped: resume() starts again exactly the timers that
    // were running then (one gone meanwhile with its window is skipped), so a
    // pause inside another starts nothing the outer one still holds stopped.
    // Nothing happens when it is dropped: a close goes on with them stopped.
    class [[nodiscard]] Paused {
    public:
        void resume();

    private:
        friend class MainTimers;
        struct Stopped {
            QPointer<QTimer> timer;
            bool wasActive = false;
        };
        std::array<Stopped, 3> timers_;
    };

    // Timer1 and Timer3 start; Timer2 starts with StartReadHandCard.
    void start();
    // Stop Timer1, Timer2, Timer3 in that order; Paused::resume() starts
    // those that ran in that order.
    [[nodiscard]] Paused pause();

    // Replaces this computer's card requests by the main window's own and
    // starts Timer2. When the request cannot be registered, the cashier is
    // told why and Timer2 still runs for the message poll and the blink
    // (without card reading) until a later registration succeeds.
    void StartReadHandCard();
    bool cardRequestActive() const { return cardRequestOk_; }
    qint64 cardRequestId() const { return request_.requestId(); }

    void Timer1_Timer();
    void Timer2_Timer();
    void Timer3_Timer();

    // The message button: a forced message poll.
    void CmdShowMessage_Click();

    // Key box: Enter runs key entry (true: the key was used); Up and Down
    // move the kind of key up and down, wrapping.
    bool Text1_KeyDown(int qtKey);
    void Text1_KeyUp(int qtKey);

    int messageCounter() const { return messageCounter_; }
    bool blinking() const { return blink_; }

private:
    void runMessagePoll(bool forced);
    // The timers' database work: a failure is told once, until a tick
    // goes through again (an outage once for the whole station).
    FailingTicks ticks_{QStringLiteral("自动刷新没有完成，系统会继续自动再试。")};
    void pollCard();
    // The card reader's request for this window; cardRequestOk_ once made.
    void registerCardRequest();

    CommandHost& host_;
    std::function<void()> keyEntry_;
    CardReadRequest request_;
    bool cardRequestOk_ = false;
    // StartReadHandCard was asked for: the request is made again until made.
    bool cardRequestWanted_ = false;
    int messageCounter_ = 0;
    bool blink_ = false;
};

} // namespace mainwin
