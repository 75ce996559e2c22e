/*
 * Brings card numbers from several sources into one text box and starts the window's query on
 * them. A device's number is set as the box's text, whose change signal clears the old card before
 * the query runs; a typed number waits for Enter, caught in the event filter. Chip numbers arrive
 * as a signal of the polled CardReadRequest and are first turned into card numbers. The buttons
 * have to be handed over before Load, which registers the request and decides whether the
 * fingerprint button appears.
 */
#include "cardservice/windows/CardIntake.h"

#include "app/CardReadRequest.h"
#include "cards/CardDialogVars.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/SelectOnFocus.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace cardservice {

// The request is a child of this object and is deleted with it. textChanged fires for typed text
// and for setText alike, so clear_ needs no separate call where a device fills the box.
CardIntake::CardIntake(QLineEdit* text1, CardIntakeOptions options, std::function<void()> query,
                       std::function<void()> clear, QObject* parent)
    : QObject(parent), text1_(text1), options_(std::move(options)), query_(std::move(query)),
      clear_(std::move(clear)), request_(new CardReadRequest(this))
{
    connect(request_, &CardReadRequest::CardRead, this, &CardIntake::takeChip);
    connect(text1_, &QLineEdit::textChanged, this, [this] {
        if (clear_) clear_();
    });
    text1_->installEventFilter(this);
}

// The box may go before the intake (both children of the window); Qt drops
// a deleted filter by itself.
CardIntake::~CardIntake() = default;

void CardIntake::setFingerButton(QPushButton* cmdFinger)
{
    cmdFinger_ = cmdFinger;
    cmdFinger_->hide();
    connect(cmdFinger_, &QPushButton::clicked, this, &CardIntake::CmdFinger_Click);
}

void CardIntake::setVisualCardButton(QPushButton* cmdReadMagnet)
{
    connect(cmdReadMagnet, &QPushButton::clicked, this, &CardIntake::CmdReadMagnet_Click);
}

void CardIntake::Load()
{
    // Without a setting name the box is left as it is and manualEntry_ stays true.
    if (!options_.manualEntrySetting.isEmpty()) {
        manualEntry_ = GetSystemSetup(QStringLiteral("收银"), options_.manualEntrySetting, QStringLiteral("是"),
                                      QString())
            == QStringLiteral("是");
        text1_->setEnabled(manualEntry_);
    }
    StartReadCard();
    if (cmdFinger_ && FingerInfoExists()) cmdFinger_->show();
}

void CardIntake::StartReadCard()
{
    request_->StartReadCard(options_.requestType);
}

void CardIntake::Timer1_Timer()
{
    request_->Poll();
}

QTimer& CardIntake::Timer1()
{
    return request_->timer();
}

void CardIntake::takeChip(const QString& chip)
{
    // No further answer is taken while this one's message or query is open.
    const auto pause = request_->pausePolling();
    QString cardNo;
    try {
        // Only the look-up is guarded: a database error here is shown and leaves the box
        // unchanged, while an error thrown by query_ passes to the caller.
        cardNo = CardNoOfChip(chip);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation,
                    options_.caption);
        return;
    }
    if (cardNo.isEmpty()) {
        // Emptying the box also clears the card shown before, through textChanged, so the message
        // does not stand over an old card's data.
        text1_->clear();
        box::MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, options_.caption);
        return;
    }
    text1_->setText(cardNo);
    if (query_) query_();
}

void CardIntake::CmdReadMagnet_Click()
{
    try {
        SendVisualCardRequest(QStringLiteral("读卡"));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("发送读卡请求时出错。"), CashierReason(e)), box::vbExclamation,
                    options_.caption);
    }
}

void CardIntake::CmdFinger_Click()
{
    cards::FingerMode() = 0;
    cards::FingerItemType() = QStringLiteral("Card");
    // The result is shared with the dialog. Without this reset, a number left by an earlier
    // identification would be taken when the dialog ends without a match.
    cards::FingerResult().clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmFinger"), options_.caption);
    const QString cardNo = cards::FingerResult();
    if (cardNo.isEmpty()) return;
    text1_->setText(cardNo);
    if (query_) query_();
}

// A database failure goes to the error log instead of a message box, so the window can still
// close.
void CardIntake::closing()
{
    try {
        ClearVisualCardRequests();
    } catch (const db::DbError& e) {
        WriteErrorLog(QStringLiteral("清除读可视卡请求时出错：") + e.reason());
    }
}

bool CardIntake::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == text1_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (query_) query_();
            // The key is consumed even when no query is set, so Enter does not travel on to the
            // window and press a default button there.
            return true;
        }
        if (options_.refuseQuotes && (k->text() == QStringLiteral("'") || k->text() == QStringLiteral("\"")))
            return true;
    }
    // The filter runs before the box handles the focus event, and the event is passed on, so the
    // box still gets its normal focus handling.
    if (options_.selectAllOnFocus && watched == text1_ && event->type() == QEvent::FocusIn)
        SelectAllOnceFocused(text1_);
    return QObject::eventFilter(watched, event);
}

} // namespace cardservice
