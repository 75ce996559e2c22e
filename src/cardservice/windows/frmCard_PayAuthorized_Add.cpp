/*
 * Binds a card to a hand tag so that a bill can be authorised beforehand. The card number comes
 * only from the reading window, which leaves it in PassValue, while the tag is typed.
 * Command2_Click passes both to PreAuthorise with the logged-in user's code and a password prompt,
 * and the outcome decides whether the dialog closes or stays for another try.
 * RegisterPreAuthWindow makes the dialog available by name.
 */
#include "cardservice/windows/frmCard_PayAuthorized_Add.h"

#include "cards/windows/frmCard_Input_PassWord.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cardservice {

frmCard_PayAuthorized_Add::frmCard_PayAuthorized_Add(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_PayAuthorized_Add"));
    setWindowTitle(PreAuthCaption);

    LabCardNo = new QLabel(this);
    LabCardNo->setObjectName(QStringLiteral("LabCardNo"));
    LabCardNo->setFrameShape(QFrame::Panel);
    LabCardNo->setFrameShadow(QFrame::Sunken);
    LabCardNo->setMinimumWidth(160);
    TxtHandCode = new QLineEdit(this);
    TxtHandCode->setObjectName(QStringLiteral("TxtHandCode"));
    Command1 = new QPushButton(QStringLiteral("读卡"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // An auto-default button would be pressed by Return from elsewhere in the dialog, so this is
    // turned off for all three buttons.
    Command1->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, &frmCard_PayAuthorized_Add::Command1_Click);
    const char* captions[2] = {"确 认", "退 出"};
    for (int i = 0; i < 2; ++i) {
        Command2[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        Command2[i]->setObjectName(QStringLiteral("Command2_%1").arg(i));
        Command2[i]->setAutoDefault(false);
        // The index is captured by value, because i is gone by the time a button is clicked.
        connect(Command2[i], &QPushButton::clicked, this, [this, i] { Command2_Click(i); });
    }
    PressOnEnter(this, {Command1, Command2[0], Command2[1]});

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("卡号"), this), 0, 0);
    grid->addWidget(LabCardNo, 0, 1);
    grid->addWidget(Command1, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("手牌号"), this), 1, 0);
    grid->addWidget(TxtHandCode, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command2[0]);
    buttons->addWidget(Command2[1]);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(340);

    TxtHandCode->installEventFilter(this);
    AskCardPassWord = [](const QString& prompt) { return cards::InputCardPassWord(prompt); };
}

// Return in the tag box moves to "确 认" instead of submitting at once, so confirming stays a
// separate step.
bool frmCard_PayAuthorized_Add::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TxtHandCode && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!TxtHandCode->text().isEmpty()) Command2[0]->setFocus();
            // Return is swallowed even when the box is empty; passed on, it would go to the line
            // edit and then to the dialog's own handling.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmCard_PayAuthorized_Add::Command1_Click()
{
    // Emptied first, so that a value left by another window is not taken for a card when the
    // reading is cancelled.
    PassValue.clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmReadCard"), PreAuthCaption);
    // A cancelled reading empties the card shown.
    LabCardNo->setText(PassValue);
    TxtHandCode->setFocus();
}

void frmCard_PayAuthorized_Add::Command2_Click(int index)
{
    if (index == 1) {
        reject();
        return;
    }
    // Neither field is checked here: an empty card or tag goes to PreAuthorise as it is.
    const PreAuthResult r =
        PreAuthorise(db::AdoConn(), LabCardNo->text(), TxtHandCode->text(), CurUserCode, AskCardPassWord);
    // Done before the outcome is looked at, so a refused tag is also shown in the form
    // PreAuthorise returned.
    if (!r.handCode.isEmpty()) TxtHandCode->setText(r.handCode);
    switch (r.outcome) {
    case PreAuthResult::Done:
        accept();
        break;
    case PreAuthResult::UnknownTag:
    case PreAuthResult::TagNotOut:
        // Both outcomes concern the tag, so its text is selected and the next one typed replaces
        // it.
        TxtHandCode->setFocus();
        TxtHandCode->selectAll();
        break;
    default:
        // Other outcomes keep the dialog open with its fields unchanged.
        break;
    }
}

void RegisterPreAuthWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_PayAuthorized_Add"), [] {
        // A new dialog for each opening, so no card or tag carries over from the last one.
        frmCard_PayAuthorized_Add w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace cardservice
