/*
 * Asks for a card number and a reason and pauses that card. The number is typed or comes from the
 * card reader dialog through the shared PassValue, and an event filter on both boxes leads Enter
 * from the number to the reason to the confirm button. Confirming hands the texts, the user code
 * and two callbacks to PauseCard, and the dialog closes as accepted only if that reports Done.
 */
#include "cardservice/windows/frmCard_Pause_Add.h"

#include "app/windows/frmAffirm.h"
#include "cardservice/CardPause.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cardservice {

frmCard_Pause_Add::frmCard_Pause_Add(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_Pause_Add"));
    setWindowTitle(PauseCaption);

    TxtCardNo = new QLineEdit(this);
    TxtCardNo->setObjectName(QStringLiteral("TxtCardNo"));
    TxtCardNo->setMaxLength(20);
    TxtRemark = new QLineEdit(this);
    TxtRemark->setObjectName(QStringLiteral("TxtRemark"));
    CmdRead = new QPushButton(QStringLiteral("读卡"), this);
    CmdRead->setObjectName(QStringLiteral("CmdRead"));
    CmdRead->setAutoDefault(false);
    const char* captions[2] = {"确 认", "取 消"};
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    connect(CmdRead, &QPushButton::clicked, this, &frmCard_Pause_Add::CmdRead_Click);
    PressOnEnter(this, {CmdRead, Command1[0], Command1[1]});

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("卡号"), this), 0, 0);
    grid->addWidget(TxtCardNo, 0, 1);
    grid->addWidget(CmdRead, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("原因"), this), 1, 0);
    grid->addWidget(TxtRemark, 1, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    // The filter has to be installed on both boxes, as focus and key events go to the box itself
    // and not to the dialog first.
    TxtCardNo->installEventFilter(this);
    TxtRemark->installEventFilter(this);

    Affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };
}

void frmCard_Pause_Add::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TxtCardNo->setFocus();
}

// Focus events are passed on after the selection is requested, so the box still handles them.
// Enter is swallowed even in an empty box, which keeps it from reaching the dialog's own key
// handling.
bool frmCard_Pause_Add::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && event->type() == QEvent::FocusIn) SelectAllOnceFocused(box);
    if (box && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter moves on only from a filled box.
            if (!box->text().isEmpty()) (box == TxtCardNo ? static_cast<QWidget*>(TxtRemark) : Command1[0])->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmCard_Pause_Add::CmdRead_Click()
{
    // Clearing first makes an empty PassValue afterwards mean that no card was read; both boxes
    // then keep what was typed.
    PassValue.clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmReadCard"), PauseCaption);
    if (PassValue.isEmpty()) return;
    TxtCardNo->setText(PassValue);
    TxtRemark->setFocus();
}

void frmCard_Pause_Add::Command1_Click(int index)
{
    if (index == 1) {
        reject();
        return;
    }
    PauseHooks hooks;
    hooks.userCode = CurUserCode;
    hooks.affirm = Affirm;
    hooks.serverTime = [] { return GetServerTime(); };
    const PauseResult r = PauseCard(db::AdoConn(), TxtCardNo->text(), TxtRemark->text(), hooks);
    // With other outcomes the dialog stays open with number and reason intact, so the user can
    // correct them and confirm again.
    if (r.outcome == PauseResult::Done) accept();
}

} // namespace cardservice
