/*
 * Takes a deposit, on a base window that can also be set up for refunds. Typing or reading a tag
 * and then entering the amount box loads the summary into Text3; confirm() gathers the boxes into
 * a form, has it checked, writes the resulting plan and passes the outcome to finish(). Check1
 * switches between one amount with one method and a split in the payment grid, which shares its
 * place with Text3. A change of tag discards the split and the summary, since both belong to the
 * former tag.
 */
#include "handtags/windows/frmHandCode_Deposit_Add.h"

#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/windows/frmAffirm.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "handtags/DepositReceipt.h"
#include "handtags/DepositTaking.h"
#include "handtags/HandTag.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace handtags {

// The refund flag picks the labels here and is passed on when the summary is loaded; the rest of
// the window is the same for both kinds.
DepositEntryWindow::DepositEntryWindow(const QString& caption, bool refund, QWidget* parent)
    : QDialog(parent), caption_(caption), refund_(refund)
{
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ComputerName = ReadComputerName();

    const QStringList labels = refund ? QStringList{QStringLiteral("手牌号"), QStringLiteral("退款金额"), QStringLiteral("退款方式")}
                                      : QStringList{QStringLiteral("手牌号"), QStringLiteral("付款金额"), QStringLiteral("付款方式")};
    for (int i = 0; i < 3; ++i) Label1[i] = new QLabel(labels[i], this);
    QFont big = font();
    big.setPointSize(16);
    big.setBold(true);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text2 = new QLineEdit(QStringLiteral("0"), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    for (QLineEdit* e : {Text1, Text2}) {
        e->setFont(big);
        e->setAlignment(Qt::AlignCenter);
        e->installEventFilter(this);
    }
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->installEventFilter(this);
    Check1 = new QCheckBox(refund ? QStringLiteral("多种方式退款") : QStringLiteral("多种付款方式付款"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Command1[0] = new QPushButton(QStringLiteral("确  认"), this);
    Command1[1] = new QPushButton(QStringLiteral("退  出"), this);
    // Without this, Enter in an edit box would also press a button through QDialog's auto-default
    // handling, while here it should only move the focus.
    for (QPushButton* b : Command1) b->setAutoDefault(false);
    PressOnEnter(this, {Command1[0], Command1[1]});
    Text3 = new QPlainTextEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setReadOnly(true);
    Text3->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MulitiPC_Control1 = new MulitiPC_Control(db::AdoConn(), this);
    MulitiPC_Control1->setObjectName(QStringLiteral("MulitiPC_Control1"));
    MulitiPC_Control1->hide();

    auto* form = new QGridLayout;
    form->addWidget(Label1[0], 0, 0);
    form->addWidget(Text1, 0, 1);
    form->addWidget(Label1[1], 1, 0);
    form->addWidget(Text2, 1, 1);
    form->addWidget(Label1[2], 2, 0);
    form->addWidget(Combo1, 2, 1);
    form->addWidget(Check1, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    // The panel lies exactly where the payment grid lies: one cell for both.
    auto* panel = new QGridLayout;
    panel->addWidget(Text3, 0, 0);
    panel->addWidget(MulitiPC_Control1, 0, 0);
    auto* all = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addLayout(form);
    left->addStretch();
    left->addLayout(buttons);
    all->addLayout(left);
    all->addLayout(panel, 1);
    setFixedSize(720, 300);

    Timer1 = new CardReadRequest(this);
    connect(Timer1, &CardReadRequest::CardRead, this, &DepositEntryWindow::CardRead);
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
    // In split mode the grid owns the amount: each new total is copied into Text2, which is
    // disabled for typing.
    connect(MulitiPC_Control1, &MulitiPC_Control::ChangeValue, this, [this](Money total) { Text2->setText(total.toString()); });
    // Drops what was shown for the former tag. Unticking Check1 runs Check1_Click(), which also
    // resets the amount to 0. settingTag_ holds all this back while setStoredTag() rewrites the
    // same tag.
    connect(Text1, &QLineEdit::textChanged, this, [this] {
        if (settingTag_) return;
        if (Check1->isChecked()) Check1->setChecked(false);
        Text3->clear();
    });
    connect(Text1, &QLineEdit::returnPressed, this, [this] {
        if (Text2->isEnabled()) Text2->setFocus();
    });
    connect(Text2, &QLineEdit::returnPressed, this, [this] {
        if (Combo1->isEnabled()) Combo1->setFocus();
    });
    connect(Command1[0], &QPushButton::clicked, this, [this] { RunHandler([this] { Command1_Click(0); }); });
    connect(Command1[1], &QPushButton::clicked, this, [this] { Command1_Click(1); });

    try {
        for (const PayMethodEntry& e : DepositPayMethods(db::AdoConn())) {
            Combo1->addItem(e.text);
            // Appended in step with Combo1, because chosenCode() finds the code by the combo's
            // index.
            PayMentCodes << e.code;
        }
    } catch (const db::DbError& e) {
        sayFailed(CashierReason(e));
    }
    if (Combo1->count() > 0) Combo1->setCurrentIndex(0);
    StartReadHandCard();
}

void DepositEntryWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
    MulitiPC_Control1->TdbOnInit();
}

// Entering Text2 is what loads the summary, so moving on from the tag by Enter, Tab or mouse has
// the same effect. Enter in Combo1 moves to the confirm button without pressing it, and only while
// that button is enabled.
bool DepositEntryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == Text1 || watched == Text2)) {
        auto* box = static_cast<QLineEdit*>(watched);
        SelectAllOnceFocused(box);
        box->selectAll();
        // Not when the focus only comes back from a message box or another
        // window: the panel's own refusal would show again and again.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        if (watched == Text2 && why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) ShowHandDeposit();
    } else if (event->type() == QEvent::KeyPress && watched == Combo1) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Command1[0]->isEnabled()) {
            Command1[0]->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DepositEntryWindow::sayFailed(const QString& reason)
{
    box::MsgBox(DepositFailedText + u'\n' + reason, box::vbCritical, caption_);
}

// Shows the summary of the typed tag or the reason it is refused. None means only that there was
// no refusal: a database error is reported here and returns None as well, with the panel left
// empty.
DepositSummary::Refusal DepositEntryWindow::ShowHandDeposit()
{
    Text3->clear();
    DepositSummary s;
    try {
        // The qualified name calls the namespace's function; unqualified, the name would find this
        // member first.
        s = handtags::ShowHandDeposit(db::AdoConn(), Text1->text(), refund_);
    } catch (const db::DbError& e) {
        sayFailed(CashierReason(e));
        return DepositSummary::None;
    }
    if (s.refusal != DepositSummary::None) {
        box::MsgBox(s.message, box::vbInformation, caption_);
        Text1->setFocus();
        return s.refusal;
    }
    Text3->setPlainText(s.text);
    return DepositSummary::None;
}

void DepositEntryWindow::StartReadHandCard()
{
    try {
        Timer1->StartReadCard(DepositRequestType);
    } catch (const db::DbError&) {
        // Without a request the tag is typed; the window works on.
    }
}

// Switches between the single payment and the split. The amount returns to 0 both ways, so a typed
// figure is not carried into the grid's total, nor the total into a single payment.
void DepositEntryWindow::Check1_Click()
{
    Text2->setText(QStringLiteral("0"));
    if (Check1->isChecked()) {
        Text2->setEnabled(false);
        Combo1->setEnabled(false);
        Text3->hide();
        MulitiPC_Control1->show();
        MulitiPC_Control1->C_UserCode = CurUserCode;
        MulitiPC_Control1->C_Computer_Name = ComputerName;
        try {
            // If the load fails, the message is shown and the window stays in split mode;
            // unticking Check1 leads back.
            MulitiPC_Control1->TdbLoad();
        } catch (const db::DbError& e) {
            sayFailed(CashierReason(e));
        }
    } else {
        Text2->setEnabled(true);
        Text1->setFocus();
        Combo1->setEnabled(true);
        MulitiPC_Control1->hide();
        Text3->show();
    }
}

void DepositEntryWindow::Command1_Click(int index)
{
    if (index == 1) {
        close();
        return;
    }
    confirm();
}

void DepositEntryWindow::focusAmount()
{
    // Going through Text1 makes the next call a real change of focus. If Text2 already had the
    // focus, setFocus() would raise no event and the summary of the new tag would not load.
    Text1->setFocus();
    Text2->setFocus();
    // A window without the focus gets no focus event: the panel all the same.
    if (!Text2->hasFocus()) {
        Text2->selectAll();
        ShowHandDeposit();
    }
}

void DepositEntryWindow::CardRead(const QString& chip)
{
    // Holds polling until the function returns, so a further card cannot be reported while a
    // message about this one is open.
    const auto paused = Timer1->pausePolling();
    const QString tag = ReadTagCard(chip, caption_);
    if (tag.isEmpty()) return;
    Text1->setText(tag);
    // Needed although a changed tag unticks the box by itself: when the same tag is read again,
    // setText() emits no textChanged. It also has to come before focusAmount(), because Text2 is
    // disabled in split mode and could not take the focus.
    if (Check1->isChecked()) Check1->setChecked(false);
    focusAmount();
}

// Makes sure the cashier has had the summary before confirming. A filled panel or an empty tag
// passes at once; otherwise the summary is loaded now. Only the Quote refusal stops the
// confirmation here; after another refusal it goes on to CheckDepositTaking().
bool DepositEntryWindow::summaryBeforeConfirm()
{
    if (!Text3->toPlainText().isEmpty() || Text1->text().isEmpty()) return true;
    return ShowHandDeposit() != DepositSummary::Quote;
}

QString DepositEntryWindow::chosenCode() const
{
    const int i = Combo1->currentIndex();
    // Empty when no method is selected, as happens when the list of methods could not be loaded.
    return i >= 0 && i < PayMentCodes.size() ? PayMentCodes.at(i) : QString();
}

void DepositEntryWindow::setStoredTag(const QString& tag)
{
    if (tag.isEmpty() || Text1->text() == tag) return;
    // Only the letter case or blanks differ: the split and the panel stay.
    settingTag_ = true;
    // textChanged is emitted inside setText(), so raising the flag around this one call is enough.
    // With "a01" typed and "A01" stored, the box changes while the amount, split and summary
    // remain.
    Text1->setText(tag);
    settingTag_ = false;
}

// Handles the three outcomes of a write, the unknown one first, since it must not be taken for a
// failure. After an unknown or failed write the boxes stay enabled; only success locks them.
void DepositEntryWindow::finish(const DepositWriteResult& result, const CommitParticulars& request)
{
    if (result.unknown) {
        // Neither done nor undone: not the failure box, whose words say
        // undone. Kept until the station knows, with the deposits for the
        // receipt, before the cashier reads of it.
        KeptCommits::keepAndTell(db::AdoConn(), request, *result.unknown, caption_, DepositSlip(*result.unknown),
                                 result.reason);
        return;
    }
    if (!result.ok) {
        sayFailed(result.reason);
        return;
    }
    // A taking or refund on the tag found in before is no longer alike a later one.
    KeptCommits::done(request);
    box::MsgBox(QStringLiteral("操作完成！"), box::vbInformation, caption_);
    // Locks the finished entry so that it cannot be confirmed twice. Command1[1] is left out, so
    // the window can still be closed.
    for (QWidget* w : std::initializer_list<QWidget*>{Text1, Text2, Text3, Combo1, Command1[0], Check1}) w->setEnabled(false);
    MulitiPC_Control1->SetEnabled(false);
    // Comes last, when the write has succeeded and the boxes are locked, so nothing that happens
    // while printing can lead to a second write of this entry.
    PrintDepositReceipts(db::AdoConn(), result.touched, caption_, true);
}

// ---- the taking ---------------------------------------------------------------

frmHandCode_Deposit_Add::frmHandCode_Deposit_Add(QWidget* parent) : DepositEntryWindow(DepositAddCaption, false, parent)
{
    setObjectName(QStringLiteral("frmHandCode_Deposit_Add"));
    // Kept as a callable so that the check can ask for the confirmation when it needs it; the user
    // code is read from AffirmUserCode after the dialog has closed.
    Affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };
}

void frmHandCode_Deposit_Add::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Deposit_Add"), [] {
        frmHandCode_Deposit_Add w(ui::ownerWindow());
        w.exec();
    });
}

// Carries a taking from the boxes to the write. Nothing is written before CheckDepositTaking()
// returns a plan; a database error during the check is reported and ends the attempt with the
// entry unchanged.
void frmHandCode_Deposit_Add::confirm()
{
    if (!summaryBeforeConfirm()) return;
    TakingForm f;
    f.typedTag = Text1->text();
    f.amountText = Text2->text();
    f.split = Check1->isChecked();
    f.payMentCode = chosenCode();
    f.methodText = Combo1->currentText();
    f.cashier = CurUserCode;
    f.computerName = ComputerName;
    MulitiPC_Control* grid = MulitiPC_Control1;
    // The grid's own check and the confirmation dialog are passed as functions, so
    // CheckDepositTaking() decides whether and when they run.
    TakingDialogs dialogs{[grid] { return grid->CheckData(); }, Affirm};

    TakingCheck c;
    try {
        c = CheckDepositTaking(db::AdoConn(), f, dialogs);
    } catch (const db::DbError& e) {
        sayFailed(CashierReason(e));
        return;
    }
    // Done before the plan is looked at, so the box shows the stored spelling even when the check
    // ends without a write.
    setStoredTag(c.storedTag);
    if (c.focus == TakingCheck::TagBox) Text1->setFocus();
    // Entering Text2 passes through the event filter and so loads the summary again.
    if (c.focus == TakingCheck::AmountBox) Text2->setFocus();
    if (!c.plan) return;
    // The write gets the server's time, not the station's clock, and c.request goes along so that
    // finish() can keep an unknown outcome or mark the request as done.
    finish(WriteDepositTaking(db::AdoConn(), *c.plan, GetServerTime()), c.request);
}

} // namespace handtags
