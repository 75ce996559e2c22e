#pragma once

#include "app/CardReadRequest.h"
#include "mainwin/Messages.h"

#include <QObject>
#include <QTimer>

namespace db { class Database; }

// The main window's standing card request ("结帐读手牌": a guest's hand-tag
// card read at the cashier's desk selects that tag) and its 500 ms Timer2,
// which counts the message check's ticks and blinks the message button.
//
// The card poll runs on the request's own timer, so the message check keeps
// running when registering the request fails (and that failure is reported);
// the main window stops and starts both with its other timers around modal
// windows (stopTimers / startTimers).
namespace mainwin {

class CheckoutCardRequest : public QObject {
    Q_OBJECT
public:
    explicit CheckoutCardRequest(db::Database& conn, QObject* parent = nullptr);

    inline static const QString RequestType = QStringLiteral("结帐读手牌");

    MessageCheck messages;
    QTimer Timer2;

    // (Re)registers this computer's request (every other request of the
    // computer goes) and starts the card poll and Timer2. When the
    // registration fails the cashier is told, with the reason, in a box
    // titled `caption`, the card poll stays off and Timer2 still starts;
    // returns false then.
    bool StartReadHandCard(const QString& caption);
    // The main window's timers around a modal window.
    void stopTimers();
    void startTimers();
    bool isReadingCards() const { return request_.isPolling(); }
    CardReadRequest& request() { return request_; }

    // One tick of Timer2 (the message part; the card poll has its own).
    void Timer2_Timer();
    // A chip number answered by the reader: the hand tag that carries it is
    // reported through HandTagRead; a chip of no tag gives "非法手牌号！".
    void takeCard(const QString& chip);

    QString caption;

Q_SIGNALS:
    // A hand tag to put into the search box and search ("手牌号").
    void HandTagRead(const QString& handCode);
    // The message button's colour changed (0xRRGGBB).
    void buttonColourChanged(quint32 colour);

private:
    CardReadRequest request_;
};

} // namespace mainwin
