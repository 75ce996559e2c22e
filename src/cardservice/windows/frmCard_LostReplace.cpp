/*
 * Lets the user pair a lost card with its replacement and carry out the exchange. Reading fills
 * two labels, and the window keeps the numbers nowhere else: confirming takes them back from there
 * together with the remark. Accepting the lost card and doing the exchange are left to
 * TakeLostCard and RunLostReplace, which get the password prompt and the affirm dialog as
 * callbacks. The window is opened through the name it is registered under.
 */
#include "cardservice/windows/frmCard_LostReplace.h"

#include "app/windows/frmAffirm.h"
#include "cards/CardDialogVars.h"
#include "cardservice/CardLostReplace.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cardservice {

namespace {

// The parent owns the label through Qt's object tree, so callers just keep the pointer.
// autoFillBackground has to be on, since a plain child label does not paint its palette's Window
// colour by itself and the tint would not show.
QLabel* cardLabel(QWidget* parent, const QString& name, const QColor& background)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPointSize(16);
    f.setBold(true);
    l->setFont(f);
    l->setMinimumWidth(240);
    l->setMinimumHeight(36);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, background);
    l->setPalette(p);
    return l;
}

} // namespace

frmCard_LostReplace::frmCard_LostReplace(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_LostReplace"));
    setWindowTitle(LostReplaceCaption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    LabSourceCard = cardLabel(this, QStringLiteral("LabSourceCard"), palette().color(QPalette::Window));
    LabTagCard = cardLabel(this, QStringLiteral("LabTagCard"), QColor(255, 210, 210));
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(QStringLiteral("读卡"), this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        // Capturing i by value gives each button its own index; by reference, both would refer to
        // a loop variable that no longer exists at the click.
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    TxtRemark = new QLineEdit(this);
    TxtRemark->setObjectName(QStringLiteral("TxtRemark"));
    TxtRemark->setMaxLength(200);

    Command2[0] = new QPushButton(QStringLiteral("确认补卡"), this);
    Command2[1] = new QPushButton(QStringLiteral("退 出"), this);
    for (int i = 0; i < 2; ++i) {
        Command2[i]->setObjectName(QStringLiteral("Command2_%1").arg(i));
        Command2[i]->setAutoDefault(false);
        connect(Command2[i], &QPushButton::clicked, this, [this, i] { Command2_Click(i); });
    }
    PressOnEnter(this, {Command1[0], Command1[1], Command2[0], Command2[1]});

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("遗失卡号"), this), 0, 0, Qt::AlignRight);
    grid->addWidget(LabSourceCard, 0, 1);
    grid->addWidget(Command1[0], 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("补卡卡号"), this), 1, 0, Qt::AlignRight);
    grid->addWidget(LabTagCard, 1, 1);
    grid->addWidget(Command1[1], 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("补卡备注"), this), 2, 0, Qt::AlignRight);
    grid->addWidget(TxtRemark, 2, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command2[0]);
    buttons->addWidget(Command2[1]);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The fixed size follows the layout's size hint, so a long number widens the window rather
    // than being cut off.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ReadCard = [this] {
        // PassValue is shared with frmReadCard, so a number left from an earlier reading is wiped
        // first; otherwise a cancelled reading could return the previous card.
        PassValue.clear();
        if (!mainwin::OpenTaskWindow(QStringLiteral("frmReadCard"), windowTitle())) return QString();
        return PassValue;
    };
    AskPassWord = [this](const QString& prompt) {
        // The same variable carries the prompt in and the answer out, which is why it is read only
        // after the dialog has run.
        cards::InputPassWord() = prompt;
        // A prompt that is not there must not answer with what it was given.
        if (!mainwin::OpenTaskWindow(QStringLiteral("frmCard_Input_PassWord"), windowTitle())) return QString();
        return cards::InputPassWord().trimmed();
    };
    Affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };
}

void frmCard_LostReplace::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_LostReplace"), [] {
        frmCard_LostReplace w(ui::ownerWindow());
        w.exec();
    });
}

// Index 1 puts the number straight into the replacement label, so a cancelled reading empties it.
// Index 0 goes through TakeLostCard, and the lost label changes only when that returns a number; a
// refusal or a database error leaves the earlier number standing.
void frmCard_LostReplace::Command1_Click(int index)
{
    const QString number = ReadCard ? ReadCard() : QString();
    if (index == 1) {
        LabTagCard->setText(number);
        return;
    }
    try {
        if (const std::optional<QString> taken = TakeLostCard(db::AdoConn(), number, AskPassWord, windowTitle()))
            LabSourceCard->setText(*taken);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

void frmCard_LostReplace::Command2_Click(int index)
{
    if (index == 1) {
        close();
        return;
    }
    LostReplaceHooks hooks;
    hooks.userCode = CurUserCode;
    hooks.caption = windowTitle();
    hooks.affirm = Affirm;
    // Both cards are cleared before the report; the remark stays for the next.
    hooks.done = [this] {
        LabSourceCard->clear();
        LabTagCard->clear();
    };
    // The values are filled in by position: lost number, replacement number, remark. Swapping the
    // first two would reverse the exchange.
    RunLostReplace(db::AdoConn(), {LabSourceCard->text(), LabTagCard->text(), TxtRemark->text()}, hooks);
}

void RegisterReplaceWindow()
{
    frmCard_LostReplace::registerWindow();
}

} // namespace cardservice
