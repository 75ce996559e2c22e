/*
 * Turns hand-tag cards read at the cashier's desk into HandTagRead signals and drives the message
 * button's blinking. Two timers run side by side: the request's own poll delivers chip numbers to
 * takeCard, and Timer2 ticks the message check.
 */
#include "mainwin/CheckoutCard.h"

#include "core/ErrorLog.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

namespace mainwin {

CheckoutCardRequest::CheckoutCardRequest(db::Database& conn, QObject* parent)
    : QObject(parent), messages(conn), request_(this)
{
    Timer2.setInterval(500);
    connect(&Timer2, &QTimer::timeout, this, &CheckoutCardRequest::Timer2_Timer);
    connect(&request_, &CardReadRequest::CardRead, this, &CheckoutCardRequest::takeCard);
}

bool CheckoutCardRequest::StartReadHandCard(const QString& title)
{
    caption = title;
    Timer2.stop();
    // The old poll ends before registering, so a failure below leaves polling off.
    request_.StopReadCard();
    bool ok = true;
    try {
        request_.StartReadCard(RequestType);
    } catch (const db::DbError& e) {
        ok = false;
        WriteErrorLog(QStringLiteral("StartReadHandCard:") + e.reason());
        box::MsgBox(box::withReason(QStringLiteral("登记读手牌请求失败，刷手牌结帐暂不可用！"), e.reason()),
                    box::vbExclamation, caption);
    }
    Timer2.start();
    return ok;
}

void CheckoutCardRequest::stopTimers()
{
    Timer2.stop();
    request_.StopReadCard();
}

void CheckoutCardRequest::startTimers()
{
    Timer2.start();
    // The request row is registered again by StartReadHandCard where the
    // window that was open may have replaced it; the poll itself resumes here.
    if (request_.requestId() != 0) request_.timer().start();
}

// The colour is compared around the tick, so the signal goes out only on a real change.
void CheckoutCardRequest::Timer2_Timer()
{
    const quint32 before = messages.buttonColour;
    messages.tick();
    if (messages.buttonColour != before) Q_EMIT buttonColourChanged(messages.buttonColour);
}

void CheckoutCardRequest::takeCard(const QString& chip)
{
    QString handCode;
    try {
        handCode = HandCodeOfCard(chip);
    } catch (const db::DbError&) {
        // Dropped without a box, unlike an unknown chip, which is reported below.
        return; // the next card tries again
    }
    if (handCode.isEmpty()) {
        box::MsgBox(QStringLiteral("非法手牌号！"), box::vbCritical, caption);
        return;
    }
    Q_EMIT HandTagRead(handCode);
}

} // namespace mainwin
