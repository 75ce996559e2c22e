#pragma once

#include "core/Failures.h"
#include "core/TimerPause.h"

#include <QObject>
#include <QString>
#include <QTimer>

// The card-reader mailbox: a window that wants a card read leaves a row in
// Request_Affirm naming what it wants and on which computer; the outside
// card-reader program writes the identifier of the next card presented into
// that row (ReturnTime and ReturnValue); the window polls the row, takes the
// answer, clears it for the next card and goes on until the row is gone.

// One window's request. Polls every 500 ms once started.
class CardReadRequest : public QObject {
    Q_OBJECT
public:
    explicit CardReadRequest(QObject* parent = nullptr);

    // Replaces every request of this computer by a new one of `requestType`
    // (`roomCode`: the room whose reader may be used, for in-room swiping
    // only) and starts polling. A database error reaches the caller, and the
    // request before stays, polled as it was.
    void StartReadCard(const QString& requestType, const QString& roomCode = {});
    // Stops polling; the row stays.
    void StopReadCard();
    bool isPolling() const { return timer_.isActive(); }
    qint64 requestId() const { return id_; }
    QTimer& timer() { return timer_; }

    // Stops polling while the returned guard lives and then resumes it if
    // it was on, so that a card's messages are answered before the next
    // card is taken.
    TimerPause pausePolling() { return TimerPause(timer_); }

    // One poll: takes an answer, clears it and reports it. A failure is told
    // to the cashier once, until a poll goes through again (the next poll
    // tries again); a row that is gone ends polling.
    void Poll();

Q_SIGNALS:
    // A card's identifier as the reader gave it; never empty.
    void CardRead(const QString& identifier);

private:
    QTimer timer_;
    qint64 id_ = 0;
    FailingTicks ticks_{QStringLiteral("读取刷卡结果没有完成，系统会继续自动再试。")};
};

// The operator-card control: a "登录系统" request beside the window's own,
// whose answers are turned into a user code and the password that user's
// login expects.
class UC_Login : public QObject {
    Q_OBJECT
public:
    explicit UC_Login(QObject* parent = nullptr);

    // Adds this control's request (the computer's other requests stay) and
    // starts polling every 500 ms. A database error reaches the caller, and
    // polling goes on as it was.
    void StartReadCard();
    bool isPolling() const { return timer_.isActive(); }
    qint64 requestId() const { return id_; }
    QTimer& timer() { return timer_; }
    // One tick of the control's timer. A failure is told to the cashier once,
    // until a tick goes through again.
    void Timer1_Timer();

Q_SIGNALS:
    // A known card: its user's code and expected password, `retStr` empty.
    // A card of no user: both empty and `retStr` "非法的操作员卡".
    void ReadCardOK(const QString& userCode, const QString& passWord, const QString& retStr);

private:
    QTimer timer_;
    qint64 id_ = 0;
    FailingTicks ticks_{QStringLiteral("读取操作员卡没有完成，系统会继续自动再试。")};
};

// The visual-card program's requests (Card_VisualRequest), one per
// workstation: "读卡" reads a card, "打印卡信息" prints the card's data on its
// face. Replaces this workstation's earlier request.
void SendVisualCardRequest(const QString& sendType);
// Removes this workstation's visual-card requests (card windows on closing).
void ClearVisualCardRequests();

// The two usual look-ups of a card's identifier, "" when nothing matches. A
// hand tag by either of its two key cards (a tag without a code never
// matches); a VIP card by its chip identifier (IDCardNo), giving its CardNo.
// A database error reaches the caller.
QString HandCodeOfCard(const QString& identifier);
QString CardNoOfChip(const QString& identifier);
