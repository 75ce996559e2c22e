/*
 * Builds and runs the dialog that issues a card. A number that is typed, or handed over by the
 * card reader request, goes through Command1_Click, which fills the card labels and enables the
 * issue controls. Any later change of the number empties and disables them again through
 * ClearCardInfo, so an issue needs a look-up of the number in the box. Command3_Click copies the
 * widgets with form() and gives the copy to CommitIssue, with callbacks for what needs the window.
 * FormLoad must stay last in the constructor, because it fills widgets, calls the panel and starts
 * the reader request.
 */
#include "cardservice/windows/frmCardReg.h"

#include "app/AppIdentity.h"
#include "cards/CardDialogVars.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReceipt.h"
#include "cardservice/windows/CardPayPanel.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCardAC.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "core/Failures.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/SelectOnFocus.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace cardservice {

namespace {

void say(const QString& text, int icon = box::vbInformation)
{
    box::MsgBox(text, icon | box::vbOKOnly, IssueCaption);
}

// The window keeps working after a failed read; the cashier reads why.
void sayFailed(const db::DbError& e)
{
    say(box::withReason(QStringLiteral("读取数据时出错，"), CashierReason(e)), box::vbCritical);
}

} // namespace

frmCardReg::frmCardReg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCardReg"));
    setWindowTitle(IssueCaption);

    // ---- 贵宾卡信息 ----
    Frame1 = new QGroupBox(QStringLiteral("贵宾卡信息"), this);
    auto* cardGrid = new QGridLayout(Frame1);
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMaxLength(20);
    Text1->installEventFilter(this);
    Command1 = new QPushButton(QStringLiteral("查 询"), Frame1);
    CmdReadMagnet = new QPushButton(QStringLiteral("读可视卡"), Frame1);
    cardGrid->addWidget(new QLabel(QStringLiteral("卡号"), Frame1), 0, 0);
    cardGrid->addWidget(Text1, 0, 1);
    cardGrid->addWidget(Command1, 0, 2);
    cardGrid->addWidget(CmdReadMagnet, 1, 2);
    const char* captions[4] = {"类型：", "面值：", "售价：", "有效期："};
    // Label3 keeps the order type, face value, price, validity, which Command1_Click and price()
    // rely on, while the screen order differs: the price (index 2) sits in row 5, below the
    // validity (index 3) in row 4.
    const int rowOf[4] = {2, 3, 5, 4};
    for (int i = 0; i < 4; ++i) {
        Label3[i] = new QLabel(Frame1);
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        cardGrid->addWidget(new QLabel(QString::fromUtf8(captions[i]), Frame1), rowOf[i], 0);
        cardGrid->addWidget(Label3[i], rowOf[i], 1, 1, 2);
    }
    Command2 = new QPushButton(QStringLiteral("查看赠送项目明细"), Frame1);
    CmdAC = new QPushButton(QStringLiteral("充 值"), Frame1);
    cardGrid->addWidget(Command2, 6, 0, 1, 3);
    cardGrid->addWidget(CmdAC, 7, 0, 1, 3);
    cardGrid->setRowStretch(8, 1);

    // ---- 发卡登记信息 ----
    Frame2 = new QGroupBox(QStringLiteral("发卡登记信息"), this);
    auto* reg = new QVBoxLayout(Frame2);
    auto* holder = new QGridLayout;
    const char* fields[9] = {"客户名称", "联系电话", "通信地址", "备 注", "职 业", "证件号码", "邮 编", "E-Mail", "卡密码"};
    for (int i = 0; i < 9; ++i) {
        Text2[i] = new QLineEdit(Frame2);
        Text2[i]->setObjectName(QStringLiteral("Text2_%1").arg(i));
        // Two caption and box pairs share a grid row. Index 5 goes to row 2, columns 2 and 3; the
        // last, index 8, goes to row 4, columns 0 and 1, which leaves column 2 of that row free
        // for CmdSetPwd.
        holder->addWidget(new QLabel(QString::fromUtf8(fields[i]), Frame2), i / 2, (i % 2) * 2);
        holder->addWidget(Text2[i], i / 2, (i % 2) * 2 + 1);
    }
    // The password box shows stars and is filled only through "设置密码".
    Text2[PassWord]->setEchoMode(QLineEdit::Password);
    Text2[PassWord]->setReadOnly(true);
    CmdSetPwd = new QPushButton(QStringLiteral("设置密码"), Frame2);
    holder->addWidget(CmdSetPwd, 4, 2);
    ComSex = new QComboBox(Frame2);
    ComSex->setObjectName(QStringLiteral("ComSex"));
    ChkBirthday = new QCheckBox(QStringLiteral("客户生日"), Frame2);
    DTPBirthday = new QDateEdit(Frame2);
    DTPBirthday->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DTPBirthday->setCalendarPopup(true);
    DTPBirthday->setEnabled(false);
    holder->addWidget(new QLabel(QStringLiteral("性 别"), Frame2), 5, 0);
    holder->addWidget(ComSex, 5, 1);
    holder->addWidget(ChkBirthday, 5, 2);
    holder->addWidget(DTPBirthday, 5, 3);
    reg->addLayout(holder);

    Panel = new CardPayPanel(db::AdoConn(), PayPanelMode::Issue, Frame2);
    // The price is read from the label at each call, so the panel gets that of the card shown now,
    // whichever look-up filled it.
    Panel->price = [this] { return price(); };
    Panel->reRegisterCard = [this] { StartReadCard(); };
    Panel->caption = [] { return IssueCaption; };
    Panel->relayout = [this] { adjustSize(); };
    reg->addWidget(Panel);

    auto* prints = new QHBoxLayout;
    Check3[0] = new QCheckBox(QStringLiteral("打印发行报表"), Frame2);
    Check3[1] = new QCheckBox(QStringLiteral("打印卡内容"), Frame2);
    prints->addWidget(Check3[0]);
    prints->addWidget(Check3[1]);
    prints->addStretch();
    reg->addLayout(prints);
    Command3 = new QPushButton(QStringLiteral("确认发行"), Frame2);
    reg->addWidget(Command3, 0, Qt::AlignHCenter);

    auto* main = new QHBoxLayout(this);
    main->addWidget(Frame1);
    main->addWidget(Frame2, 1);

    Timer1 = new CardReadRequest(this);

    connect(Command1, &QPushButton::clicked, this, &frmCardReg::Command1_Click);
    connect(Text1, &QLineEdit::returnPressed, this, &frmCardReg::Command1_Click);
    // Quotes are dropped as they are typed.
    connect(Text1, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited is emitted for the user's edits alone, so the setText below does not come
        // back here. Pasting 12'3 leaves 123. Numbers set by cardRead do not pass through this
        // filter.
        QString clean = text;
        clean.remove(u'\'').remove(u'"');
        if (clean != text) Text1->setText(clean);
    });
    // Any edit of the number drops the card looked up.
    connect(Text1, &QLineEdit::textChanged, this, [this] { ClearCardInfo(); });
    connect(CmdReadMagnet, &QPushButton::clicked, this, &frmCardReg::CmdReadMagnet_Click);
    connect(CmdSetPwd, &QPushButton::clicked, this, &frmCardReg::CmdSetPwd_Click);
    connect(ChkBirthday, &QCheckBox::toggled, DTPBirthday, &QWidget::setEnabled);
    connect(Command2, &QPushButton::clicked, this, &frmCardReg::Command2_Click);
    connect(CmdAC, &QPushButton::clicked, this, &frmCardReg::CmdAC_Click);
    connect(Command3, &QPushButton::clicked, this, &frmCardReg::Command3_Click);
    // The signal is clicked, not toggled: setChecked in FormLoad does not emit it, which is why
    // FormLoad calls Check3_Click itself.
    for (int i = 0; i < 2; ++i) connect(Check3[i], &QCheckBox::clicked, this, [this, i] { Check3_Click(i); });
    connect(Timer1, &CardReadRequest::CardRead, this, &frmCardReg::cardRead);

    FormLoad();
}

frmCardReg::~frmCardReg() = default;

void frmCardReg::FormLoad()
{
    LastCardNo.clear();
    ComSex->addItems({QString(), QStringLiteral("女"), QStringLiteral("男")});
    ComSex->setCurrentIndex(0);
    try {
        // With manual entry switched off the box is only disabled. setText still works on it, so
        // cardRead can go on filling in the number. A database error here or in the panel's
        // loading is told, and the window opens all the same.
        if (GetSystemSetup(SetupMain, QStringLiteral("贵宾卡发行与充值时是否允许手工输入卡号"), QStringLiteral("是"))
            != QStringLiteral("是"))
            Text1->setEnabled(false);
        Panel->Load();
    } catch (const db::DbError& e) {
        sayFailed(e);
    }
    // A ticked box is written back as a click would (the receipt's option is
    // created the first time the window opens).
    const PrintOption options[2] = {PrintOption::IssueReceipt, PrintOption::IssueCardFace};
    for (int i = 0; i < 2; ++i) {
        Check3[i]->setChecked(ReadPrintOption(options[i]));
        if (Check3[i]->isChecked()) Check3_Click(i);
    }
    // ClearCardInfo leaves both panel amounts empty, so the zeros of a fresh window have to be
    // written after it.
    ClearCardInfo();
    Panel->Label5[0]->setText(QStringLiteral("0"));
    Panel->Label5[1]->setText(QStringLiteral("0"));
    try {
        StartReadCard();
    } catch (const db::DbError& e) {
        sayFailed(e);
    }
}

void frmCardReg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog gets a show event each time it becomes visible; the flag limits the focus change to
    // the first. A disabled box is skipped, as it cannot take the focus.
    if (activated_) return;
    activated_ = true;
    if (Text1->isEnabled()) Text1->setFocus();
}

void frmCardReg::done(int result)
{
    // A failed removal is only logged, so a database error cannot keep the window from closing.
    // The reader request is stopped before QDialog::done ends the modal loop, after which the
    // window is destroyed.
    try {
        ClearVisualCardRequests();
    } catch (const db::DbError& e) {
        // The next visual-card request replaces the row anyway.
        qWarning("frmCardReg: visual-card requests not removed: %s", qPrintable(e.reason()));
    }
    Timer1->StopReadCard();
    QDialog::done(result);
}

bool frmCardReg::eventFilter(QObject* watched, QEvent* event)
{
    // The card box selects its whole text when it gets the focus.
    if (watched == Text1 && event->type() == QEvent::FocusIn)
        SelectAllOnceFocused(Text1);
    return QDialog::eventFilter(watched, event);
}

Money frmCardReg::price() const
{
    return PanelAmount(Label3[2]->text());
}

void frmCardReg::StartReadCard()
{
    Timer1->StartReadCard(QStringLiteral("发行"));
}

// Puts the window back to "no card looked up". Text1 and the holder's data are left alone, so this
// can run from Text1's own textChanged without starting another change.
void frmCardReg::ClearCardInfo()
{
    for (QLabel* l : Label3) l->clear();
    Panel->Label5[0]->clear();
    Panel->Label5[1]->clear();
    // setChecked emits no clicked signal, so the panel's handler is called by hand to follow the
    // unticked box. This comes before the box is disabled.
    if (Panel->Check2->isChecked()) {
        Panel->Check2->setChecked(false);
        Panel->Check2_Click();
    }
    Panel->Check2->setEnabled(false);
    Command3->setEnabled(false);
    Panel->Command4->setEnabled(false);
}

void frmCardReg::Command1_Click()
{
    IssueCardInfo card;
    try {
        card = LookUpIssueCard(db::AdoConn(), Text1->text());
    } catch (const db::DbError& e) {
        sayFailed(e);
        return;
    }
    // A refusal has to empty the card area itself: when the same number is looked up a second
    // time, no textChanged has fired to do it, and the issue button would stay enabled from the
    // first look-up.
    if (!card.ok()) {
        ClearCardInfo();
        say(card.refusal);
        return;
    }
    Label3[0]->setText(card.typeName);
    Label3[1]->setText(card.faceValue);
    Label3[2]->setText(card.priceText);
    Label3[3]->setText(card.validity);
    Command3->setEnabled(true);
    Panel->Command4->setEnabled(true);
    Panel->Check2->setEnabled(true);
    // The full price again; an arrears entered before stays.
    Panel->Label5[0]->setText(PanelText(card.price));
    // While neither sale-user option is chosen, a successful look-up fills in the defaults. The
    // birthday starts at the server's day, taken from the first ten characters of its time
    // (yyyy-MM-dd). Once an option is chosen, later look-ups keep both the choice and the date
    // already entered.
    if (!Panel->OptSaleUser[0]->isChecked() && !Panel->OptSaleUser[1]->isChecked()) {
        Panel->SelectOperatorIfNone();
        DTPBirthday->setDate(QDate::fromString(GetServerTime().left(10), Qt::ISODate));
    }
}

void frmCardReg::Timer1_Timer()
{
    Timer1->Poll();
}

void frmCardReg::cardRead(const QString& chip)
{
    QString cardNo;
    try {
        cardNo = CardNoOfChip(chip);
    } catch (const db::DbError& e) {
        sayFailed(e);
        return;
    }
    // For an unknown chip the box is cleared before the message, so that textChanged also removes
    // the card shown earlier. After a failed read the box and the card stay as they were.
    if (cardNo.isEmpty()) {
        Text1->clear();
        say(QStringLiteral("此卡不存在"));
        return;
    }
    // The number must be in the box first, since Command1_Click reads it from there. A different
    // number also triggers ClearCardInfo, and the look-up then fills the emptied labels.
    Text1->setText(cardNo);
    Command1_Click();
}

void frmCardReg::CmdReadMagnet_Click()
{
    try {
        SendVisualCardRequest(QStringLiteral("读卡"));
    } catch (const db::DbError& e) {
        sayFailed(e);
    }
}

QString frmCardReg::AskPassWord(const QString& prompt)
{
    // One shared variable carries the prompt in and the typed password out. It can be read only
    // after OpenTaskWindow has returned, and it loses its outer spaces: " 12 " becomes "12".
    cards::InputPassWord() = prompt;
    mainwin::OpenTaskWindow(QStringLiteral("frmCard_Input_PassWord"), IssueCaption);
    return cards::InputPassWord().trimmed();
}

void frmCardReg::CmdSetPwd_Click()
{
    const QString first = AskPassWord(QStringLiteral("请输入新密码:"));
    // An empty first entry counts as giving up and keeps the password already in the box. An empty
    // second entry differs from the first and is told as a mismatch, which keeps the old password
    // too.
    if (first.isEmpty()) return;
    const QString second = AskPassWord(QStringLiteral("请再输入一次确认新密码:"));
    if (second != first) {
        say(QStringLiteral("两次输入的密码不相同!"));
        return;
    }
    Text2[PassWord]->setText(first);
}

void frmCardReg::Check3_Click(int index)
{
    WritePrintOption(index == 0 ? PrintOption::IssueReceipt : PrintOption::IssueCardFace, Check3[index]->isChecked());
}

void frmCardReg::Command2_Click()
{
    if (Text1->text().trimmed().isEmpty()) return;
    PassValue = Text1->text().trimmed();
    mainwin::OpenTaskWindow(QStringLiteral("frmCard_Item"), IssueCaption);
}

void frmCardReg::CmdAC_Click()
{
    // The number is handed over before the window opens. An empty box falls back to LastCardNo,
    // the card last issued in this window, so a card just sold can be topped up at once. The
    // dialog is hidden meanwhile, and done() still runs afterwards to remove the requests.
    frmCardAC::PresetCardNo(Text1->text().isEmpty() ? LastCardNo : Text1->text());
    hide();
    mainwin::OpenTaskWindow(QStringLiteral("frmCardAC"), IssueCaption);
    done(QDialog::Accepted);
}

// Copies the widgets into plain values, so that the commit does not depend on the window. The
// panel's state is taken once, which keeps its amounts, sale user and payment from the same
// moment.
IssueForm frmCardReg::form() const
{
    IssueForm f;
    f.cardNo = Text1->text();
    f.cardTypeName = Label3[0]->text();
    f.price = price();
    const PayPanelState panel = Panel->state();
    f.received = panel.received;
    f.arrears = panel.arrears;
    for (int i = 0; i < HolderFields; ++i) f.holder[i] = Text2[i]->text();
    f.sexIndex = ComSex->currentIndex();
    f.hasBirthday = ChkBirthday->isChecked();
    f.birthday = DTPBirthday->date();
    f.saleTechnician = panel.saleUserTechnician;
    f.saleUserIndex = panel.saleUserIndex;
    f.saleUserText = panel.saleUserText;
    f.saleUserCodes = panel.saleUserCodes;
    f.split = panel.severalMethods;
    f.multiPayTotal = panel.multiPayTotal;
    f.payMentCode = panel.payMentCode;
    f.printReceipt = Check3[0]->isChecked();
    f.printCardFace = Check3[1]->isChecked();
    f.userCode = CurUserCode;
    f.computerName = panel.computerName;
    f.pcName = PCName;
    return f;
}

void frmCardReg::Command3_Click()
{
    // Taken before anything is asked. processEvents can let input through during the commit and
    // ClearCardInfo empties the labels after it, yet the number remembered and the receipt choice
    // below remain those of the click.
    const IssueForm f = form();
    const PayDialogs dialogs = Panel->dialogs();
    IssueAsk ask;
    ask.affirm = dialogs.affirm;
    ask.startReadCard = [this] { StartReadCard(); };
    MulitiPC_Control* split = Panel->MulitiPC_Control1;
    ask.checkSplitData = [split] { return split->CheckData(); };
    ask.processEvents = [] { QApplication::processEvents(); };
    std::optional<IssuedCard> issued;
    try {
        issued = CommitIssue(db::AdoConn(), f, ask);
    } catch (const db::DbError& e) {
        // A read of the checks failed: nothing was written.
        sayFailed(e);
        return;
    }
    // Without an issued card the window keeps its entries, so the cashier can change them and
    // press the button again.
    if (!issued) return;
    LastCardNo = f.cardNo;
    // This disables the issue button while the number stays in the box, so the same card needs a
    // new look-up before another attempt.
    ClearCardInfo();
    for (int i : {Name, Phone, Address, Remark}) Text2[i]->clear();
    say(QStringLiteral("发行成功"));
    // Printing comes last because the record's id and the receipt text exist only once the card
    // has been issued.
    if (f.printReceipt) PrintCardReceipt(db::AdoConn(), issued->recordId, issued->receiptText, false, IssueCaption);
}

void RegisterIssueWindow()
{
    // The window is built anew for each opening and destroyed when exec() returns, so no entry or
    // LastCardNo carries over.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCardReg"), [] {
        frmCardReg window(ui::ownerWindow());
        window.exec();
    });
}

} // namespace cardservice
