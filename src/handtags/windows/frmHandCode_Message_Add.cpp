/*
 * Runs the modal editor for one guest message and carries it between the boxes and the message
 * logic. The constructor builds the widgets and ends in load(), which takes the shared PassValue
 * and either leaves the boxes empty or fills them from the database. Enter walks from the tag to
 * the text to the confirm button, whose click gathers both boxes into a MessageEdit for
 * SaveMessage(). Only a Saved outcome puts "OK" in PassValue and accepts the dialog, so PassValue
 * has to be set before the constructor runs and read after the dialog closes.
 */
#include "handtags/windows/frmHandCode_Message_Add.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "handtags/Message.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace handtags {

frmHandCode_Message_Add::frmHandCode_Message_Add(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHandCode_Message_Add"));
    setWindowTitle(MessageEditCaption);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint)
                   & ~(Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowContextHelpButtonHint));

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAlignment(Qt::AlignCenter);
    Text1->setMaxLength(20);
    QFont bold = Text1->font();
    bold.setBold(true);
    Text1->setFont(bold);
    Text1->setStyleSheet(QStringLiteral("QLineEdit { color: rgb(128, 0, 0); }"));
    Text2 = new QPlainTextEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setTabChangesFocus(true);
    const char* captions[2] = {"确 定", "取 消"};
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        // With autoDefault on, the dialog could take Enter as a click on a button; Enter is
        // handled by the event filter and PressOnEnter instead.
        Command1[i]->setAutoDefault(false);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    PressOnEnter(this, {Command1[0], Command1[1]});
    connect(Text2, &QPlainTextEdit::textChanged, this, &frmHandCode_Message_Add::limitText);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("客人手牌"), this), 0, 0);
    grid->addWidget(Text1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("留言内容"), this), 1, 0, Qt::AlignTop);
    grid->addWidget(Text2, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(420, 240);

    Text1->installEventFilter(this);
    Text2->installEventFilter(this);
    // Comes last because it writes to both boxes. textChanged is already connected, so a stored
    // text longer than MessageTextLength is cut on loading as well.
    load();
}

void frmHandCode_Message_Add::load()
{
    id_ = 0;
    if (!PassValue.isEmpty()) {
        id_ = PassValue.trimmed().toLongLong();
        try {
            const db::RecordSet rows = LoadMessage(db::AdoConn(), id_);
            if (!rows.isEmpty()) {
                Text1->setText(rows.first().text(QStringLiteral("HandCode")));
                Text2->setPlainText(rows.first().text(QStringLiteral("Message")));
                // The tag of an existing message stays fixed. The disabled state also serves as a
                // flag: showEvent() and Command1_Click() test it before giving this box the focus.
                Text1->setEnabled(false);
            }
        } catch (const db::DbError& e) {
            box::MsgBox(box::withReason(QStringLiteral("读取留言不成功，"), CashierReason(e)), box::vbCritical,
                        MessageEditCaption);
        }
    }
    // Emptied on each path, a failed read included, so the ID handed in cannot pass for a result
    // when the user cancels.
    PassValue.clear();
}

// The box takes no more than the editor allows; a paste is cut there.
void frmHandCode_Message_Add::limitText()
{
    const QString t = Text2->toPlainText();
    if (t.size() <= MessageTextLength) return;
    // setPlainText() would emit textChanged and enter this method again. It also puts the cursor
    // at the start, hence the move to the end below. The cut takes the tail: a character typed
    // into the middle of a full text pushes out the last one.
    const QSignalBlocker quiet(Text2);
    Text2->setPlainText(t.left(MessageTextLength));
    Text2->moveCursor(QTextCursor::End);
}

void frmHandCode_Message_Add::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A disabled box cannot take the focus, so an edited message starts in its text.
    if (Text1->isEnabled())
        Text1->setFocus();
    else
        Text2->setFocus();
}

bool frmHandCode_Message_Add::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1 && event->type() == QEvent::FocusIn) SelectAllOnceFocused(Text1);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter never breaks a line; from a filled box it moves on.
            if (watched == Text1 && !Text1->text().isEmpty()) Text2->setFocus();
            if (watched == Text2 && !Text2->toPlainText().isEmpty()) Command1[0]->setFocus();
            // An empty box swallows the key too, and the focus stays where it is.
            if (watched == Text1 || watched == Text2) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmHandCode_Message_Add::Command1_Click(int index)
{
    // Index 1 is the cancel button: PassValue stays empty as load() left it, which tells the
    // caller nothing was saved.
    if (index == 1) {
        reject();
        return;
    }
    MessageEdit edit;
    edit.id = id_;
    edit.handCode = Text1->text();
    edit.text = Text2->toPlainText();
    MessageHooks hooks;
    hooks.userCode = CurUserCode;
    hooks.serverTime = [] { return GetServerTime(); };
    const MessageSaveResult r = SaveMessage(db::AdoConn(), edit, hooks);
    // Shows the tag as SaveMessage() returned it, even when the save did not go through.
    if (!r.handCode.isEmpty()) Text1->setText(r.handCode);
    if (r.outcome == MessageSaveResult::Saved) {
        PassValue = QStringLiteral("OK");
        accept();
        return;
    }
    // Without a save the dialog stays open with the typed text, and the focus goes to the box the
    // result names.
    if (r.focus == MessageRefused::TagBox && Text1->isEnabled()) Text1->setFocus();
    if (r.focus == MessageRefused::TextBox) Text2->setFocus();
}

} // namespace handtags
