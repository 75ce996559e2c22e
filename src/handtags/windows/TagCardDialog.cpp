/*
 * Feeds a hand tag to a derived dialog by two paths: Enter in Text1 passes through the event
 * filter to tagEntered(), and a read card passes through cardRead() to cardTag(). The derived
 * class has to create Text1 before it calls startTagEntry() and before the dialog is shown,
 * because both use the pointer unchecked.
 */
#include "handtags/windows/TagCardDialog.h"

#include "app/CardReadRequest.h"
#include "core/ErrorLog.h"
#include "handtags/HandTag.h"
#include "ui/windows/SelectOnFocus.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace handtags {

TagCardDialog::TagCardDialog(QWidget* parent) : QDialog(parent)
{
    Request = new CardReadRequest(this);
    connect(Request, &CardReadRequest::CardRead, this, &TagCardDialog::cardRead);
}

TagCardDialog::~TagCardDialog()
{
    if (Text1) Text1->removeEventFilter(this);
}

void TagCardDialog::startTagEntry(const QString& requestType)
{
    // Kept so that a later StartReadHandCard() repeats the request with the same type.
    requestType_ = requestType;
    Text1->installEventFilter(this);
    StartReadHandCard();
}

QTimer& TagCardDialog::Timer1()
{
    return Request->timer();
}

void TagCardDialog::StartReadHandCard()
{
    try {
        Request->StartReadCard(requestType_);
    } catch (const std::exception& e) {
        // Typing the tag still works; the reader is simply not asked.
        WriteErrorLog(requestType_ + QStringLiteral("读卡请求未能登记：") + QString::fromUtf8(e.what()));
    }
}

void TagCardDialog::Timer1_Timer()
{
    Request->Poll();
}

void TagCardDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
}

bool TagCardDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1 && event->type() == QEvent::FocusIn) SelectAllOnceFocused(Text1);
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!Text1->text().isEmpty()) tagEntered();
            // Enter is consumed even when the box is empty, so QDialog never sees it and cannot
            // press a default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TagCardDialog::cardRead(const QString& identifier)
{
    // The guard lives until the function returns, so polling also stays paused during cardTag().
    const auto paused = Request->pausePolling();
    const QString tag = ReadTagCard(identifier, windowTitle());
    if (!tag.isEmpty()) cardTag(tag);
}

} // namespace handtags
