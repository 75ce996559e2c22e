/*
 * Moves money, gift money and points from one card to another. The source card can only be read
 * and must be accepted by TakeSourceCard, while the target may be read or typed. The amounts are
 * typed, or filled with the source's whole balance by the check box. Command2_Click gathers the
 * five texts into a form and leaves the transfer to RunVirement, which calls back through hooks
 * for the supervisor and for clearing the window. Reading, password prompt and supervisor dialog
 * are function members, so they can be replaced.
 */
#include "cardservice/windows/frmCard_Virement.h"

#include "app/windows/frmAffirm.h"
#include "cards/CardDialogVars.h"
#include "cardservice/CardVirement.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace cardservice {

namespace {

// Works on its own copy, so the dialog's font that is passed in stays as it is.
QFont bigger(QFont f, int points)
{
    f.setPointSize(points);
    f.setBold(true);
    return f;
}

} // namespace

frmCard_Virement::frmCard_Virement(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_Virement"));
    setWindowTitle(VirementCaption);
    // This replaces the whole set of flags, so the title bar keeps only its caption and close
    // button. The fixed size hint goes with the layout's SetFixedSize below, which holds the
    // dialog at the size its contents ask for.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    const QStringList captions{QStringLiteral("转帐金额"), QStringLiteral("转帐积分"), QStringLiteral("从"),
                               QStringLiteral("转出到"), QStringLiteral("转帐赠送金额")};
    // The index follows the caption list, not the screen: from top to bottom the grid below places
    // labels 2, 3, 0, 4 and 1.
    for (int i = 0; i < 5; ++i) {
        Label2[i] = new QLabel(captions[i], this);
        Label2[i]->setObjectName(QStringLiteral("Label2_%1").arg(i));
    }
    const QFont cardFont = bigger(font(), 16);
    const QFont amountFont = bigger(font(), 18);

    // A label drawn like an input box: the source number cannot be typed, so it gets here only
    // through Command1_Click.
    LabSourceCard = new QLabel(this);
    LabSourceCard->setObjectName(QStringLiteral("LabSourceCard"));
    LabSourceCard->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LabSourceCard->setAutoFillBackground(true);
    LabSourceCard->setBackgroundRole(QPalette::Base);
    LabSourceCard->setAlignment(Qt::AlignCenter);
    LabSourceCard->setFont(cardFont);
    LabSourceCard->setMinimumWidth(220);

    TxtTagCard = new QLineEdit(this);
    TxtTagCard->setObjectName(QStringLiteral("TxtTagCard"));
    TxtTagCard->setAlignment(Qt::AlignCenter);
    TxtTagCard->setFont(cardFont);

    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(QStringLiteral("读卡"), this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    CheckALL = new QCheckBox(QStringLiteral("转出全部余额"), this);
    CheckALL->setObjectName(QStringLiteral("CheckALL"));
    // Connected to clicked and not to toggled, so only the user's own click fills or clears the
    // amounts, not a setChecked in code.
    connect(CheckALL, &QCheckBox::clicked, this, [this] { CheckALL_Click(); });

    // Pointers to the members let one loop build all three boxes; this list and the names below
    // must stay in the same order.
    QLineEdit** amounts[] = {&TxtCardMoney, &TxtGiftMoney, &TxtCardJiFen};
    const char* names[] = {"TxtCardMoney", "TxtGiftMoney", "TxtCardJiFen"};
    QPalette red = palette();
    red.setColor(QPalette::Text, Qt::red);
    for (int i = 0; i < 3; ++i) {
        QLineEdit* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(names[i]));
        e->setAlignment(Qt::AlignCenter);
        e->setFont(amountFont);
        e->setPalette(red);
        e->installEventFilter(this);
        *amounts[i] = e;
    }
    // The target box is added here because it is built outside the loop; all four input boxes then
    // share the select-on-focus behaviour.
    TxtTagCard->installEventFilter(this);

    Command2[0] = new QPushButton(QStringLiteral("确认转帐"), this);
    Command2[1] = new QPushButton(QStringLiteral("退 出"), this);
    for (int i = 0; i < 2; ++i) {
        Command2[i]->setObjectName(QStringLiteral("Command2_%1").arg(i));
        Command2[i]->setAutoDefault(false);
        connect(Command2[i], &QPushButton::clicked, this, [this, i] { Command2_Click(i); });
    }
    PressOnEnter(this, {Command1[0], Command1[1], Command2[0], Command2[1]});

    auto* grid = new QGridLayout;
    grid->addWidget(Label2[2], 0, 0, Qt::AlignRight);
    grid->addWidget(LabSourceCard, 0, 1);
    grid->addWidget(Command1[0], 0, 2);
    grid->addWidget(Label2[3], 1, 0, Qt::AlignRight);
    grid->addWidget(TxtTagCard, 1, 1);
    grid->addWidget(Command1[1], 1, 2);
    grid->addWidget(CheckALL, 2, 1);
    grid->addWidget(Label2[0], 3, 0, Qt::AlignRight);
    grid->addWidget(TxtCardMoney, 3, 1);
    grid->addWidget(Label2[4], 4, 0, Qt::AlignRight);
    grid->addWidget(TxtGiftMoney, 4, 1);
    grid->addWidget(Label2[1], 5, 0, Qt::AlignRight);
    grid->addWidget(TxtCardJiFen, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command2[0]);
    buttons->addWidget(Command2[1]);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    TxtCardMoney->setFocus();

    ReadCard = [this] {
        // Emptied first, so a cancelled reading gives "" and not what another window left there.
        PassValue.clear();
        if (!mainwin::OpenTaskWindow(QStringLiteral("frmReadCard"), windowTitle())) return QString();
        return PassValue;
    };
    AskPassWord = [this](const QString& prompt) {
        // The same variable carries the prompt in and the password out, so it has to be set before
        // each opening and read straight after it.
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

bool frmCard_Virement::eventFilter(QObject* watched, QEvent* event)
{
    // A box selects its whole text when it gets the focus.
    if (event->type() == QEvent::FocusIn)
        if (auto* e = qobject_cast<QLineEdit*>(watched)) SelectAllOnceFocused(e);
    // The event is only watched: it still reaches the box, which needs it to take the focus.
    return QDialog::eventFilter(watched, event);
}

void frmCard_Virement::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Virement"), [] {
        // Built anew for each opening, so no card or amount is left from an earlier transfer.
        frmCard_Virement w(ui::ownerWindow());
        w.exec();
    });
}

void frmCard_Virement::Command1_Click(int index)
{
    // Calling an empty std::function throws, so a missing reader counts as a cancelled reading.
    const QString number = ReadCard ? ReadCard() : QString();
    if (index == 1) {
        // The target is taken as read, without a check at this point, and a cancelled reading
        // empties the box.
        TxtTagCard->setText(number);
        return;
    }
    try {
        const std::optional<QString> taken = TakeSourceCard(db::AdoConn(), number, AskPassWord, windowTitle());
        // A source that is not accepted leaves the earlier one in place, together with its
        // amounts.
        if (!taken) return;
        LabSourceCard->setText(*taken);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbCritical, windowTitle());
        return;
    }
    // With the box ticked the amounts still belong to the previous source and must be read again.
    // This has to follow the setText above, because CheckALL_Click takes the card from the label.
    if (CheckALL->isChecked()) CheckALL_Click();
}

void frmCard_Virement::CheckALL_Click()
{
    const QString source = LabSourceCard->text();
    // Without a source there is no balance to read, but the tick stays; Command1_Click then fills
    // the amounts once a source has been accepted.
    if (source.isEmpty()) return;
    if (!CheckALL->isChecked()) {
        // Unticking empties all three boxes, including amounts changed by hand since they were
        // filled.
        TxtCardMoney->clear();
        TxtGiftMoney->clear();
        TxtCardJiFen->clear();
        return;
    }
    try {
        // No result leaves the boxes as they are. The texts are the balances at this moment and
        // can still be edited before the transfer.
        if (const auto texts = SourceBalanceTexts(db::AdoConn(), source)) {
            TxtCardMoney->setText(texts->money);
            TxtGiftMoney->setText(texts->gift);
            TxtCardJiFen->setText(texts->points);
        }
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

void frmCard_Virement::Command2_Click(int index)
{
    if (index == 1) {
        close();
        return;
    }
    VirementHooks hooks;
    hooks.userCode = CurUserCode;
    hooks.caption = windowTitle();
    // Copied at the click, so a replacement put into Affirm earlier is the one used.
    hooks.affirm = Affirm;
    // The window is ready for the next transfer before the report, whatever
    // the printer does; a refusal or a failure leaves everything in place.
    hooks.done = [this] {
        // The check box is not reset: if it is ticked, the next source card fills in its whole
        // balance at once.
        LabSourceCard->clear();
        TxtTagCard->clear();
        TxtCardMoney->clear();
        TxtGiftMoney->clear();
        TxtCardJiFen->clear();
    };
    // Filled by position in the order source, target, money, gift money, points. All five are
    // strings, so the compiler would not notice two of them swapped.
    const VirementForm form{LabSourceCard->text(), TxtTagCard->text(), TxtCardMoney->text(), TxtGiftMoney->text(),
                            TxtCardJiFen->text()};
    // The texts go in exactly as typed, with no check or conversion in this window.
    RunVirement(db::AdoConn(), form, hooks);
}

void RegisterTransferWindow()
{
    frmCard_Virement::registerWindow();
}

} // namespace cardservice
