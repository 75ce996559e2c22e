/*
 * Collects how a card issue or a top-up is paid: the received amount, arrears, a mobile payment,
 * one method or several, another card as payer, and the sale user. The amounts live in the text of
 * the labels, and CalcRecvMoney() works out the received one from the price, the mobile payment
 * and the arrears. In a top-up, paying by several methods and paying by card exclude each other,
 * and each handler unticks the other box before it disables the method list. The host takes part
 * through optional callbacks such as price and relayout; Load() fills the choices and state()
 * gathers the entries for a commit.
 */
#include "cardservice/windows/CardPayPanel.h"

#include "app/windows/frmAffirm.h"
#include "checkout/PayRecords.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace cardservice {

namespace {

const QString TotalPrefix = QStringLiteral("兑换本位币金额合计：");

} // namespace

// Creates every control in both modes, so the other methods can use the pointers without testing
// for null. The mode decides the wording and which controls are hidden.
CardPayPanel::CardPayPanel(db::Database& db, PayPanelMode mode, QWidget* parent)
    : QWidget(parent), db_(db), mode_(mode)
{
    const bool topUp = mode == PayPanelMode::TopUp;
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    // The labels start at 0 because they are the store of the amounts and are read back before
    // anything has been calculated.
    auto amountLabel = [this](const char* name) {
        auto* l = new QLabel(QStringLiteral("0"), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setMinimumWidth(90);
        return l;
    };

    Label5[0] = amountLabel("Label5_0");
    Label5[1] = amountLabel("Label5_1");
    arrearsCaption_ = new QLabel(QStringLiteral("欠收"), this);
    Command4 = new QPushButton(QStringLiteral("输入欠收金额"), this);
    Command4->setObjectName(QStringLiteral("Command4"));
    grid->addWidget(new QLabel(topUp ? QStringLiteral("现收额") : QStringLiteral("实收"), this), 0, 0);
    grid->addWidget(Label5[0], 0, 1);
    grid->addWidget(arrearsCaption_, 0, 2);
    grid->addWidget(Label5[1], 0, 3);
    grid->addWidget(Command4, 0, 4);

    // The issue window has no mobile payment and no pay by card: the
    // controls exist, hidden and disabled for the window's life.
    mobileCaption_ = new QLabel(QStringLiteral("手机支付额"), this);
    LabMobilePayMoney = amountLabel("LabMobilePayMoney");
    CmdMobilePay = new QPushButton(QStringLiteral("手机支付"), this);
    CmdMobilePay->setObjectName(QStringLiteral("CmdMobilePay"));
    grid->addWidget(mobileCaption_, 1, 0);
    grid->addWidget(LabMobilePayMoney, 1, 1);
    grid->addWidget(CmdMobilePay, 1, 2);

    Combo2[0] = new QComboBox(this);
    Combo2[0]->setObjectName(QStringLiteral("Combo2_0"));
    grid->addWidget(new QLabel(QStringLiteral("付款方式"), this), 2, 0);
    grid->addWidget(Combo2[0], 2, 1, 1, 2);

    Check2 = new QCheckBox(topUp ? QStringLiteral("使用多种付款方式") : QStringLiteral("多付款方式及币种"), this);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check1 = new QCheckBox(QStringLiteral("使用贵宾卡付款"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    grid->addWidget(Check2, 3, 0, 1, 2);
    grid->addWidget(Check1, 3, 2, 1, 2);

    FrameCard = new QFrame(this);
    FrameCard->setObjectName(QStringLiteral("FrameCard"));
    auto* cardRow = new QHBoxLayout(FrameCard);
    cardRow->setContentsMargins(0, 0, 0, 0);
    Label7 = amountLabel("Label7");
    // This label holds a card number and not an amount, so the starting 0 is removed; it stays
    // empty until a card is read.
    Label7->setText(QString());
    Label7->setMinimumWidth(140);
    Command5 = new QPushButton(QStringLiteral("刷卡"), FrameCard);
    Command5->setObjectName(QStringLiteral("Command5"));
    cardRow->addWidget(new QLabel(QStringLiteral("卡号"), FrameCard));
    cardRow->addWidget(Label7);
    cardRow->addWidget(Command5);
    cardRow->addStretch();
    grid->addWidget(FrameCard, 4, 0, 1, 5);

    MulitiPC_Control1 = new MulitiPC_Control(db, this);
    MulitiPC_Control1->setObjectName(QStringLiteral("MulitiPC_Control1"));
    MulitiPC_Control1->setMinimumHeight(140);
    Text4 = new QLineEdit(TotalPrefix + QStringLiteral("0"), this);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setReadOnly(true);
    grid->addWidget(MulitiPC_Control1, 5, 0, 1, 5);
    grid->addWidget(Text4, 6, 0, 1, 5);

    OptSaleUser[0] = new QRadioButton(QStringLiteral("操作员"), this);
    OptSaleUser[1] = new QRadioButton(QStringLiteral("技师"), this);
    OptSaleUser[0]->setObjectName(QStringLiteral("OptSaleUser_0"));
    OptSaleUser[1]->setObjectName(QStringLiteral("OptSaleUser_1"));
    ComSaleUser = new QComboBox(this);
    ComSaleUser->setObjectName(QStringLiteral("ComSaleUser"));
    ComSaleUser->setEditable(true);
    grid->addWidget(new QLabel(QStringLiteral("销售人："), this), 7, 0);
    grid->addWidget(OptSaleUser[0], 7, 1);
    grid->addWidget(OptSaleUser[1], 7, 2);
    grid->addWidget(ComSaleUser, 7, 3, 1, 2);

    // Both tick boxes start unticked, so the parts they reveal start hidden. Text4 appears in
    // top-up mode alone; an issue shows the split's total in the control's own tip.
    FrameCard->hide();
    MulitiPC_Control1->hide();
    Text4->hide();
    if (!topUp) {
        for (QWidget* w : {static_cast<QWidget*>(Check1), static_cast<QWidget*>(mobileCaption_),
                           static_cast<QWidget*>(LabMobilePayMoney), static_cast<QWidget*>(CmdMobilePay)}) {
            w->hide();
            w->setEnabled(false);
        }
    }

    // clicked comes from the user's action and not from setChecked(), so code that changes a box
    // or radio button has to call the handler itself, as untickSeveral(), untickCard() and
    // SelectOperatorIfNone() do.
    connect(Check2, &QCheckBox::clicked, this, [this] { Check2_Click(); });
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(CmdMobilePay, &QPushButton::clicked, this, [this] { CmdMobilePay_Click(); });
    connect(OptSaleUser[0], &QRadioButton::clicked, this, [this] { OptSaleUser_Click(0); });
    connect(OptSaleUser[1], &QRadioButton::clicked, this, [this] { OptSaleUser_Click(1); });
    connect(MulitiPC_Control1, &MulitiPC_Control::ChangeValue, this,
            [this](Money total) { MulitiPC_Control1_ChangeValue(total); });
}

CardPayPanel::~CardPayPanel() = default;

QString CardPayPanel::title() const
{
    // The host's caption goes first; without one, messages carry the title of the top-level window
    // that holds the panel.
    return caption ? caption() : window()->windowTitle();
}

void CardPayPanel::relayoutHost()
{
    // Called after parts have been shown or hidden, so the host sees the new layout. The hook is
    // optional.
    if (relayout) relayout();
}

// ---- amounts -------------------------------------------------------------------

Money CardPayPanel::received() const
{
    // The label's text is the only place this amount is kept, so whatever PanelText writes must be
    // readable by PanelAmount.
    return PanelAmount(Label5[0]->text());
}

Money CardPayPanel::arrears() const
{
    return PanelAmount(Label5[1]->text());
}

Money CardPayPanel::mobile() const
{
    return PanelAmount(LabMobilePayMoney->text());
}

void CardPayPanel::setReceived(Money received)
{
    Label5[0]->setText(PanelText(received));
}

void CardPayPanel::setArrears(Money arrears)
{
    Label5[1]->setText(PanelText(arrears));
}

// In a top-up by amount the arrears caption, label and button disappear, yet the arrears figure is
// still passed on, together with the flag that tells ReceivedAmount which case applies. A host
// without a price hook counts as a price of zero.
void CardPayPanel::CalcRecvMoney()
{
    // The order of the tests matters: the hook is called last, in top-up mode and when set, since
    // calling an empty std::function throws.
    const bool byAmount = mode_ == PayPanelMode::TopUp && amountMode && amountMode();
    if (mode_ == PayPanelMode::TopUp) {
        arrearsCaption_->setVisible(!byAmount);
        Label5[1]->setVisible(!byAmount);
        Command4->setVisible(!byAmount);
    }
    setReceived(ReceivedAmount(mode_, byAmount, price ? price() : Money(), mobile(), arrears()));
}

// ---- load -------------------------------------------------------------------------

void CardPayPanel::Load()
{
    // The box and PayMentCodes run in parallel: the entry at index i has the code at index i. Both
    // are emptied first so that a second Load() does not double them.
    Combo2[0]->clear();
    PayMentCodes.clear();
    for (const CodedEntry& e : PayMethodEntries(db_)) {
        Combo2[0]->addItem(e.text);
        PayMentCodes << e.code;
    }
    // Without any method the index is -1, and state() then reports an empty code.
    Combo2[0]->setCurrentIndex(PayMentCodes.isEmpty() ? -1 : 0);

    MulitiPC_Control1->TdbOnInit();
    // An issue does not ask for this setting, because its Check1 was hidden for good in the
    // constructor.
    if (mode_ == PayPanelMode::TopUp) Check1->setVisible(PayByOtherCardAllowed(db_));
}

// ---- several methods --------------------------------------------------------------

void CardPayPanel::untickSeveral()
{
    {
        // The inner braces end the blocker before the handler runs, so signals sent from there get
        // through again. The handler is called directly to restore the method list and hide the
        // split.
        const QSignalBlocker block(Check2);
        Check2->setChecked(false);
    }
    Check2_Click();
}

// Runs for ticking and unticking alike and goes by the state the box now has. When ticking, the
// amount is tested before anything changes, so a refusal has just the tick to take back.
void CardPayPanel::Check2_Click()
{
    if (!Check2->isChecked()) {
        Combo2[0]->setEnabled(true);
        MulitiPC_Control1->hide();
        if (mode_ == PayPanelMode::TopUp) Text4->hide();
        relayoutHost();
        return;
    }
    // An issue is judged by its price and a top-up by the received amount, so a top-up with
    // nothing to receive is turned away even when its price is not zero.
    const Money due = mode_ == PayPanelMode::Issue ? (price ? price() : Money()) : received();
    if (due.isZero()) {
        box::MsgBox(QStringLiteral("售价为零时，无须使用多付款方式及币种付款!"), box::vbInformation, title());
        const QSignalBlocker block(Check2);
        Check2->setChecked(false);
        return;
    }
    // The other box goes first: its untick would enable the method list again.
    if (mode_ == PayPanelMode::TopUp && Check1->isChecked()) untickCard();
    Combo2[0]->setEnabled(false);
    if (mode_ == PayPanelMode::TopUp) Text4->show();

    // The split keeps this cashier's rows across ticks, so the total to
    // compare with is theirs, not 0.
    MulitiPC_Control1->C_UserCode = CurUserCode;
    MulitiPC_Control1->C_Computer_Name = PCName;
    try {
        MulitiPC_Control1->TdbLoad();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取付款方式及币种分配表时出错,"), CashierReason(e)), box::vbCritical,
                    title());
        // Takes back by hand what was done above: the tick, the disabled method list and the total
        // line. The split itself has not been shown yet. A card payment unticked on the way stays
        // unticked.
        const QSignalBlocker block(Check2);
        Check2->setChecked(false);
        Combo2[0]->setEnabled(true);
        Text4->hide();
        return;
    }
    // Shows the total of the rows just loaded without waiting for the control to signal a change.
    MulitiPC_Control1_ChangeValue(MulitiPC_Control1->CaluExchangeMoney(false));
    MulitiPC_Control1->show();
    relayoutHost();
}

// Reached both from the control's signal and directly from Check2_Click(). The total is kept as a
// number for state(), while the text goes to Text4 in a top-up and to the control's tip in an
// issue.
void CardPayPanel::MulitiPC_Control1_ChangeValue(Money total)
{
    MultiPayTotal = total;
    const QString text = TotalPrefix + PanelText(total);
    if (mode_ == PayPanelMode::TopUp) Text4->setText(text);
    else MulitiPC_Control1->SetTipTxt(text);
}

// ---- pay by another card ------------------------------------------------------------

void CardPayPanel::untickCard()
{
    {
        const QSignalBlocker block(Check1);
        Check1->setChecked(false);
    }
    // This enables the method list and the arrears button again, so a caller that wants the list
    // disabled must do that after untickCard() returns.
    Check1_Click();
}

void CardPayPanel::Check1_Click()
{
    if (mode_ != PayPanelMode::TopUp) return;
    if (!Check1->isChecked()) {
        Combo2[0]->setEnabled(true);
        Command4->setEnabled(true);
        FrameCard->hide();
        relayoutHost();
        return;
    }
    if (received().isZero()) {
        box::MsgBox(QStringLiteral("售价为零时，无须使用贵宾卡付款!"), box::vbInformation, title());
        const QSignalBlocker block(Check1);
        Check1->setChecked(false);
        return;
    }
    // Has to run before the next line, because unticking the other box enables the method list.
    if (Check2->isChecked()) untickSeveral();
    Combo2[0]->setEnabled(false);
    Command4->setEnabled(false);
    FrameCard->show();
    // The card pays the whole price; a mobile payment stays as it is.
    setReceived(price ? price() : Money());
    // Arrears entered earlier are dropped, and unticking the box later does not bring them back.
    // The disabled button keeps the user from entering new ones while the tick stands.
    setArrears(Money());
    relayoutHost();
}

void CardPayPanel::Command5_Click()
{
    // PassValue is how the reading window returns the number. It is emptied first so that a window
    // that sets nothing leaves an empty card number and not the one from an earlier reading.
    PassValue.clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmReadCard"), title());
    Label7->setText(PassValue);
    // The reading dialog replaced the window's card-read request.
    if (reRegisterCard) reRegisterCard();
}

// ---- arrears ----------------------------------------------------------------------------

void CardPayPanel::Command4_Click()
{
    const std::optional<Money> entered =
        EnterArrears(db_, title(), CurUserCode, arrears(), price ? price() : Money(), dialogs());
    // No value means that no new arrears were given, and both amounts stay as they are. A value of
    // zero is a real entry and goes on to the recalculation.
    if (!entered) return;
    setArrears(*entered);
    CalcRecvMoney();
}

// ---- mobile payment -------------------------------------------------------------------

void CardPayPanel::ClearMobilePay()
{
    // Leaves one default item and not an empty list, so state() still passes on one entry after a
    // clear.
    MobilePays = QVector<MobilePayItem>(1);
    LabMobilePayMoney->setText(PanelText(Money()));
}

Money CardPayPanel::GetMobilePayMoney() const
{
    // The qualifier is needed: without it the method would call itself without end.
    return checkout::GetMobilePayMoney();
}

void CardPayPanel::CmdMobilePay_Click()
{
    if (mode_ != PayPanelMode::TopUp) return;
    // Nothing is discarded while the mobile-payment window is not there.
    if (!mainwin::TaskWindowAvailable(QStringLiteral("frmMobilePay"))) {
        mainwin::OpenTaskWindow(QStringLiteral("frmMobilePay"), title());
        return;
    }
    // The host can refuse here by returning false. It is asked before anything is cleared, so a
    // refusal leaves the earlier mobile payment in place.
    if (acCheck && !acCheck()) return;
    ClearMobilePay();
    // With the previous mobile payment discarded the amount to collect is
    // the whole of it again.
    CalcRecvMoney();
    ::MobileBillMoney = received();
    ::MobilePayMoney = received();
    // The payment window gets its amounts, type and explanation through globals, so all of them
    // must be set before it opens. Its result is fetched after it has closed.
    MobileBillType = QStringLiteral("贵宾卡充值");
    MobileExplain = mobileExplain ? mobileExplain() : QString();
    mainwin::OpenTaskWindow(QStringLiteral("frmMobilePay"), title());
    // The label goes first, because CalcRecvMoney() reads the mobile amount back from its text.
    LabMobilePayMoney->setText(PanelText(GetMobilePayMoney()));
    CalcRecvMoney();
}

// ---- sale user ---------------------------------------------------------------------------

void CardPayPanel::OptSaleUser_Click(int index)
{
    // Index 1 lists technicians and index 0 operators. SaleUserCodes is refilled alongside the box
    // so that equal indexes keep belonging together, and a sale user picked or typed before is
    // dropped.
    ComSaleUser->clear();
    ComSaleUser->setEditText(QString());
    SaleUserCodes.clear();
    for (const CodedEntry& e : SaleUserEntries(db_, index == 1)) {
        ComSaleUser->addItem(e.text);
        SaleUserCodes << e.code;
    }
    // Adding the first item to an empty box makes it current, so the selection is cleared after
    // filling; otherwise the first person listed would count as the sale user without being
    // chosen.
    ComSaleUser->setCurrentIndex(-1);
    ComSaleUser->setEditText(QString());
}

void CardPayPanel::SelectOperatorIfNone()
{
    if (OptSaleUser[0]->isChecked() || OptSaleUser[1]->isChecked()) return;
    // A choice already made is left alone by the test above. setChecked() does not emit clicked,
    // so the list has to be filled by the call that follows.
    OptSaleUser[0]->setChecked(true);
    OptSaleUser_Click(0);
}

// ---- what a commit takes --------------------------------------------------------------------

PayPanelState CardPayPanel::state() const
{
    // The result is a snapshot of the panel, apart from checkData, which looks at the live control
    // when it is called. In an issue the mobile amount and its items keep their defaults.
    PayPanelState s;
    s.mode = mode_;
    s.caption = title();
    s.cashier = CurUserCode;
    // The split's rows are keyed by the computer name the control was given.
    s.computerName = PCName;
    s.amountMode = mode_ == PayPanelMode::TopUp && amountMode && amountMode();
    s.received = received();
    s.arrears = arrears();
    if (mode_ == PayPanelMode::TopUp) {
        s.mobile = mobile();
        for (const MobilePayItem& m : std::as_const(MobilePays)) s.mobilePays.append({m.ID, m.PayMoney});
    }
    s.severalMethods = Check2->isChecked();
    s.multiPayTotal = MultiPayTotal;
    MulitiPC_Control* control = MulitiPC_Control1;
    // Captures a pointer to a control created with this panel as its parent, so the state must not
    // be used after the panel is gone.
    s.checkData = [control] { return control->CheckData(); };
    s.payByCard = mode_ == PayPanelMode::TopUp && Check1->isChecked();
    s.payingCardNo = Label7->text();
    const int method = Combo2[0]->currentIndex();
    // An index of -1, as with an empty method list, gives an empty code instead of reading outside
    // the list.
    s.payMentCode = method >= 0 && method < PayMentCodes.size() ? PayMentCodes.at(method) : QString();

    // A chosen entry counts only while its text stands in the box; a typed
    // text is looked up by code.
    int sale = ComSaleUser->currentIndex();
    // In an editable box the index can outlast the text: with entry 2 picked and its text then
    // changed by hand, the index is still 2. It becomes -1 here, and the typed text alone
    // identifies the person.
    if (sale >= 0 && ComSaleUser->itemText(sale) != ComSaleUser->currentText()) sale = -1;
    s.saleUserIndex = sale;
    s.saleUserText = ComSaleUser->currentText();
    // Also false when neither radio button is ticked.
    s.saleUserTechnician = OptSaleUser[1]->isChecked();
    s.saleUserCodes = SaleUserCodes;
    return s;
}

// Without an affirm hook from the host, a frmAffirm dialog opens over this panel and its result is
// read from the global AffirmUserCode. The cast is needed because the method is const while a
// dialog takes a non-const parent. The callback keeps that pointer, so it may be used only while
// the panel exists.
PayDialogs CardPayPanel::dialogs() const
{
    PayDialogs d;
    if (affirm) {
        d.affirm = affirm;
    } else {
        QWidget* parent = const_cast<CardPayPanel*>(this);
        d.affirm = [parent] {
            frmAffirm dialog(parent);
            dialog.exec();
            return AffirmUserCode;
        };
    }
    d.reRegisterCard = reRegisterCard;
    return d;
}

} // namespace cardservice
