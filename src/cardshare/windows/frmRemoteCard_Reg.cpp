/*
 * Issues a card of another workstation to a customer and records the sale. AcceptCardID takes a
 * chip from the reader and sends the read step; cardAnswer shows the card and opens Frame2 for
 * holder, seller and payment; Command3_Click checks them and sends the registration. Once
 * regAnswer has the matching answer, ConfirmOperation records the issue and finish reports the
 * outcome. Wait->CurOpt names the current step, and cardShown decides whether an interrupted
 * request keeps the card or resets the window. Data needed after the answer, such as auths_ and
 * saleUserCode_, waits in members.
 */
#include "cardshare/windows/frmRemoteCard_Reg.h"
#include "cardshare/windows/SharePayControls.h"
#include "core/Failures.h"

#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/windows/frmAffirm.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "core/Lookups.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/settings/IniFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace cardshare {

namespace {
// The two values of Wait->CurOpt in this window. send() picks the request by them, and takeReply
// is given the step an answer belongs to.
const QString ReadStep = QStringLiteral("ReadCard");
const QString RegStep = QStringLiteral("CardReg");
const QString Section = QStringLiteral("收银");
const char* const PrintKeys[2] = {"发行贵宾卡时打印发行报表", "发行贵宾卡时打印卡内容"};
// Used while the settings file has no entry: the issue report is printed, the card content is not.
const char* const PrintDefaults[2] = {"1", "0"};
// The order is the index into Text2. send() assigns the fields by the same numbers, so a caption
// moved here has to be moved there too.
const char* const FieldCaptions[8] = {"客户名称", "联系电话", "通信地址", "备 注", "职 业", "证件号码", "邮 编", "E-Mail"};

} // namespace

frmRemoteCard_Reg::frmRemoteCard_Reg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRemoteCard_Reg"));
    setWindowTitle(QStringLiteral("远程贵宾卡发行"));
    resize(820, 560);
    auto* top = new QHBoxLayout(this);

    auto* card = new QGroupBox(this);
    auto* cardForm = new QFormLayout(card);
    const char* captions[6] = {"所属工作站:", "卡 号:", "卡类别:", "折扣率:", "有效期:", "售 价:"};
    for (int i = 0; i < 6; ++i) {
        LabCard[i] = new QLabel(card);
        LabCard[i]->setObjectName(QStringLiteral("LabCard%1").arg(i));
        cardForm->addRow(QString::fromUtf8(captions[i]), LabCard[i]);
    }
    CmdAC = new QPushButton(QStringLiteral("充 值"), card);
    cardForm->addRow(CmdAC);
    top->addWidget(card, 2);

    Frame2 = new QGroupBox(QStringLiteral("发卡登记信息"), this);
    auto* grid = new QGridLayout(Frame2);
    for (int i = 0; i < 8; ++i) {
        Text2[i] = new QLineEdit(Frame2);
        // Two label-and-field pairs a row: field 5 goes to row 2, with its label in column 2 and
        // its input in column 3.
        grid->addWidget(new QLabel(QString::fromUtf8(FieldCaptions[i]), Frame2), i / 2, (i % 2) * 2);
        grid->addWidget(Text2[i], i / 2, (i % 2) * 2 + 1);
    }
    ComSex = new QComboBox(Frame2);
    // send() translates the index, not the text, so the order matters: 0 is not stated, 1 female,
    // 2 male.
    ComSex->addItems({QString(), QStringLiteral("女"), QStringLiteral("男")});
    grid->addWidget(new QLabel(QStringLiteral("性 别"), Frame2), 4, 0);
    grid->addWidget(ComSex, 4, 1);
    ChkBirthday = new QCheckBox(QStringLiteral("客户生日"), Frame2);
    DTPBirthday = new QDateEdit(Frame2);
    DTPBirthday->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DTPBirthday->setEnabled(false);
    grid->addWidget(ChkBirthday, 4, 2);
    grid->addWidget(DTPBirthday, 4, 3);
    connect(ChkBirthday, &QCheckBox::toggled, DTPBirthday, &QWidget::setEnabled);

    OptSaleUser[0] = new QRadioButton(QStringLiteral("操作员"), Frame2);
    OptSaleUser[1] = new QRadioButton(QStringLiteral("技师"), Frame2);
    ComSaleUser = new QComboBox(Frame2);
    ComSaleUser->setEditable(true);
    grid->addWidget(OptSaleUser[0], 5, 0);
    grid->addWidget(OptSaleUser[1], 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("销售人："), Frame2), 5, 2);
    grid->addWidget(ComSaleUser, 5, 3);
    // clicked reports the cashier's own choice only. Code that calls setChecked, as cardAnswer
    // does, has to call fillSaleUsers itself.
    for (QRadioButton* o : OptSaleUser) connect(o, &QRadioButton::clicked, this, Handled(this, &frmRemoteCard_Reg::fillSaleUsers));

    Label5 = new QLabel(Frame2);
    Label5->setObjectName(QStringLiteral("Label5"));
    Combo2 = new QComboBox(Frame2);
    Check2 = new QCheckBox(QStringLiteral("使用多种付款方式"), Frame2);
    grid->addWidget(new QLabel(QStringLiteral("实 收"), Frame2), 6, 0);
    grid->addWidget(Label5, 6, 1);
    grid->addWidget(new QLabel(QStringLiteral("付款方式"), Frame2), 6, 2);
    grid->addWidget(Combo2, 6, 3);
    grid->addWidget(Check2, 7, 0, 1, 2);
    MulitiPC_Control1 = new MulitiPC_Control(db::AdoConn(), Frame2);
    MulitiPC_Control1->hide();
    grid->addWidget(MulitiPC_Control1, 8, 0, 1, 4);
    Check3[0] = new QCheckBox(QStringLiteral("打印发行报表"), Frame2);
    Check3[1] = new QCheckBox(QStringLiteral("打印卡内容"), Frame2);
    Command3 = new QPushButton(QStringLiteral("确认发行"), Frame2);
    grid->addWidget(Check3[0], 9, 0);
    grid->addWidget(Check3[1], 9, 1);
    grid->addWidget(Command3, 9, 3);
    grid->setRowStretch(grid->rowCount(), 1); // hidden parts leave no gaps
    top->addWidget(Frame2, 5);

    connect(Check2, &QCheckBox::clicked, this, Handled(this, &frmRemoteCard_Reg::check2Clicked));
    connect(MulitiPC_Control1, &MulitiPC_Control::ChangeValue, this, [this](Money total) {
        // Holds the latest total of the split payment, which payRecheck later passes on with the
        // amount to collect.
        splitTotal_ = total;
        MulitiPC_Control1->SetTipTxt(QStringLiteral("兑换本位币金额合计：") + total.toString());
    });
    connect(Command3, &QPushButton::clicked, this, Handled(this, &frmRemoteCard_Reg::Command3_Click));
    const settings::IniFile ini = settings::IniFile::beside();
    for (int i = 0; i < 2; ++i) {
        // The entry is stripped of NUL characters and compared as a number; a value other than 1
        // leaves the box off. The handler below is connected to clicked, so loading the setting
        // does not write it back.
        Check3[i]->setChecked(
            Money::parse(ini.read(Section, QString::fromUtf8(PrintKeys[i]), QString::fromLatin1(PrintDefaults[i]))
                        .remove(QChar(0)))
            == Money::fromInt(1));
        connect(Check3[i], &QCheckBox::clicked, this, [i](bool on) {
            settings::IniFile::beside().write(Section, QString::fromUtf8(PrintKeys[i]),
                                              on ? QStringLiteral("1") : QStringLiteral("0"));
        });
    }
    connect(CmdAC, &QPushButton::clicked, this, [this] {
        // The local top-up window takes its card number from PassValue and
        // looks it up among this venue's own cards.
        PassValue = cardNo_;
        // This window makes way for the top-up and does not come back: it finishes as soon as the
        // other one returns. PassValue is emptied before that, so that no window opened later
        // picks up this card number.
        hide();
        mainwin::OpenTaskWindow(QStringLiteral("frmCardAC"), windowTitle());
        PassValue.clear();
        done(QDialog::Accepted);
    });

    // Offers the methods in use whose exchange rate is 1. A missing rate counts as 1 and a missing
    // disabled flag as 0, so incomplete rows are still offered.
    for (const db::Row& r : db::AdoConn().query(
             QStringLiteral("SELECT PayMentCode, PayMentName FROM PayMents WHERE COALESCE(Use_Disabled, 0) = 0 "
                            "AND COALESCE(ExchangeRate, 1) = 1 ORDER BY PayMentCode"))) {
        // Filled together with Combo2, whose index is later used to read the code from this list.
        payCodes_ << r.text(QStringLiteral("PayMentCode"));
        Combo2->addItem(r.text(QStringLiteral("PayMentCode")) + u' ' + r.text(QStringLiteral("PayMentName")));
    }

    RC = new RemoteCard_Ctl(db::AdoConn(), this);
    ShareWaitPanel::Host host;
    host.send = [this](const QString& opt) { return send(opt); };
    host.stepText = [](const QString& opt) {
        return opt == ReadStep ? QStringLiteral("读取远程卡信息") : QStringLiteral("发送发行请求");
    };
    // The panel may enable the form only while a card is shown, so a card query that ends without
    // one leaves it closed.
    host.enableCommands = [this](bool on) { Frame2->setEnabled(on && cardShown()); };
    host.reset = [this] { endRequest(); };
    Wait = new ShareWaitPanel(this, *RC, host);
    // Installed after the panel's, so it sees a close first: this window
    // closes even while waiting.
    installEventFilter(this);
    // A failed connection clears the card too (the panel's reset keeps it,
    // as after "取 消").
    connect(RC, &RemoteCard_Ctl::ConnectServerOK, this, [this](bool ok, const QString&) {
        if (!ok) ResetIssue();
    });
    connect(RC, &RemoteCard_Ctl::QueryCardOK, this, [this](qint32 wkid, const QString&) { RunHandler([&] { cardAnswer(wkid); }); });
    connect(RC, &RemoteCard_Ctl::CardRegOK, this, [this](qint32, const QString& guid) { RunHandler([&] { regAnswer(guid); }); });

    Reader = new CardReadRequest(this);
    connect(Reader, &CardReadRequest::CardRead, this, Handled(this, &frmRemoteCard_Reg::AcceptCardID));
    Reader->StartReadCard(IssueReaderType);
    // Must follow the creation of the controls and of Wait, all of which it touches.
    ResetIssue();
    MulitiPC_Control1->TdbOnInit();
}

frmRemoteCard_Reg::~frmRemoteCard_Reg() = default;

bool frmRemoteCard_Reg::cardShown() const
{
    // The workstation name stands for the whole card: cardAnswer sets it and ResetIssue clears it.
    return !LabCard[0]->text().isEmpty();
}

void frmRemoteCard_Reg::ResetIssue()
{
    // Returns the window to waiting for a card. The seller, the method chosen in Combo2 and the
    // two print boxes are left alone, so they carry over to the next card.
    ChkBirthday->setChecked(false);
    if (Check2->isChecked()) {
        Check2->setChecked(false);
        // setChecked does not emit clicked, so the handler is called by hand to hide the split
        // table and enable Combo2 again.
        check2Clicked();
    }
    Label5->clear();
    Command3->setEnabled(false);
    Frame2->setEnabled(false);
    // With no step named, a connection that completes later finds no request of the old card to
    // send.
    Wait->CurOpt.clear();
    idCardNo_.clear();
    cardNo_.clear();
    cardType_.clear();
    requestGuid_.clear();
    cuCardMoney_ = cuJiFen_ = Money();
    for (QLabel* l : LabCard) l->clear();
    for (QLineEdit* t : Text2) t->clear();
    ComSex->setCurrentIndex(0);
    // The date starts at the server's day, but it is sent only when ChkBirthday is ticked.
    DTPBirthday->setDate(QDate::fromString(GetServerTime().left(10), QStringLiteral("yyyy-MM-dd")));
    Wait->PicTip->hide();
    Wait->TimerCheck->stop();
}

// A time-out, "取 消" or a socket error keeps a card on display with what
// was typed for it; without a card the window resets.
void frmRemoteCard_Reg::endRequest()
{
    if (cardShown()) {
        Frame2->setEnabled(true);
        Command3->setEnabled(true);
    } else {
        ResetIssue();
    }
}

void frmRemoteCard_Reg::AcceptCardID(const QString& chip)
{
    if (Wait->waiting()) return;
    // Discards the previous card together with what was typed for it, even if the new chip is then
    // refused. It also clears idCardNo_, so the new chip is stored after it.
    ResetIssue();
    const QString refusal = LocalCardRefusal(db::AdoConn(), chip);
    if (!refusal.isEmpty()) {
        box::MsgBox(refusal, box::vbInformation, windowTitle());
        return;
    }
    idCardNo_ = chip;
    Wait->CurOpt = ReadStep;
    Wait->SendPendingOpt();
}

QString frmRemoteCard_Reg::send(const QString& opt)
{
    if (opt == ReadStep) {
        RC->QueryCard(idCardNo_); // a refused query ends in the time-out
        return {};
    }
    // A new number for every sending. regAnswer compares it, so the answer to an earlier attempt
    // is not taken for this one.
    requestGuid_ = RC->GetGUID();
    // The C_ fields carry the holder's data, so all of them are filled before CardReg is called.
    RC->C_ClientName = Text2[0]->text().trimmed();
    RC->C_Tele = Text2[1]->text().trimmed();
    RC->C_Addr = Text2[2]->text().trimmed();
    RC->C_Explain = Text2[3]->text().trimmed();
    RC->C_ClientProfession = Text2[4]->text().trimmed();
    RC->C_ClientIDNo = Text2[5]->text().trimmed();
    RC->C_ClientPostCode = Text2[6]->text().trimmed();
    RC->C_ClientEMail = Text2[7]->text().trimmed();
    // Index 1, female, is sent as "0" and index 2, male, as "1"; no choice is sent as an empty
    // text.
    RC->C_ClientSex = ComSex->currentIndex() == 1 ? QStringLiteral("0")
                      : ComSex->currentIndex() == 2 ? QStringLiteral("1")
                                                    : QString();
    RC->C_Birthday = ChkBirthday->isChecked() ? DTPBirthday->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    RC->C_ReplDay = GetServerTime().left(10);
    RC->C_RegSellPrice = Money::typed(LabCard[5]->text()).toString();
    return RC->CardReg(idCardNo_, cardNo_, requestGuid_);
}

void frmRemoteCard_Reg::cardAnswer(qint32 wkid)
{
    if (!Wait->takeReply(ReadStep)) return;
    bool expired = false;
    // A refusal ends the matter, while expiry comes back separately in the flag, because the
    // cashier may still decide to go on.
    const QString refusal = CheckCardAnswer(*RC, wkid, idCardNo_, true, GetServerTime(), &expired);
    if (!refusal.isEmpty()) {
        box::MsgBox(refusal, box::vbInformation, windowTitle());
        ResetIssue();
        return;
    }
    if (expired && box::MsgBox(ExpiredQuestion(RC->C_EndDay), box::vbYesNo | box::vbQuestion, windowTitle())
                       != box::vbYes) {
        ResetIssue();
        return;
    }
    cardNo_ = RC->C_CardNo;
    cardType_ = RC->C_CardType;
    // From here on cardShown() is true, so a later time-out or cancel keeps the card and the
    // input.
    LabCard[0]->setText(GetWorkStationName(wkid));
    LabCard[1]->setText(RC->C_CardNo);
    LabCard[2]->setText(RC->C_CardTypeName);
    // One decimal place: a rate of 9 is shown as 9.0.
    LabCard[3]->setText(QString::number(RC->C_BrokeRate.toDouble(), 'f', 1));
    LabCard[4]->setText(RC->C_StartDay + QStringLiteral(" 至 ") + RC->C_EndDay);
    LabCard[5]->setText(RC->C_RegSellPrice);
    // The balance and points read from the card are kept for the record written in regAnswer;
    // later answers may overwrite the fields they come from.
    cuCardMoney_ = Money::parse(RC->C_RemainNum);
    cuJiFen_ = Money::parse(RC->C_JiFen);
    // The amount to collect starts equal to the price in LabCard[5], and Command3_Click insists
    // that the two still agree.
    Label5->setText(Money::parse(RC->C_RegSellPrice).toString());
    // Operators are preset for the first card only; afterwards the cashier's last choice stands.
    if (!OptSaleUser[0]->isChecked() && !OptSaleUser[1]->isChecked()) {
        OptSaleUser[0]->setChecked(true);
        fillSaleUsers();
    }
    Frame2->setEnabled(true);
    Command3->setEnabled(true);
}

void frmRemoteCard_Reg::fillSaleUsers()
{
    // Refills the box and saleCodes_ in one go, because the position in the box is used to find
    // the code. The last argument is true for technicians.
    FillSaleUsers(ComSaleUser, saleCodes_, OptSaleUser[1]->isChecked());
}

void frmRemoteCard_Reg::check2Clicked()
{
    if (Check2->isChecked()) {
        // With nothing to pay there is nothing to divide among methods. Taking the tick back with
        // setChecked does not emit clicked, so this handler is not entered again.
        if (Money::typed(Label5->text()) == Money()) {
            box::MsgBox(QStringLiteral("售价为零时，无须使用多付款方式及币种付款!"), box::vbInformation, windowTitle());
            Check2->setChecked(false);
            return;
        }
        // Set before TdbLoad, so that the table is loaded for the current user and computer.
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
        // Reached only after a successful load, so a failure above leaves the single method
        // selectable. The total starts at zero until the table reports a change.
        Combo2->setEnabled(false);
        splitTotal_ = Money();
        MulitiPC_Control1->show();
    } else {
        Combo2->setEnabled(true);
        MulitiPC_Control1->hide();
    }
}

bool frmRemoteCard_Reg::payRecheck()
{
    // Runs twice: before the registration is sent, and again when its answer has arrived, before
    // the payment is recorded.
    return PayRecheck(this, Check2, MulitiPC_Control1, splitTotal_, Money::typed(Label5->text()), Combo2);
}

void frmRemoteCard_Reg::Command3_Click()
{
    const QString title = windowTitle();
    auto tell = [&](const QString& s) { box::MsgBox(s, box::vbInformation, title); };
    // An issue of this card told as not known is settled before another is
    // asked for: still not known, none is.
    if (!KeptCommits::mayRun(db::AdoConn(), ShareOperationRequest(OptIssue, cardNo_, Money::typed(Label5->text())),
                             title))
        return;
    const Money collect = Money::typed(Label5->text()), price = Money::typed(LabCard[5]->text());
    if (Text2[0]->text().trimmed().isEmpty()) return tell(QStringLiteral("客户名称不能为空"));
    QList<QPair<QString, QString>> holder;
    // Pairs each input with its caption, so that HolderFieldRefusal has both the text and the name
    // of the field.
    for (int i = 0; i < 8; ++i) holder.append({QString::fromUtf8(FieldCaptions[i]), Text2[i]->text()});
    if (const QString bad = HolderFieldRefusal(holder); !bad.isEmpty()) return tell(bad);
    // Together the three tests let only the exact price through, each with its own message: for a
    // price of 100, amounts of -5, 120 and 80 are refused in turn.
    if (collect.isNegative()) return tell(QStringLiteral("实收不可以小于零!"));
    if (price < collect) return tell(QStringLiteral("实收金额不可以大于售价"));
    if (price != collect) return tell(QStringLiteral("实收不等于售价"));
    if (!payRecheck()) return;
    if (box::MsgBox(QStringLiteral("是否确认已收款：") + collect.toString() + QStringLiteral("元?"),
                    box::vbYesNo | box::vbQuestion, title)
        != box::vbYes)
        return;
    QString why;
    // An entry is selected when the box shows its text unchanged; else the
    // typed text is looked up.
    const int sel = ComSaleUser->currentIndex();
    // The box is editable, so its index can remain on an entry whose text was changed. In that
    // case -1 is passed and the typed text decides.
    const bool picked = sel >= 0 && ComSaleUser->currentText() == ComSaleUser->itemText(sel);
    const auto sale = ResolveSaleUser(saleCodes_, picked ? sel : -1, ComSaleUser->currentText().trimmed(),
                                      OptSaleUser[1]->isChecked(), &why);
    if (!sale) return tell(why);
    // Stored in a member because the record is written in regAnswer, long after this method has
    // returned.
    saleUserCode_ = *sale;
    // Passed on as a callback, so the dialog opens only if one of the checks below asks for
    // another user's approval. The result is read from AffirmUserCode.
    auto affirm = [this] {
        frmAffirm f(this);
        f.exec();
        return AffirmUserCode;
    };
    // The rights are settled before anything is sent. A refusal or a database error here leaves
    // the card and the input as they are for another try.
    try {
        if (!CheckOperatorRight(db::AdoConn(), QStringLiteral("允许发行贵宾卡的权限ID"), CurUserCode, affirm, tell,
                                [this] { Reader->StartReadCard(IssueReaderType); }))
            return;
        const auto methods = RoleBoundMethods(db::AdoConn(), Check2->isChecked(), CurUserCode, ReadComputerName(),
                                              payCodes_.value(Combo2->currentIndex()));
        const auto auths = CheckPayRights(db::AdoConn(), methods, CurUserCode, affirm, tell);
        if (!auths) return;
        // The approvals go with the payment into the record that regAnswer asks for.
        auths_ = *auths;
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("发行不成功，原因：") + CashierReason(e), box::vbCritical, title);
        return;
    }
    Wait->CurOpt = RegStep;
    Wait->SendPendingOpt();
}

void frmRemoteCard_Reg::regAnswer(const QString& guid)
{
    // An answer to an earlier request than the last one sent is not ours:
    // the wait goes on for our own.
    if (Wait->waiting() && Wait->CurOpt == RegStep && guid != requestGuid_) return;
    if (!Wait->takeReply(RegStep)) return;
    const QString title = windowTitle();
    // A text in C_Info means that the registration failed. The card and the input stay, so the
    // cashier can correct them and send again.
    if (!RC->C_Info.isEmpty()) {
        box::MsgBox(QStringLiteral("操作失败！\n\n") + RC->C_Info, box::vbInformation, title);
        endRequest();
        return;
    }
    if (!payRecheck()) {
        Frame2->setEnabled(false); // the input stays closed until the next card
        return;
    }
    ConfirmRequest req;
    req.optType = OptIssue;
    req.guid = guid;
    req.cardNo = cardNo_;
    req.sellPrice = Money::typed(Label5->text());
    req.columns = {{QStringLiteral("CardType"), cardType_},
                   {QStringLiteral("ClientName"), Text2[0]->text().trimmed()},
                   {QStringLiteral("Cu_CardMoney"), cuCardMoney_.toDb()},
                   {QStringLiteral("Cu_JiFen"), cuJiFen_.toDb()}};
    // Qt tells a null string from an empty one; the request is given an empty text when no seller
    // was named.
    req.saleUser = saleUserCode_.isNull() ? QStringLiteral("") : saleUserCode_;
    req.curUser = CurUserCode;
    req.money.collected = Money::typed(Label5->text());
    req.money.split = Check2->isChecked();
    // With no method selected the index is -1, and value() then gives an empty code instead of
    // reading outside the list.
    req.money.singleCode = payCodes_.value(Combo2->currentIndex());
    req.money.computer = ReadComputerName();
    req.money.auths = auths_;
    req.caption = title;
    finish(ConfirmOperation(db::AdoConn(), req));
}

void frmRemoteCard_Reg::finish(const ConfirmResult& res)
{
    const QString title = windowTitle();
    // These two outcomes bring a complete message, while Failed brings only a reason that needs
    // the introduction added below. All three keep the card on display through endRequest.
    if (res.outcome == ConfirmResult::Refused || res.outcome == ConfirmResult::Unknown) {
        box::MsgBox(res.message, res.outcome == ConfirmResult::Unknown ? box::vbExclamation : box::vbInformation, title);
        endRequest();
        return;
    }
    if (res.outcome == ConfirmResult::Failed) {
        box::MsgBox(QStringLiteral("发行不成功，原因：") + res.message, box::vbCritical, title);
        endRequest();
        return;
    }
    // Reports completion with the values from the result, not with the members, which the reset
    // below clears.
    RC->CardOpt_Complete(res.idCardNo, res.cardNo, res.time, res.guid);
    // ResetIssue does not touch this number or the print boxes, so the receipt can still be
    // printed after the form has been emptied.
    printOptId_ = res.id;
    ResetIssue();
    if (Check3[0]->isChecked()) {
        box::MsgBox(QStringLiteral("发行成功，准备打印"), box::vbInformation, title);
        PrintOperationReceipt(db::AdoConn(), IssueRecvType, printOptId_, title);
    } else {
        box::MsgBox(QStringLiteral("发行成功"), box::vbInformation, title);
    }
}

bool frmRemoteCard_Reg::eventFilter(QObject* watched, QEvent* event)
{
    // The issue window closes at any time; a pending issue stays unconfirmed.
    if (watched == this && event->type() == QEvent::Close) Wait->TimerCheck->stop();
    return QDialog::eventFilter(watched, event);
}

void frmRemoteCard_Reg::closeEvent(QCloseEvent* e)
{
    try {
        // Rows are chosen by computer name alone, so this removes all such requests of this
        // computer, whichever window placed them.
        db::AdoConn().exec(QStringLiteral("DELETE FROM Card_VisualRequest WHERE ComputerName = ?"), {PCName});
    } catch (const db::DbError& err) {
        // Closing goes on: the next registration on this computer replaces the rows.
        qWarning("frmRemoteCard_Reg: visual-card requests not removed: %s", qPrintable(err.reason()));
    }
    QDialog::closeEvent(e);
}

} // namespace cardshare
