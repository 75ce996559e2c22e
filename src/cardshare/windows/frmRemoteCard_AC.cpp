/*
 * Tops up a VIP card of another venue through the shared-card service and books the money taken
 * here. A chip number enters at AcceptCardID, and the steps then run as request and answer: the
 * card is read, its templates are fetched one by one, and after Command3_Click has checked payment
 * and rights the top-up is requested. Wait->CurOpt names the step under way; SendPendingOpt sends
 * it through send(), and the answer handler claims the reply with takeReply. acAnswer confirms the
 * operation locally, and finish reports it complete to the service and prints. ResetTopUp brings
 * the form back to waiting for a card.
 */
#include "cardshare/windows/frmRemoteCard_AC.h"
#include "cardshare/windows/SharePayControls.h"
#include "core/Failures.h"

#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/windows/frmAffirm.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "checkout/PayRecords.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "core/Lookups.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "mobilepay/MobilePayUse.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/clock/WorkstationClock.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

namespace cardshare {

namespace {
// The values Wait->CurOpt takes in this window. send(), the step text and the answer handlers
// compare against them, and send() treats whatever is neither of the first two as the top-up, so a
// new step needs a branch of its own there.
const QString ReadStep = QStringLiteral("ReadCard");
const QString TemplateStep = QStringLiteral("QueryAcTemplate");
const QString AcStep = QStringLiteral("CardAC");
} // namespace

// Replaceable look-up for a card that is not at the reader. This default opens the look-up window
// and returns an empty text, which the button's handler takes as no card chosen.
std::function<QString()> frmRemoteCard_AC::FindCard = [] {
    mainwin::OpenTaskWindow(QStringLiteral("frmRemoteCard_FindCard"), QStringLiteral("远程贵宾卡充值"));
    return QString();
};

frmRemoteCard_AC::frmRemoteCard_AC(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRemoteCard_AC"));
    setWindowTitle(QStringLiteral("远程贵宾卡充值"));
    resize(860, 560);
    auto* top = new QHBoxLayout(this);
    auto* card = new QGroupBox(this);
    auto* cardForm = new QFormLayout(card);
    const char* captions[11] = {"所属工作站:", "卡 号:", "卡类别:", "折扣率:", "持卡人:", "卡余额:",
                                "积 分:",      "赠送额:", "有效期:", "预授权:", "生 日:"};
    // The positions matter beyond the display: cardAnswer fills the labels in this order, the
    // mobile payment text uses 0 and 1, and acAnswer reads the balances back from 5 (money), 6
    // (points) and 7 (gift money).
    for (int i = 0; i < 11; ++i) {
        LabCard[i] = new QLabel(card);
        LabCard[i]->setObjectName(QStringLiteral("LabCard%1").arg(i));
        cardForm->addRow(QString::fromUtf8(captions[i]), LabCard[i]);
    }
    CmdQueryCard = new QPushButton(QStringLiteral("无卡查询"), card);
    cardForm->addRow(CmdQueryCard);
    top->addWidget(card, 2);

    Frame2 = new QGroupBox(this);
    auto* grid = new QGridLayout(Frame2);
    Option1[0] = new QRadioButton(QStringLiteral("按充值模板充值"), Frame2);
    Option1[1] = new QRadioButton(QStringLiteral("按实际金额充值"), Frame2);
    Option1[0]->setChecked(true);
    grid->addWidget(Option1[0], 0, 0, 1, 2);
    grid->addWidget(Option1[1], 0, 2, 1, 2);
    Combo1 = new QComboBox(Frame2);
    Label4 = new QLabel(QStringLiteral("0"), Frame2);
    Label4->setObjectName(QStringLiteral("Label4"));
    Text2 = new QTextEdit(Frame2);
    Text2->setReadOnly(true);
    Text2->setMaximumHeight(60);
    TxtCustom_AcMoney = new QLineEdit(Frame2);
    auto* templLabel = new QLabel(QStringLiteral("充值模板"), Frame2);
    auto* priceLabel = new QLabel(QStringLiteral("售价："), Frame2);
    auto* amountLabel = new QLabel(QStringLiteral("请输入充值金额"), Frame2);
    grid->addWidget(templLabel, 1, 0);
    grid->addWidget(Combo1, 1, 1);
    grid->addWidget(priceLabel, 1, 2);
    grid->addWidget(Label4, 1, 3);
    grid->addWidget(Text2, 2, 0, 1, 4);
    grid->addWidget(amountLabel, 3, 0);
    grid->addWidget(TxtCustom_AcMoney, 3, 1);
    // Option1[0] was checked before the toggled handler is connected, so the amount fields are
    // hidden by hand to match the template mode.
    amountLabel->hide();
    TxtCustom_AcMoney->hide();

    LabMobilePayMoney = new QLabel(QStringLiteral("0"), Frame2);
    Label5 = new QLabel(QStringLiteral("0"), Frame2);
    Label5->setObjectName(QStringLiteral("Label5"));
    Combo2 = new QComboBox(Frame2);
    Check2 = new QCheckBox(QStringLiteral("使用多种付款方式"), Frame2);
    grid->addWidget(new QLabel(QStringLiteral("手机支付额"), Frame2), 4, 0);
    grid->addWidget(LabMobilePayMoney, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("现收额"), Frame2), 4, 2);
    grid->addWidget(Label5, 4, 3);
    grid->addWidget(new QLabel(QStringLiteral("付款方式"), Frame2), 5, 0);
    grid->addWidget(Combo2, 5, 1);
    grid->addWidget(Check2, 5, 2, 1, 2);
    MulitiPC_Control1 = new MulitiPC_Control(db::AdoConn(), Frame2);
    MulitiPC_Control1->hide();
    Text4 = new QLineEdit(QStringLiteral("兑换本位币金额合计：0"), Frame2);
    Text4->setReadOnly(true);
    Text4->hide();
    grid->addWidget(MulitiPC_Control1, 6, 0, 1, 4);
    grid->addWidget(Text4, 7, 2, 1, 2);
    OptSaleUser[0] = new QRadioButton(QStringLiteral("操作员"), Frame2);
    OptSaleUser[1] = new QRadioButton(QStringLiteral("技师"), Frame2);
    ComSaleUser = new QComboBox(Frame2);
    ComSaleUser->setEditable(true);
    grid->addWidget(OptSaleUser[0], 8, 0);
    grid->addWidget(OptSaleUser[1], 8, 1);
    grid->addWidget(new QLabel(QStringLiteral("销售人："), Frame2), 8, 2);
    grid->addWidget(ComSaleUser, 8, 3);
    // Two choices side by side in one frame: each pair is a group of its own.
    for (QRadioButton* const* pair : {Option1, OptSaleUser}) {
        auto* group = new QButtonGroup(Frame2);
        group->addButton(pair[0]);
        group->addButton(pair[1]);
    }
    CmdMobilePay = new QPushButton(QStringLiteral("手机支付"), Frame2);
    Command3 = new QPushButton(QStringLiteral("按充值模板充值"), Frame2);
    grid->addWidget(CmdMobilePay, 9, 1);
    grid->addWidget(Command3, 9, 3);
    grid->setRowStretch(grid->rowCount(), 1); // hidden parts leave no gaps
    top->addWidget(Frame2, 5);

    Timer2 = new QTimer(this);
    // One shot after 1 ms: the message and the printing start from the event loop once finish()
    // has returned, with the form already cleared for the next card.
    Timer2->setInterval(1);
    Timer2->setSingleShot(true);
    connect(Timer2, &QTimer::timeout, this, [this] {
        box::MsgBox(QStringLiteral("充值成功，准备打印"), box::vbInformation, windowTitle());
        PrintOperationReceipt(db::AdoConn(), TopUpRecvType, printOptId_, windowTitle());
    });
    for (QRadioButton* o : Option1) connect(o, &QRadioButton::clicked, this, Handled(this, &frmRemoteCard_AC::optionClicked));
    // The two options exclude each other, so watching this one covers a change in either
    // direction.
    connect(Option1[1], &QRadioButton::toggled, this, [amountLabel, templLabel, priceLabel, this](bool amount) {
        amountLabel->setVisible(amount);
        TxtCustom_AcMoney->setVisible(amount);
        for (QWidget* w : {static_cast<QWidget*>(templLabel), static_cast<QWidget*>(priceLabel),
                           static_cast<QWidget*>(Combo1), static_cast<QWidget*>(Label4), static_cast<QWidget*>(Text2)})
            w->setVisible(!amount);
    });
    // activated is emitted for a choice by the user and not for one made in code, which is why
    // templateAnswer calls templateClicked itself.
    connect(Combo1, &QComboBox::activated, this, Handled(this, &frmRemoteCard_AC::templateClicked));
    // clear() in ResetTopUp also emits textChanged; the test keeps changes to this box from
    // recalculating a template top-up.
    connect(TxtCustom_AcMoney, &QLineEdit::textChanged, this, [this] {
        if (Option1[1]->isChecked()) CalcCollectMoney();
    });
    for (QRadioButton* o : OptSaleUser) connect(o, &QRadioButton::clicked, this, Handled(this, &frmRemoteCard_AC::fillSaleUsers));
    connect(Check2, &QCheckBox::clicked, this, Handled(this, &frmRemoteCard_AC::check2Clicked));
    connect(MulitiPC_Control1, &MulitiPC_Control::ChangeValue, this, [this](Money total) {
        // Kept for payRecheck, which compares the split against the amount due.
        splitTotal_ = total;
        Text4->setText(QStringLiteral("兑换本位币金额合计：") + total.toString());
    });
    connect(CmdMobilePay, &QPushButton::clicked, this, Handled(this, &frmRemoteCard_AC::CmdMobilePay_Click));
    connect(Command3, &QPushButton::clicked, this, Handled(this, &frmRemoteCard_AC::Command3_Click));
    connect(CmdQueryCard, &QPushButton::clicked, this, [this] {
        const QString chip = FindCard ? FindCard() : QString();
        if (!chip.isEmpty()) AcceptCardID(chip);
    });

    // Offers methods that are not disabled and have an exchange rate of 1; a NULL in either column
    // counts as enabled and as rate 1. payCodes_ and Combo2 are filled together, so the index of
    // an item finds its code.
    for (const db::Row& r : db::AdoConn().query(
             QStringLiteral("SELECT PayMentCode, PayMentName FROM PayMents WHERE COALESCE(Use_Disabled, 0) = 0 "
                            "AND COALESCE(ExchangeRate, 1) = 1 ORDER BY PayMentCode"))) {
        payCodes_ << r.text(QStringLiteral("PayMentCode"));
        Combo2->addItem(r.text(QStringLiteral("PayMentCode")) + u' ' + r.text(QStringLiteral("PayMentName")));
    }

    RC = new RemoteCard_Ctl(db::AdoConn(), this);
    ShareWaitPanel::Host host;
    host.send = [this](const QString& opt) { return send(opt); };
    host.stepText = [this](const QString& opt) {
        if (opt == ReadStep) return QStringLiteral("读取远程卡信息");
        if (opt == TemplateStep) return QStringLiteral("查询第") + QString::number(recordIndex_) + QStringLiteral("条充值模板");
        return QStringLiteral("发送充值请求");
    };
    host.enableCommands = [this](bool on) {
        // The input frame stays shut until a card has been shown, even when the panel releases the
        // commands: LabCard[0] is empty until cardAnswer has accepted a card.
        Frame2->setEnabled(on && !LabCard[0]->text().isEmpty());
        CmdQueryCard->setEnabled(on);
    };
    host.reset = [this] { ResetTopUp(); };
    Wait = new ShareWaitPanel(this, *RC, host);
    connect(RC, &RemoteCard_Ctl::QueryCardOK, this, [this](qint32 wkid, const QString&) { RunHandler([&] { cardAnswer(wkid); }); });
    connect(RC, &RemoteCard_Ctl::QueryAcTemplateOK, this, [this](qint32, const QString&) { RunHandler([&] { templateAnswer(); }); });
    connect(RC, &RemoteCard_Ctl::CardACOK, this, [this](qint32, const QString& guid) { RunHandler([&] { acAnswer(guid); }); });

    Reader = new CardReadRequest(this);
    connect(Reader, &CardReadRequest::CardRead, this, Handled(this, &frmRemoteCard_AC::AcceptCardID));
    // Needs RC and Wait to exist, since it clears the pending step and stops the panel's timer. It
    // comes before the reader is started so that the first card meets an empty form.
    ResetTopUp();
    Reader->StartReadCard(TopUpReaderType);
    MulitiPC_Control1->TdbOnInit();
}

frmRemoteCard_AC::~frmRemoteCard_AC() = default;

void frmRemoteCard_AC::clearMobilePay()
{
    // Leaves one blank item instead of an empty list. The code that collects order IDs passes over
    // items whose ID is not above 0.
    MobilePays = {MobilePayItem{}};
    LabMobilePayMoney->setText(QStringLiteral("0"));
    mobileMoney_ = wxMoney_ = aliMoney_ = Money();
    wxCode_.clear();
    aliCode_.clear();
}

void frmRemoteCard_AC::enableAreas(bool on)
{
    Frame2->setEnabled(on);
}

// Drops what belongs to the current card: templates, amounts, identity, the pending step and the
// mobile payments. The top-up mode, the payment method and the salesperson are left standing for
// the next card.
void frmRemoteCard_AC::ResetTopUp()
{
    Combo1->clear();
    templates_.clear();
    Label4->setText(QStringLiteral("0"));
    Label5->setText(QStringLiteral("0"));
    Text2->clear();
    TxtCustom_AcMoney->clear();
    if (Check2->isChecked()) {
        Check2->setChecked(false);
        // setChecked does not emit clicked, so the handler is called directly to hide the split
        // table and give the single method back.
        check2Clicked();
    }
    Check2->setEnabled(false);
    Command3->setEnabled(false);
    enableAreas(false);
    Wait->CurOpt.clear();
    idCardNo_.clear();
    cardNo_.clear();
    cardType_.clear();
    clientName_.clear();
    requestGuid_.clear();
    for (QLabel* l : LabCard) l->clear();
    Wait->PicTip->hide();
    Wait->TimerCheck->stop();
    CmdQueryCard->setEnabled(true);
    clearMobilePay();
}

void frmRemoteCard_AC::AcceptCardID(const QString& chip)
{
    // A card presented while an answer is awaited is ignored, because the reset below would wipe
    // the request still under way.
    if (Wait->waiting()) return;
    ResetTopUp();
    // A non-empty text is the reason this chip may not be used here. The form has been reset by
    // then, so a refused card leaves nothing of the previous one behind.
    const QString refusal = LocalCardRefusal(db::AdoConn(), chip);
    if (!refusal.isEmpty()) {
        box::MsgBox(refusal, box::vbInformation, windowTitle());
        return;
    }
    idCardNo_ = chip;
    Wait->CurOpt = ReadStep;
    Wait->SendPendingOpt();
}

// Called by the waiting panel for the step in CurOpt. The amounts of a top-up are read from the
// form at this moment, not when the button was pressed.
QString frmRemoteCard_AC::send(const QString& opt)
{
    if (opt == ReadStep) {
        RC->QueryCard(idCardNo_); // a refused query ends in the time-out
        return {};
    }
    if (opt == TemplateStep) return RC->QueryAcTemplate(idCardNo_, static_cast<qint16>(recordIndex_));
    // The top-up request.
    Money gain, gift, points;
    if (Option1[0]->isChecked()) {
        const int i = Combo1->currentIndex();
        // The text returned is the reason why no request was made.
        if (i < 0 || i >= templates_.size()) return QStringLiteral("请选择充值模板");
        acTemplateId_ = templates_[i].id;
        acTemplateName_ = Combo1->currentText();
        acSellPrice_ = templates_[i].sellPrice;
        gain = templates_[i].gainMoney;
        gift = templates_[i].gainGiftMoney;
        points = templates_[i].gainJiFen;
    } else {
        acTemplateId_ = 0;
        acTemplateName_ = QStringLiteral("");
        // A free amount is both the price and the credit: typing 200 charges 200 and credits 200,
        // while gift money and points stay zero. A template carries the four figures separately,
        // so one sold at 500 may credit 500 plus a gift of 100.
        acSellPrice_ = gain = Money::typed(TxtCustom_AcMoney->text());
    }
    // Each request gets an identifier of its own, stored before sending so that acAnswer can tell
    // its answer from that of an earlier request.
    requestGuid_ = RC->GetGUID();
    return RC->CardAC(idCardNo_, cardNo_, acTemplateId_, acTemplateName_, acSellPrice_, gain, gift, points, requestGuid_);
}

void frmRemoteCard_AC::cardAnswer(qint32 wkid)
{
    if (!Wait->takeReply(ReadStep)) return;
    bool expired = false;
    const QString refusal = CheckCardAnswer(*RC, wkid, idCardNo_, false, GetServerTime(), &expired);
    if (!refusal.isEmpty()) {
        box::MsgBox(refusal, box::vbInformation, windowTitle());
        ResetTopUp();
        return;
    }
    // An expired card is not refused outright: the cashier may go on with it, and any answer other
    // than yes clears the form.
    if (expired && box::MsgBox(ExpiredQuestion(RC->C_EndDay), box::vbYesNo | box::vbQuestion, windowTitle())
                       != box::vbYes) {
        ResetTopUp();
        return;
    }
    // Copied out of RC because its fields are read again for the template and top-up answers,
    // while these values are needed until the operation is confirmed.
    cardNo_ = RC->C_CardNo;
    cardType_ = RC->C_CardType;
    clientName_ = RC->C_ClientName;
    // Same order as the captions in the constructor. The discount rate is rounded for display, so
    // 0.88 shows as 0.9.
    const QStringList shown{GetWorkStationName(wkid), RC->C_CardNo, RC->C_CardTypeName,
                            QString::number(RC->C_BrokeRate.toDouble(), 'f', 1), RC->C_ClientName, RC->C_RemainNum,
                            RC->C_JiFen, RC->C_GiftMoney, RC->C_StartDay + QStringLiteral(" 至 ") + RC->C_EndDay,
                            RC->C_LockMoney, RC->C_Birthday};
    for (int i = 0; i < 11; ++i) LabCard[i]->setText(shown[i]);
    const QString birthday = RC->C_Birthday.trimmed();
    // Compares month and day, taken from position 5 of a yyyy-MM-dd text: "1990-05-17" gives
    // "05-17". A shorter text yields fewer characters and does not match. The day is that of the
    // workstation's clock.
    if (!birthday.isEmpty() && birthday.mid(5, 5) == wsclock::now().date().toString(QStringLiteral("MM-dd")))
        box::MsgBox(QStringLiteral("提示信息：\n\n该持卡人本日生日"), box::vbInformation, windowTitle());
    Command3->setEnabled(true);
    Check2->setEnabled(true);
    // Presets the operator list for the first card; a choice already made is kept for the cards
    // after it.
    if (!OptSaleUser[0]->isChecked() && !OptSaleUser[1]->isChecked()) {
        OptSaleUser[0]->setChecked(true);
        fillSaleUsers();
    }
    templates_.clear();
    Combo1->clear();
    // The service numbers templates from 1; templateAnswer raises this as the answers come in.
    recordIndex_ = 1;
    Wait->CurOpt = TemplateStep;
    Wait->SendPendingOpt();
}

void frmRemoteCard_AC::templateAnswer()
{
    if (!Wait->takeReply(TemplateStep)) return;
    CmdQueryCard->setEnabled(true);
    if (!RC->C_Info.isEmpty()) {
        box::MsgBox(QStringLiteral("未成功读取充值模板，服务器返回的消息：\n") + RC->C_Info, box::vbInformation,
                    windowTitle());
        ResetTopUp();
        return;
    }
    enableAreas(true);
    const int index = RC->C_RecordIndex.toInt(), count = RC->C_RecordCount.toInt();
    // A zero index or count means there is no template to add. The input is already open at this
    // point, so a top-up by actual amount remains possible.
    if (index == 0 || count == 0) return;
    // Every template offered is kept, however many there are.
    templates_.append({RC->C_AcTempLate_ID.toInt(), Money::parse(RC->C_AcTempLate_SellPrice),
                       Money::parse(RC->C_AcTempLate_GainMoney), Money::parse(RC->C_AcTempLate_GainGiftMoney),
                       Money::parse(RC->C_AcTempLate_GainJiFen), RC->C_Explain});
    Combo1->addItem(RC->C_AcTempLate_Name);
    // The first item added to an empty box becomes current without the activated signal, hence the
    // count test: it makes the first template fill in price and explanation. Later ones are added
    // without disturbing the choice.
    if (Combo1->currentIndex() < 0 || Combo1->count() == 1) {
        Combo1->setCurrentIndex(0);
        templateClicked();
    }
    // Each answer asks for the next template until the count is reached: with 3 templates, answers
    // 1 and 2 request numbers 2 and 3, and answer 3 ends the chain.
    if (count > index) {
        ++recordIndex_;
        Wait->SendPendingOpt();
    }
}

void frmRemoteCard_AC::optionClicked()
{
    Command3->setText(Option1[0]->isChecked() ? QStringLiteral("按充值模板充值") : QStringLiteral("按实际金额充值"));
    CalcCollectMoney();
}

void frmRemoteCard_AC::templateClicked()
{
    const int i = Combo1->currentIndex();
    if (i < 0 || i >= templates_.size()) return;
    Label4->setText(templates_[i].sellPrice.toString());
    Text2->setPlainText(templates_[i].explain);
    CalcCollectMoney();
}

// Label5 holds what is still to be collected after the mobile part: a price of 500 with 200 paid
// by phone leaves 300. The checks, the split and the booking read that label, so whatever changes
// the price or the mobile part has to call this.
void frmRemoteCard_AC::CalcCollectMoney()
{
    const Money base = Option1[0]->isChecked() ? Money::typed(Label4->text()) : Money::typed(TxtCustom_AcMoney->text());
    Label5->setText((base - Money::typed(LabMobilePayMoney->text())).toString());
}

// Tells the cashier the first problem found and returns false. It reads Label5 as it stands, so
// CalcCollectMoney must have run for the current choice.
bool frmRemoteCard_AC::CheckTopUpInput()
{
    const QString title = windowTitle();
    auto tell = [&](const QString& s, int icon = box::vbInformation) {
        box::MsgBox(s, icon, title);
        return false;
    };
    if (!IsNumeric(Label5->text())) return tell(QStringLiteral("实收应该为数字"));
    // Can happen when a cheaper choice follows a mobile payment: 200 already paid against a price
    // of 100 leaves -100.
    if (Money::typed(Label5->text()).isNegative()) return tell(QStringLiteral("实收不可以小于零!"));
    if (Option1[1]->isChecked()) {
        if (!IsNumeric(TxtCustom_AcMoney->text())) {
            TxtCustom_AcMoney->setFocus();
            return tell(QStringLiteral("输入的充值金额应为数字"), box::vbExclamation);
        }
        if (!(Money::typed(TxtCustom_AcMoney->text()) > Money())) {
            TxtCustom_AcMoney->setFocus();
            return tell(QStringLiteral("输入的充值金额应大于零"), box::vbExclamation);
        }
    } else {
        if (Combo1->currentIndex() < 0) return tell(QStringLiteral("请选择充值模板"));
        if (Money::typed(Label5->text()) > Money::typed(Label4->text()))
            return tell(QStringLiteral("实收金额不可以大于售价"));
    }
    if (Combo2->currentIndex() < 0) return tell(QStringLiteral("请选择付款方式"));
    return true;
}

void frmRemoteCard_AC::CmdMobilePay_Click()
{
    if (!CheckTopUpInput()) return;
    // The whole amount still due is offered again: the earlier choice is
    // dropped and its part goes back into the amount.
    clearMobilePay();
    CalcCollectMoney();
    // The amount, type and description are set before the payment window opens, as the call itself
    // passes none of them.
    MobileBillMoney = MobilePayMoney = Money::typed(Label5->text());
    MobileBillType = TopUpRecvType;
    MobileExplain = QStringLiteral("会员卡(") + LabCard[0]->text() + u'-' + LabCard[1]->text() + QStringLiteral(") 充值：")
                    + (Option1[0]->isChecked() ? Combo1->currentText()
                                               : QStringLiteral("充") + Money::typed(TxtCustom_AcMoney->text()).toString());
    mainwin::OpenTaskWindow(QStringLiteral("frmMobilePay"), windowTitle());
    // Takes over what was paid in the window; the recalculation then lowers the amount still to be
    // collected.
    LabMobilePayMoney->setText(checkout::GetMobilePayMoney().toString());
    CalcCollectMoney();
}

void frmRemoteCard_AC::fillSaleUsers()
{
    FillSaleUsers(ComSaleUser, saleCodes_, OptSaleUser[1]->isChecked());
}

void frmRemoteCard_AC::check2Clicked()
{
    if (Check2->isChecked()) {
        if (Money::typed(Label5->text()) == Money()) {
            box::MsgBox(QStringLiteral("现收额为零时，无须使用多付款方式及币种付款!"), box::vbInformation, windowTitle());
            // setChecked emits no clicked signal, so this does not run the handler a second time.
            Check2->setChecked(false);
            return;
        }
        MulitiPC_Control1->C_UserCode = CurUserCode;
        MulitiPC_Control1->C_Computer_Name = ReadComputerName();
        try {
            MulitiPC_Control1->TdbLoad();
        } catch (const std::exception& e) {
            // The one method chosen stays in force.
            ReportFailure(QStringLiteral("读取付款方式及币种分配表时出错,"), e, windowTitle());
            Check2->setChecked(false);
            return;
        }
        // Locked once the split table has loaded, as the table now replaces the single method.
        // After a failed load this line is not reached and the single method stays usable.
        Combo2->setEnabled(false);
        splitTotal_ = Money();
        MulitiPC_Control1->show();
        Text4->show();
    } else {
        Combo2->setEnabled(true);
        MulitiPC_Control1->hide();
        Text4->hide();
    }
}

// Used twice: before the request goes out, and again when the answer arrives and before the money
// is booked, each time against the amount then shown.
bool frmRemoteCard_AC::payRecheck()
{
    return PayRecheck(this, Check2, MulitiPC_Control1, splitTotal_, Money::typed(Label5->text()), Combo2);
}

void frmRemoteCard_AC::Command3_Click()
{
    const QString title = windowTitle();
    auto tell = [&](const QString& s) { box::MsgBox(s, box::vbInformation, title); };
    // A top-up of this card told as not known is settled before another is
    // asked for: still not known, none is.
    if (!KeptCommits::mayRun(db::AdoConn(), ShareOperationRequest(OptTopUp, cardNo_, Money::parse(Label5->text())),
                             title))
        return;
    if (!CheckTopUpInput()) return;
    QString why;
    const int sel = ComSaleUser->currentIndex();
    // An editable box can keep its index while the text is overtyped. The index counts only if the
    // text still equals that item; otherwise -1 is passed and the typed name has to be resolved.
    const bool picked = sel >= 0 && ComSaleUser->currentText() == ComSaleUser->itemText(sel);
    const auto sale = ResolveSaleUser(saleCodes_, picked ? sel : -1, ComSaleUser->currentText().trimmed(),
                                      OptSaleUser[1]->isChecked(), &why);
    if (!sale) return tell(why);
    saleUserCode_ = *sale;
    if (box::MsgBox(QStringLiteral("是否确认已收款：") + Money::typed(Label5->text()).toString() + QStringLiteral("元 ?"),
                    box::vbYesNo | box::vbQuestion, title)
        != box::vbYes)
        return;
    if (!payRecheck()) return;
    // Handed to the rights checks as the way to get another user's approval: it runs the
    // confirmation window modally and returns the user code left in AffirmUserCode.
    auto affirm = [this] {
        frmAffirm f(this);
        f.exec();
        return AffirmUserCode;
    };
    try {
        // Cleared on each attempt, so the shares from an earlier press do not linger when the
        // mobile payment has since been dropped.
        wxMoney_ = aliMoney_ = Money();
        wxCode_.clear();
        aliCode_.clear();
        mobileMoney_ = Money::typed(LabMobilePayMoney->text());
        if (mobileMoney_ > Money()) {
            QList<qint64> ids;
            for (const MobilePayItem& m : MobilePays)
                if (m.ID > 0) ids << m.ID;
            mobilepay::MobilePayTotals totals;
            // Checks the chosen orders against the mobile amount in the database and splits it
            // into the WeChat and Alipay parts that the confirmation needs.
            const QString refusal = mobilepay::CheckMobilePayUse(db::AdoConn(), ids, mobileMoney_, totals);
            if (!refusal.isEmpty()) return tell(refusal);
            wxMoney_ = totals.wxMoney;
            wxCode_ = totals.wxPaymentCode;
            aliMoney_ = totals.aliMoney;
            aliCode_ = totals.aliPaymentCode;
        }
        if (!CheckOperatorRight(db::AdoConn(), QStringLiteral("允许充值贵宾卡的权限ID"), CurUserCode, affirm, tell,
                                [this] { Reader->StartReadCard(TopUpReaderType); }))
            return;
        // Takes the split flag as well as the single code, because the methods whose rights are to
        // be checked depend on which of the two is in force.
        const auto methods = RoleBoundMethods(db::AdoConn(), Check2->isChecked(), CurUserCode, ReadComputerName(),
                                              payCodes_.value(Combo2->currentIndex()));
        const auto auths = CheckPayRights(db::AdoConn(), methods, CurUserCode, affirm, tell);
        if (!auths) return;
        // Kept until the answer arrives, when the approvals are passed on with the payment.
        auths_ = *auths;
    } catch (const db::DbError& e) {
        // No request has gone out yet, so the input is left as it is and the cashier can press the
        // button again.
        box::MsgBox(QStringLiteral("充值不成功，原因：") + CashierReason(e), box::vbCritical, title);
        return;
    }
    // Comes last, after the questions, the payment and the rights have passed, because from here
    // on the service may credit the card.
    Wait->CurOpt = AcStep;
    Wait->SendPendingOpt();
}

void frmRemoteCard_AC::acAnswer(const QString& guid)
{
    // An answer to an earlier request than the last one sent is not ours:
    // the wait goes on for our own.
    if (Wait->waiting() && Wait->CurOpt == AcStep && guid != requestGuid_) return;
    if (!Wait->takeReply(AcStep)) return;
    CmdQueryCard->setEnabled(true);
    const QString title = windowTitle();
    // A text in C_Info means that the service did not carry out the top-up, so nothing is booked
    // here.
    if (!RC->C_Info.isEmpty()) {
        box::MsgBox(QStringLiteral("操作失败！\n\n") + RC->C_Info, box::vbInformation, title);
        ResetTopUp();
        return;
    }
    if (!payRecheck()) {
        Frame2->setEnabled(false); // the input stays closed until the next card
        return;
    }
    // Worked out again from the same choice as in send(), where these amounts were locals. Price
    // and template id were kept from the request and are used as sent.
    Money gain, gift, points;
    if (Option1[1]->isChecked()) {
        gain = Money::typed(TxtCustom_AcMoney->text());
    } else if (const int i = Combo1->currentIndex(); i >= 0 && i < templates_.size()) {
        gain = templates_[i].gainMoney;
        gift = templates_[i].gainGiftMoney;
        points = templates_[i].gainJiFen;
    }
    ConfirmRequest req;
    req.optType = OptTopUp;
    req.guid = guid;
    req.cardNo = cardNo_;
    req.sellPrice = acSellPrice_;
    req.templateId = acTemplateId_;
    // The Cu_ columns are the balances after the top-up, computed from those shown when the card
    // was read: 120 on the card plus a gain of 500 is stored as 620.
    req.columns = {{QStringLiteral("CardType"), cardType_},
                   {QStringLiteral("ClientName"), clientName_},
                   {QStringLiteral("GainMoney"), gain.toDb()},
                   {QStringLiteral("GainGiftMoney"), gift.toDb()},
                   {QStringLiteral("GainJiFen"), points.toDb()},
                   {QStringLiteral("Cu_CardMoney"), (Money::typed(LabCard[5]->text()) + gain).toDb()},
                   {QStringLiteral("Cu_GiftMoney"), (Money::typed(LabCard[7]->text()) + gift).toDb()},
                   {QStringLiteral("Cu_JiFen"), (Money::typed(LabCard[6]->text()) + points).toDb()}};
    req.saleUser = saleUserCode_.isNull() ? QStringLiteral("") : saleUserCode_;
    req.curUser = CurUserCode;
    // Holds the part without the mobile payment, which goes separately below: a price of 500 with
    // 200 by phone is booked as 300 collected and 200 mobile.
    req.money.collected = Money::typed(Label5->text());
    req.money.split = Check2->isChecked();
    req.money.singleCode = payCodes_.value(Combo2->currentIndex());
    req.money.computer = ReadComputerName();
    req.money.mobileMoney = mobileMoney_;
    req.money.wxMoney = wxMoney_;
    req.money.wxCode = wxCode_;
    req.money.aliMoney = aliMoney_;
    req.money.aliCode = aliCode_;
    for (const MobilePayItem& m : MobilePays)
        if (m.ID > 0) req.money.mobileOrders << m.ID;
    req.money.auths = auths_;
    req.caption = title;
    finish(ConfirmOperation(db::AdoConn(), req));
}

// Sorts the outcome of the local confirmation. A refusal and an unknown outcome show the message
// as it came, and a failure puts a reason in front of it. In these cases the service gets no
// completion from here and nothing is printed.
void frmRemoteCard_AC::finish(const ConfirmResult& res)
{
    const QString title = windowTitle();
    if (res.outcome != ConfirmResult::Done) {
        if (res.outcome == ConfirmResult::Unknown)
            box::MsgBox(res.message, box::vbExclamation, title);
        else
            box::MsgBox(res.outcome == ConfirmResult::Refused ? res.message : QStringLiteral("充值不成功，原因：") + res.message,
                        res.outcome == ConfirmResult::Refused ? box::vbInformation : box::vbCritical, title);
        ResetTopUp();
        return;
    }
    // Sent after the local confirmation is done, with the values it returned and not the form's,
    // which the reset below clears.
    RC->CardOpt_Complete(res.idCardNo, res.cardNo, res.time, res.guid);
    // ResetTopUp does not touch this id, so it is still there when the timer prints the receipt.
    printOptId_ = res.id;
    ResetTopUp();
    Timer2->start();
}

} // namespace cardshare
