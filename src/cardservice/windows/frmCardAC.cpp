/*
 * Tops up a card in a modal dialog, by template or by a typed amount. The number in Text1 leads: a
 * change to it clears the window through ClearWindow, and LoadCard then reads the card and fills
 * the window again, whether the number was typed, read from a card, found by fingerprint or preset
 * by the opener. The payment panel pulls price and mode from the window through hooks, and
 * recompute() makes it work out the received amount. Command3 hands a snapshot of the window to
 * topUp, which settles earlier unclear commits, validates, runs the top-up and clears the window.
 */
#include "cardservice/windows/frmCardAC.h"

#include "app/CardReadRequest.h"
#include "cards/CardDialogVars.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardPayment.h"
#include "cardservice/CardReceipt.h"
#include "cardservice/TopUpTemplates.h"
#include "cardservice/TopUpTransaction.h"
#include "cardservice/TopUpValidation.h"
#include "cardservice/windows/CardPayPanel.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

namespace cardservice {

namespace {

const QString Caption = QStringLiteral("贵宾卡充值");
// Indexed like Check3: 0 is the receipt tick, 1 the card-face tick. The load loop and Check3_Click
// both rely on this order.
const PrintOption PrintOptions[2] = {PrintOption::TopUpReceipt, PrintOption::TopUpCardFace};

// Holds the number between PresetCardNo and the next opening, when no window exists yet to take
// it. The opener in RegisterTopUpWindow empties it.
QString& preset()
{
    static QString number;
    return number;
}

void inform(const QString& text, int icon = box::vbInformation)
{
    box::MsgBox(text, icon, Caption);
}

// A failed read while a card is looked up or a template chosen is told to
// the cashier; the window stays as it is.
template <class F>
void guarded(F&& work)
{
    // Only DbError becomes the cashier's message here; another exception passes the inner catch
    // and goes on to RunHandler.
    RunHandler([&] {
        try {
            work();
        } catch (const db::DbError& e) {
            inform(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation);
        }
    });
}

} // namespace

// Builds the widgets first, then sets the panel's hooks, connects the signals and loads the
// settings. The load ends in ClearWindow, which touches widgets of nearly every group, so new
// widgets it uses must be made before that point.
frmCardAC::frmCardAC(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCardAC"));
    setWindowTitle(Caption);
    resize(720, 640);

    // Card and its details.
    auto* cardBox = new QGroupBox(QStringLiteral("贵宾卡信息"), this);
    Text1 = new QLineEdit(cardBox);
    Text1->setObjectName(QStringLiteral("Text1"));
    Command1 = new QPushButton(QStringLiteral("查 询"), cardBox);
    CmdReadMagnet = new QPushButton(QStringLiteral("读可视卡"), cardBox);
    CmdFinger = new QPushButton(QStringLiteral("指纹验证"), cardBox);
    Command2 = new QPushButton(QStringLiteral("查看赠送项目明细"), cardBox);
    Command1->setObjectName(QStringLiteral("Command1"));
    CmdReadMagnet->setObjectName(QStringLiteral("CmdReadMagnet"));
    CmdFinger->setObjectName(QStringLiteral("CmdFinger"));
    Command2->setObjectName(QStringLiteral("Command2"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a text box
    // would press one of them.
    for (QPushButton* b : {Command1, CmdReadMagnet, CmdFinger, Command2}) b->setAutoDefault(false);
    CmdFinger->hide();

    // Captions are indexed like Label3, while order[] gives the place on the grid, two pairs to a
    // row. For example k = 0 puts index 5, the holder, at row 1, column 0, and k = 3 puts index 2,
    // the gift amount, at row 2, column 2.
    const QString captions[6] = {QStringLiteral("卡类型："), QStringLiteral("余 额："), QStringLiteral("赠送金额："),
                                 QStringLiteral("有效期："), QStringLiteral("入帐卡号："), QStringLiteral("持卡人：")};
    auto* details = new QGridLayout;
    details->addWidget(new QLabel(QStringLiteral("卡号"), cardBox), 0, 0);
    details->addWidget(Text1, 0, 1);
    auto* finds = new QHBoxLayout;
    for (QPushButton* b : {Command1, CmdReadMagnet, CmdFinger, Command2}) finds->addWidget(b);
    details->addLayout(finds, 0, 2, 1, 2);
    const int order[6] = {5, 0, 1, 2, 3, 4};
    for (int k = 0; k < 6; ++k) {
        const int i = order[k];
        Label3[i] = new QLabel(cardBox);
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        auto* caption = new QLabel(captions[i], cardBox);
        // Kept in a member because this caption is shown and hidden together with Label3[4], when
        // the top-up is credited to another card.
        if (i == 4) CreditCaption = caption;
        const int row = 1 + k / 2;
        const int col = (k % 2) * 2;
        details->addWidget(caption, row, col);
        details->addWidget(Label3[i], row, col + 1);
    }
    CreditCaption->hide();
    Label3[4]->hide();
    details->setColumnStretch(1, 1);
    details->setColumnStretch(3, 1);
    cardBox->setLayout(details);

    // Mode.
    Option1[0] = new QRadioButton(QStringLiteral("按充值模板充值"), this);
    Option1[1] = new QRadioButton(QStringLiteral("按实际金额充值"), this);
    Option1[0]->setObjectName(QStringLiteral("Option1_0"));
    Option1[1]->setObjectName(QStringLiteral("Option1_1"));
    Option1[0]->setChecked(true);
    auto* modes = new QHBoxLayout;
    modes->addWidget(Option1[0]);
    modes->addWidget(Option1[1]);
    modes->addStretch(1);

    // Template frame.
    FrameTemplate = new QGroupBox(QStringLiteral("按充值模板充值"), this);
    Combo1 = new QComboBox(FrameTemplate);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Label4[0] = new QLabel(QStringLiteral("售价："), FrameTemplate);
    Label4[1] = new QLabel(QStringLiteral("0"), FrameTemplate);
    Label4[1]->setObjectName(QStringLiteral("Label4_1"));
    Text2 = new QPlainTextEdit(FrameTemplate);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setReadOnly(true);
    auto* tl = new QGridLayout(FrameTemplate);
    tl->addWidget(new QLabel(QStringLiteral("充值模板"), FrameTemplate), 0, 0);
    tl->addWidget(Combo1, 0, 1);
    tl->addWidget(Label4[0], 0, 2);
    tl->addWidget(Label4[1], 0, 3);
    tl->addWidget(Text2, 1, 0, 1, 4);
    tl->setColumnStretch(1, 1);

    // Amount frame, in the template frame's place.
    FrameAmount = new QGroupBox(QStringLiteral("按实际金额充值"), this);
    TxtCustom_AcMoney = new QLineEdit(FrameAmount);
    TxtCustom_AcMoney->setObjectName(QStringLiteral("TxtCustom_AcMoney"));
    TxtCustom_GiftMoney = new QLineEdit(FrameAmount);
    TxtCustom_GiftMoney->setObjectName(QStringLiteral("TxtCustom_GiftMoney"));
    GiftCaption = new QLabel(QStringLiteral("获取的赠送金额"), FrameAmount);
    auto* al = new QGridLayout(FrameAmount);
    al->addWidget(new QLabel(QStringLiteral("请输入充值金额"), FrameAmount), 0, 0, Qt::AlignCenter);
    al->addWidget(TxtCustom_AcMoney, 1, 0, Qt::AlignCenter);
    al->addWidget(GiftCaption, 2, 0, Qt::AlignCenter);
    al->addWidget(TxtCustom_GiftMoney, 3, 0, Qt::AlignCenter);
    for (QLineEdit* e : {TxtCustom_AcMoney, TxtCustom_GiftMoney}) e->setMinimumWidth(220);
    al->setRowStretch(4, 1);
    // Matches Option1[0] being ticked above. From here on Option1_Click swaps the two frames, so
    // just one of them shows.
    FrameAmount->hide();

    // Commit area.
    TxtRemark = new QLineEdit(this);
    TxtRemark->setObjectName(QStringLiteral("TxtRemark"));
    Check3[0] = new QCheckBox(QStringLiteral("打印充值报表"), this);
    Check3[1] = new QCheckBox(QStringLiteral("打印卡内容"), this);
    Check3[0]->setObjectName(QStringLiteral("Check3_0"));
    Check3[1]->setObjectName(QStringLiteral("Check3_1"));
    Command3 = new QPushButton(QStringLiteral("确认按模板充值"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setAutoDefault(false);
    Command3->setMinimumHeight(34);
    // Stays disabled until LoadCard has accepted a card; ClearWindow disables it again.
    Command3->setEnabled(false);
    auto* remark = new QHBoxLayout;
    remark->addWidget(new QLabel(QStringLiteral("备注："), this));
    remark->addWidget(TxtRemark, 1);
    auto* commit = new QHBoxLayout;
    commit->addWidget(Check3[0]);
    commit->addWidget(Check3[1]);
    commit->addStretch(1);
    commit->addWidget(Command3);

    FramePay = new QGroupBox(QStringLiteral("收款操作"), this);
    Panel = new CardPayPanel(db::AdoConn(), PayPanelMode::TopUp, FramePay);
    Panel->setObjectName(QStringLiteral("Panel"));
    // The price is parsed back from what the window shows, at the time of the call. Label4[1] must
    // therefore be written before the panel recomputes.
    Panel->price = [this] {
        return templateMode() ? PanelAmount(Label4[1]->text()) : PanelAmount(TxtCustom_AcMoney->text());
    };
    Panel->amountMode = [this] { return !templateMode(); };
    Panel->acCheck = [this] { return AcCheck(); };
    Panel->reRegisterCard = [this] { StartReadCard(); };
    Panel->mobileExplain = [this] {
        return MobileExplainText(Text1->text(), !templateMode(), Combo1->currentText(),
                                 PanelAmount(TxtCustom_AcMoney->text()), PanelAmount(TxtCustom_GiftMoney->text()));
    };
    Panel->caption = [] { return Caption; };
    auto* payLayout = new QVBoxLayout(FramePay);
    payLayout->addWidget(Panel);
    payLayout->addLayout(remark);
    payLayout->addLayout(commit);

    auto* root = new QVBoxLayout(this);
    root->addWidget(cardBox);
    root->addLayout(modes);
    root->addWidget(FrameTemplate, 1);
    root->addWidget(FrameAmount, 1);
    root->addWidget(FramePay);

    Request = new CardReadRequest(this);
    connect(Request, &CardReadRequest::CardRead, this, &frmCardAC::cardRead);
    // textChanged fires for setText as well as for typing, so the details of one card do not stay
    // beside the number of another. Setting the same text again fires nothing, which LoadCard
    // allows for.
    connect(Text1, &QLineEdit::textChanged, this, [this] { ClearWindow(); });
    connect(Command1, &QPushButton::clicked, this, [this] { guarded([this] { LoadCard(); }); });
    connect(CmdReadMagnet, &QPushButton::clicked, this, &frmCardAC::CmdReadMagnet_Click);
    connect(CmdFinger, &QPushButton::clicked, this, &frmCardAC::CmdFinger_Click);
    connect(Command2, &QPushButton::clicked, this, &frmCardAC::Command2_Click);
    // activated comes from the user's choice alone; code that selects an entry has to call
    // Combo1_Click itself, as LoadCard does.
    connect(Combo1, &QComboBox::activated, this, [this] { guarded([this] { Combo1_Click(); }); });
    for (int i = 0; i < 2; ++i) {
        // clicked is not emitted by setChecked, so code that ticks one of these boxes calls the
        // handler by hand where its effect is wanted.
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] { Option1_Click(i); });
        connect(Check3[i], &QCheckBox::clicked, this, [this, i] { Check3_Click(i); });
    }
    connect(TxtCustom_AcMoney, &QLineEdit::textChanged, this, [this] {
        // In template mode the typed amount does not enter the price, so a change to it needs no
        // new sum.
        if (!templateMode()) recompute();
    });
    connect(Command3, &QPushButton::clicked, this, [this] { guarded([this] { Command3_Click(); }); });
    Text1->installEventFilter(this);
    TxtCustom_AcMoney->installEventFilter(this);
    // The payment panel's buttons are no default either: one took Enter
    // given anywhere else in the window, on the top-up's own confirm too.
    for (QPushButton* b : Panel->findChildren<QPushButton*>()) b->setAutoDefault(false);
    PressOnEnter(this, findChildren<QPushButton*>());

    // Load: settings, print options, then the card-reader request.
    try {
        // Any value but "是" closes the box to typing. Card reader, fingerprint and preset still
        // fill it, since setText works on a disabled box.
        if (GetSystemSetup(SetupMain, QStringLiteral("贵宾卡发行与充值时是否允许手工输入卡号"), QStringLiteral("是"))
            != QStringLiteral("是"))
            Text1->setEnabled(false);
        // The payment methods, and whether another card may pay.
        Panel->Load();
        // topUp looks at whether the gift box is hidden, so hiding it here also keeps its text out
        // of the top-up.
        if (GetSystemSetup(SetupMain, QStringLiteral("贵宾卡按实际金额充值时是否允许录入赠送金额"), QStringLiteral("否"))
            != QStringLiteral("是")) {
            TxtCustom_GiftMoney->hide();
            GiftCaption->hide();
        }
        for (int i = 0; i < 2; ++i) {
            if (ReadPrintOption(PrintOptions[i])) {
                // Ticking at load counts as the cashier's click: the key is
                // written back.
                Check3[i]->setChecked(true);
                Check3_Click(i);
            }
        }
        if (FingerInfoExists()) CmdFinger->show();
        // No card yet: no amounts, no payment options.
        ClearWindow();
        StartReadCard();
    } catch (const db::DbError& e) {
        inform(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation);
    }
}

// The child boxes are deleted by the base class, after this class's own part is gone. Taking the
// filters off first keeps their last events from reaching a half-destroyed window.
frmCardAC::~frmCardAC()
{
    Text1->removeEventFilter(this);
    TxtCustom_AcMoney->removeEventFilter(this);
}

// Applies to the next opening only; a window already open does not see it, and a later call
// replaces an earlier number.
void frmCardAC::PresetCardNo(const QString& cardNo)
{
    preset() = cardNo;
}

void RegisterTopUpWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCardAC"), [] {
        // The opener's number: the issue window's preset, else the card
        // dialog's PassValue. Both are taken, so the next opening starts
        // with an empty box unless its opener sets one again.
        QString number = preset();
        if (number.isEmpty()) number = PassValue;
        preset().clear();
        PassValue.clear();
        frmCardAC w(ui::ownerWindow());
        // Set before exec(), so the textChanged handler just clears the window here. The look-up
        // itself waits for Form_Activate, once the window is on screen.
        if (!number.isEmpty()) w.Text1->setText(number);
        w.exec();
    });
}

QTimer& frmCardAC::Timer1()
{
    return Request->timer();
}

// Runs at load and again through the panel's reRegisterCard hook, after a dialog that made its own
// card-read request.
void frmCardAC::StartReadCard()
{
    Request->StartReadCard(OptTopUp);
}

void frmCardAC::Timer1_Timer()
{
    Request->Poll();
}

// The first option button is the only record of the mode; hooks, checks and the commit ask here
// instead of keeping a copy.
bool frmCardAC::templateMode() const
{
    return Option1[0]->isChecked();
}

void frmCardAC::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Put off to the event loop so that the messages of LoadCard open over a window already shown.
    // The window may have been closed again by then, hence the isVisible() test.
    if (!activated_) QTimer::singleShot(0, this, [this] {
            if (isVisible()) Form_Activate();
        });
}

void frmCardAC::Form_Activate()
{
    // A window hidden and shown again must not look its card up twice, nor may two queued
    // activations.
    if (activated_) return;
    activated_ = true;
    if (Text1->isEnabled()) Text1->setFocus();
    if (!Text1->text().isEmpty()) guarded([this] { LoadCard(); });
}

void frmCardAC::done(int result)
{
    // Closed by its close box or Esc alike.
    try {
        ClearVisualCardRequests();
    } catch (const db::DbError& e) {
        // Closing goes on; the next window's request replaces the row.
        qWarning("frmCardAC: visual-card requests not removed: %s", qPrintable(e.reason()));
    }
    QDialog::done(result);
}

bool frmCardAC::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            guarded([this] { LoadCard(); });
            // The key is consumed, so Enter in the number box looks the card up and does not go on
            // to press a button.
            return true;
        }
        // Quote characters typed into the number are swallowed.
        if (k->text() == QStringLiteral("'") || k->text() == QStringLiteral("\"")) return true;
    }
    if ((watched == Text1 || watched == TxtCustom_AcMoney) && event->type() == QEvent::FocusIn) {
        auto* box = static_cast<QLineEdit*>(watched);
        SelectAllOnceFocused(box);
    }
    return QDialog::eventFilter(watched, event);
}

// Empties what belongs to the card and its payment but leaves Text1, the mode, the remark and the
// print ticks. It runs from Text1's own textChanged, and showCardAsItIs reads Text1 after it, so
// it must not change that box.
void frmCardAC::ClearWindow()
{
    clearing_ = true;
    // Clearing the amount box fires textChanged, which would recompute from a half-cleared window;
    // clearing_ makes recompute() skip that. The guard drops the flag even if a step below throws.
    const auto done = qScopeGuard([this] { clearing_ = false; });
    for (int i : {0, 1, 2, 3}) Label3[i]->clear();
    Combo1->clear();
    TemplateIDs.clear();
    Label4[1]->setText(QStringLiteral("0"));
    Text2->clear();
    TxtCustom_AcMoney->clear();
    TxtCustom_GiftMoney->clear();
    Command3->setEnabled(false);
    CreditCardNo.clear();
    CreditCaption->hide();
    Label3[4]->clear();
    Label3[4]->hide();
    // The panel: no payment options, no mobile payment, no amounts.
    for (QCheckBox* b : {Panel->Check1, Panel->Check2}) {
        if (b->isChecked()) {
            // setChecked emits no clicked, so the panel's handler is called by hand to follow the
            // change.
            b->setChecked(false);
            b == Panel->Check1 ? Panel->Check1_Click() : Panel->Check2_Click();
        }
    }
    setPanelEnabled(false);
    Panel->ClearMobilePay();
    Panel->setArrears(Money());
    // Written directly, as recompute() is held back during clearing, and last, so that it stands
    // whatever the calls above left there.
    Panel->Label5[0]->setText(QStringLiteral("0"));
}

void frmCardAC::setPanelEnabled(bool on)
{
    // The casts give the list one element type. The payment method and the sale user are left as
    // they are.
    for (QWidget* w : {static_cast<QWidget*>(Panel->Label5[0]), static_cast<QWidget*>(Panel->Label5[1]),
                       static_cast<QWidget*>(Panel->Check1), static_cast<QWidget*>(Panel->Check2),
                       static_cast<QWidget*>(Panel->Command4)})
        w->setEnabled(on);
}

// Reads the card named in Text1 and fills the window, or clears it and tells why not. Database
// errors are left to the caller, so it is called inside guarded().
void frmCardAC::LoadCard()
{
    const QString cardNo = Text1->text();
    db::Database& db = db::AdoConn();
    const std::optional<TopUpCard> card = ReadTopUpCard(db, cardNo);
    if (!card) {
        ClearWindow();
        inform(QStringLiteral("此卡不存在"));
        return;
    }
    // Looking up the same number again fires no textChanged, so nothing has been cleared yet and
    // the templates would be listed twice.
    Combo1->clear();
    TemplateIDs.clear();
    // One server day serves the refusal, the birthday notice and the master card's check, so they
    // cannot disagree around midnight or with the local clock.
    const QString today = GetServerTime().left(10);
    const QString refusal = TopUpRefusal(*card, today);
    if (!refusal.isEmpty()) {
        ClearWindow();
        inform(refusal);
        return;
    }
    const QString birthday = BirthdayNotice(card->birthday, today);
    if (!birthday.isEmpty()) inform(birthday);

    Label3[5]->setText(card->clientNameNull ? QStringLiteral("0") : card->clientName);
    showDetails(db, *card);

    for (const TopUpTemplate& t : TemplatesForCardType(db, card->cardType)) {
        // Combo1 and TemplateIDs run in parallel: the entry at index n has its id at n. They must
        // be filled and cleared together.
        Combo1->addItem(t.name);
        TemplateIDs << t.id;
    }
    if (Combo1->count() > 0) {
        Combo1->setCurrentIndex(0);
        Combo1_Click();
        // Going on would enable the confirm button over a cleared window.
        if (Combo1->count() == 0) return; // the template was gone: cleared
    }
    Command3->setEnabled(true);
    setPanelEnabled(true);

    const QString mode = GetSystemSetup(SetupMain, QStringLiteral("主附卡充值时的入帐模式"), QStringLiteral("0"),
                                        QStringLiteral("0:充值入帐到附属卡  1:充值入帐到主卡"));
    std::optional<TopUpCard> master;
    // Stays empty both when the card names no master and when the named one is not found; the
    // master's number is passed along below so that the two can be told apart.
    if (!card->bossCardNo.isEmpty()) master = ReadTopUpCard(db, card->bossCardNo);
    const MasterCredit credit = DecideMasterCredit(mode, cardNo, card->bossCardNo, master, today);
    // The card itself was already accepted and the buttons enabled; a refusal over the master card
    // takes that back through ClearWindow.
    if (credit.refused()) {
        ClearWindow();
        inform(credit.message);
        return;
    }
    if (credit.outcome == MasterCredit::Credited) {
        // From here the number goes into the top-up, and foundIn also accepts it as a card of this
        // window.
        CreditCardNo = credit.creditCardNo;
        Label3[4]->setText(CreditCardNo);
        CreditCaption->show();
        Label3[4]->show();
    }
    if (!credit.message.isEmpty()) inform(credit.message);
    // The remaining outcomes end here once their message is told: the card stays loaded and can be
    // topped up, with no credit card number set.
    if (credit.outcome != MasterCredit::None && credit.outcome != MasterCredit::Credited) return;
    Panel->SelectOperatorIfNone();
    Text1->selectAll();
}

void frmCardAC::Combo1_Click()
{
    if (Combo1->currentText().isEmpty() || !templateMode()) return;
    const int at = Combo1->currentIndex();
    if (at < 0 || at >= TemplateIDs.size()) return;
    Text2->clear();
    db::Database& db = db::AdoConn();
    // Read again by id, so the price and text are those stored now and not those of the time the
    // list was filled.
    const std::optional<TopUpTemplate> t = ReadTemplate(db, TemplateIDs.at(at));
    if (!t) {
        // This empties Combo1 as well, which is how LoadCard notices that the template was gone.
        ClearWindow();
        return;
    }
    // Must come before recompute(), because the price hook reads this label.
    Label4[1]->setText(PanelText(t->sellPrice));
    recompute();
    Text2->setPlainText(TemplateText(db, *t, GetServerTime()));
}

void frmCardAC::Option1_Click(int index)
{
    const bool byTemplate = index == 0;
    // A click has ticked the button already; this serves direct calls, since templateMode() goes
    // by the button.
    Option1[index]->setChecked(true);
    FrameTemplate->setVisible(byTemplate);
    FrameAmount->setVisible(!byTemplate);
    Command3->setText(byTemplate ? QStringLiteral("按充值模板充值") : QStringLiteral("按实际金额充值"));
    // The panel hides the arrears by amount, keeping their amount.
    recompute();
}

void frmCardAC::recompute()
{
    // Called as the amount is typed: an amount beyond range is told here.
    if (!clearing_) RunHandler([this] { Panel->CalcRecvMoney(); });
}

// Asked twice on different paths: by the panel before a mobile payment and by the validation of
// the top-up. It passes the raw texts on, tells a refusal itself and puts the focus on the box at
// fault, so callers just stop on false.
bool frmCardAC::AcCheck()
{
    TopUpEntries e;
    e.templateMode = templateMode();
    e.received = Panel->Label5[0]->text();
    e.templateText = Combo1->currentText();
    e.amount = TxtCustom_AcMoney->text();
    e.gift = TxtCustom_GiftMoney->text();
    const std::optional<AcRefusal> r = CheckTopUpEntries(e);
    if (!r) return true;
    box::MsgBox(r->message, r->icon, Caption);
    if (r->focus == AcRefusal::AmountBox) TxtCustom_AcMoney->setFocus();
    if (r->focus == AcRefusal::GiftBox) TxtCustom_GiftMoney->setFocus();
    return false;
}

void frmCardAC::cardRead(const QString& identifier)
{
    // No further card is taken while this one's messages may be open.
    const auto paused = Request->pausePolling();
    guarded([&] {
        const QString cardNo = CardNoOfChip(identifier);
        if (cardNo.isEmpty()) {
            Text1->clear();
            inform(QStringLiteral("此卡不存在"));
            return;
        }
        // Changing the text only clears the window, so LoadCard has to follow. Holding the same
        // card to the reader again changes no text but still reloads it.
        Text1->setText(cardNo);
        LoadCard();
    });
}

void frmCardAC::CmdReadMagnet_Click()
{
    SendVisualCardRequest(QStringLiteral("读卡"));
}

void frmCardAC::CmdFinger_Click()
{
    cards::FingerMode() = 0;
    cards::FingerItemType() = QStringLiteral("Card");
    // Emptied first, so that a dialog closed without a match leaves an empty result and not the
    // number found last time.
    cards::FingerResult().clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmFinger"), Caption);
    const QString cardNo = cards::FingerResult();
    if (cardNo.isEmpty()) return;
    Text1->setText(cardNo);
    guarded([this] { LoadCard(); });
}

void frmCardAC::Command2_Click()
{
    const QString cardNo = Text1->text().trimmed();
    if (cardNo.isEmpty()) return;
    PassValue = cardNo;
    mainwin::OpenTaskWindow(QStringLiteral("frmCard_Item"), Caption);
}

void frmCardAC::Check3_Click(int index)
{
    WritePrintOption(PrintOptions[index], Check3[index]->isChecked());
}

// While topUp runs, foundIn may report a change to this card. Reloading at once would clear the
// window in the middle of the commit, so pressing_ makes foundIn leave a note, and the card is
// shown afresh here. After a successful top-up that is not needed, as toppedUp has cleared the
// window.
void frmCardAC::Command3_Click()
{
    foundInMeanwhile_ = false;
    bool toppedUpNow = false;
    {
        const QScopedValueRollback pressing(pressing_, true);
        toppedUpNow = topUp();
    }
    if (std::exchange(foundInMeanwhile_, false) && !toppedUpNow) showCardAsItIs(db::AdoConn());
}

// Takes a snapshot of the window, then goes through the kept-commit check, the validation and the
// transaction in that order. Returns true only when the top-up was done; on each earlier exit
// toppedUp is not reached.
bool frmCardAC::topUp()
{
    TopUpWindowState s;
    s.panel = Panel->state();
    s.panel.mode = PayPanelMode::TopUp;
    s.panel.caption = Caption;
    s.panel.amountMode = !templateMode();
    s.cardText = Text1->text();
    s.creditCardNo = CreditCardNo;
    s.cardTypeName = Label3[0]->text();
    const int at = Combo1->currentIndex();
    // Left at its default in amount mode or with nothing chosen; the bounds test also covers
    // currentIndex() being -1 on an empty list.
    if (templateMode() && at >= 0 && at < TemplateIDs.size()) s.templateId = TemplateIDs.at(at);
    s.templateName = Combo1->currentText();
    s.price = PanelAmount(Label4[1]->text());
    s.typedAmount = PanelAmount(TxtCustom_AcMoney->text());
    // With the gift box hidden by the setup, typedGift keeps its default.
    if (!TxtCustom_GiftMoney->isHidden()) s.typedGift = PanelAmount(TxtCustom_GiftMoney->text());
    s.remark = TxtRemark->text();
    s.printCardFace = Check3[1]->isChecked();

    TopUpHooks hooks;
    hooks.acCheck = [this] { return AcCheck(); };
    hooks.clearWindow = [this] { ClearWindow(); };
    hooks.setRemark = [this](const QString& cleaned) { TxtRemark->setText(cleaned); };
    hooks.dialogs = Panel->dialogs();

    db::Database& db = db::AdoConn();
    // A top-up of this card told as not known is settled first: the window
    // stays filled after it, and a second press must not top up twice.
    const CommitParticulars request = TopUpRequest(s);
    if (!KeptCommits::mayRun(db, request, Caption)) return false;
    const std::optional<TopUpValues> values = ValidateTopUp(db, s, hooks);
    if (!values) return false;
    const TopUpResult done = RunTopUp(db, *values, Caption);
    if (!done.done) return false;
    // Comes before toppedUp, whose message box and printing would otherwise hold it up or, by
    // throwing, skip it.
    KeptCommits::done(request);
    toppedUp(done);
    return true;
}

// Refreshes the window when a kept commit concerns the card on show. A kind counts by its part
// before the first dot, so "card.abc" passes and "cards.abc" does not; an empty Label3[1] means
// that no card is loaded.
void frmCardAC::foundIn(db::Database& db, const KeptCommit& kept)
{
    const CommitParticulars& p = kept.particulars;
    if (p.kind.section(u'.', 0, 0) != QLatin1String("card") || Label3[1]->text().isEmpty()) return;
    const QString card = Text1->text().trimmed();
    if (p.subject.compare(card, Qt::CaseInsensitive) != 0
        && (CreditCardNo.isEmpty() || p.subject.compare(CreditCardNo, Qt::CaseInsensitive) != 0))
        return;
    if (pressing_) {
        foundInMeanwhile_ = true;
        return;
    }
    showCardAsItIs(db);
}

// Shows the current figures only. The templates stay empty and the confirm button disabled, so the
// cashier must look the card up again before another top-up.
void frmCardAC::showCardAsItIs(db::Database& db)
{
    ClearWindow();
    if (const std::optional<TopUpCard> card = ReadTopUpCard(db, Text1->text())) showDetails(db, *card);
}

void frmCardAC::showDetails(db::Database& db, const TopUpCard& card)
{
    Label3[1]->setText(card.remain.toString());
    Label3[2]->setText(card.gift.toString());
    Label3[3]->setText(card.startDay + QStringLiteral(" 至 ") + card.endDay);
    // The label holds the type's name, not its code, and topUp later takes the name from here.
    Label3[0]->setText(CardTypeName(db, card.cardType));
}

void frmCardAC::toppedUp(const TopUpResult& done)
{
    db::Database& db = db::AdoConn();
    // Clears before the message opens, so the finished top-up cannot be confirmed again from the
    // same entries. The number stays in Text1, and the print tick read below survives too.
    ClearWindow();
    inform(QStringLiteral("充值成功"));
    // Without a positive record id there is no receipt to print, even with the box ticked.
    if (Check3[0]->isChecked() && done.recordId > 0)
        PrintCardReceipt(db, done.recordId, done.receiptText, true, Caption);
}

} // namespace cardservice
