/*
 * Collects payment for one working bill: it shows the lines, adds tips, takes off what cards,
 * coupons, remote and mobile payments cover, and leaves settling to a command installed from
 * outside. The constructor builds the controls and reads settings; the first activation then loads
 * payment methods, bill lines, tips, loans and deposits, in that order. Amounts live as text in
 * the boxes and labels, so a handler writes its box first and then calls ShowSumMoney or
 * Get_NowMoney to recompute. Handlers of the other payment kinds ask paymentRefused first, and
 * closing calls RestoreRecvMoney once.
 */
#include "checkout/windows/frmPay.h"

#include "checkout/windows/MulitiPC_Control.h"
#include "checkout/windows/frmPay_ChangePriceMoney.h"
#include "checkout/windows/frmPay_OtherOrders.h"
#include "checkout/windows/frmPay_XiaoFei.h"

#include "accounts/HandOver.h"
#include "accounts/HotelGuests.h"
#include "accounts/HotelTables.h"
#include "app/AppIdentity.h"
#include "checkout/PayMethods.h"
#include "checkout/PayOpening.h"
#include "checkout/PayRecords.h"
#include "checkout/PreBill.h"
#include "checkout/ReceiptRows.h"
#include "core/ErrorLog.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/MainState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/settings/IniFile.h"
#include "pricing/PricingLines.h"
#include "pricing/ServiceChargePass.h"
#include "core/Failures.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

using namespace checkout;

namespace {

// 14160 × 10530 twips at 15 twips a pixel.
constexpr int WindowWidth = 14160 / 15;
// The window is 944 by 702 pixels; both twip values divide evenly by 15, so integer division loses
// nothing.
constexpr int WindowHeight = 10530 / 15;
// The split sits 30 twips above the remark box.
constexpr int SplitGap = 30 / 15;

// Set by the constructor. QPointer turns null by itself when the window is destroyed, so current()
// can't hand out a dangling pointer.
QPointer<frmPay> openWindow;
// This hook and the two below are shared by all windows of the process and set through the static
// setters. With no settleCommand the settle button says the function is not open yet; with no
// paymentCheck nothing is refused on its account.
frmPay::SettleCommand settleCommand;
frmPay::PaymentCheck paymentCheck;
// Read once, in the constructor: a maker installed while a window is open takes effect with the
// next window.
PayCardPartMaker cardPartMaker;

// One column of the bill grid. `field` names the value in the bill row; `money` makes
// LoadPayOrders read it as a number, right-align it and sort it by value.
struct GridColumn {
    const char* caption;
    const char* field;
    bool money;
};
// The position here is the model's column number. buildControls sets widths by number (0, 4, 9,
// 10), so moving an entry means changing those numbers too.
const GridColumn Columns[] = {
    {"分时段优惠项目", "BillSele", false}, {"手牌号", "HandCode", false}, {"房号", "HouseCode", false},
    {"技师", "EmpCode", false},           {"项目名称", "PriceId", false}, {"数量", "ItemNum", true},
    {"应收金额", "ShouldMoney", true},    {"实收金额", "RecvMoney", true}, {"备注", "BG", false},
    {"OrderId", "OrderId", false},        {"允许折扣", "BrokeEnable", false},
};
constexpr int ColumnCount = int(sizeof(Columns) / sizeof(Columns[0]));

// An amount box starts at "0" rather than empty because the totals read its text back as money.
// `locked` only stops typing: the code can still set the text.
QLineEdit* moneyBox(QWidget* parent, bool locked, const QString& text = QStringLiteral("0"))
{
    auto* e = new QLineEdit(text, parent);
    e->setReadOnly(locked);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return e;
}

QPushButton* button(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    // Enter belongs to the boxes' own handlers, never to a default button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// Takes an optional sign, decimals and an exponent, with blanks around them: "12", "12.", ".5" and
// " -3e2 " pass, while "", "." and "1,200" do not. At least one digit is needed before or after
// the point.
bool isNumericText(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    return number.match(text).hasMatch();
}

// Tells the cashier what failed and why. It returns normally, so the calling catch block decides
// whether to go on or leave.
void reportDbError(const QString& what, const db::DbError& e, const QString& caption)
{
    box::MsgBox(box::withReason(what, CashierReason(e)), box::vbCritical, caption);
}

// The hotel guest account in the hotel box, as the hotel describes it.
void showHotelAccount(QLineEdit* box, qint32 acId, const QString& caption)
{
    try {
        box->setText(HMSGuestText(db::AdoConn(), acId));
    } catch (const db::DbError& e) {
        // The account stays chosen; the settlement checks it again.
        box->setText(QString::number(acId));
        reportDbError(QStringLiteral("读取酒店客单资料时出错，"), e, caption);
    }
}

} // namespace

// The order matters: the controls must exist before the settings below disable or hide some of
// them, and the card part comes last because its maker is given the finished window. A failed
// database read is reported and the window still opens.
frmPay::frmPay(QWidget* parent) : QDialog(parent)
{
    // With CustomizeWindowHint the title bar gets just what is named here, the title and the close
    // button, so there is no minimise, maximise or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(WindowWidth, WindowHeight);
    QFont f(QStringLiteral("WenQuanYi Micro Hei"), 9);
    setFont(f);
    openWindow = this;
    // Fixes which bill this window works on. Loading, the item summary, price changes, the
    // pre-bill and the final restore all go by bill_, so they act on the same lines.
    bill_ = BillFilter{OrderTempWhere};
    buildControls();

    // Loading.
    CurPriceMode = StandardPrice;
    LastPriceMode = StandardPrice;
    // A group booking dictates its price kind, so the choice is preset and its frame disabled.
    // setChecked does not emit clicked, the signal Option1_Click is connected to, so nothing is
    // priced again here.
    if (!GroupBookingNo.isEmpty()) {
        CurPriceMode = GroupPrice;
        Option1[GroupPrice]->setChecked(true);
        Frame2->setEnabled(false);
    }
    BillPaid = false;
    FirstActivate = true;
    // True while Text4_Change is at work; it stops that method from re-entering itself through the
    // boxes it writes.
    recvChangeLock_ = false;
    EditContractID = 0;
    EditContractName.clear();
    HMSAccountID = 0;
    if (!RemoteCardEnabled) {
        CmdRemoteCard->setEnabled(false);
        Text8_0->setEnabled(false);
    }
    bool hotel = false;
    try {
        hotel = HMSExists();
    } catch (const db::DbError& e) {
        // Without the hotel's tables known the room charge is not offered.
        reportDbError(QStringLiteral("读取酒店挂帐设置时出错，本次不能挂酒店帐。"), e, caption());
    }
    if (!hotel) {
        // The remark box then takes the room the hotel account leaves.
        Label1_0->hide();
        TxtSelHMS->hide();
        CmdSelHMS[0]->hide();
        CmdSelHMS[1]->hide();
    }
    // Together with the cashier's code this name keys the temporary payment rows, so it has to be
    // known before the first activation deletes or loads any of them.
    ComputerName = ReadComputerName();
    setWindowTitle(QStringLiteral("结帐       --- ") + CurUserCode);
    // One try covers these reads: the first that fails skips those after it, the guest count
    // included.
    try {
        const QString cashier = QStringLiteral("收银");
        AutoReturnHand = GetSystemSetup(cashier, QStringLiteral("结帐完是否自动回收手牌"), QStringLiteral("是")) == QStringLiteral("是");
        AutoCardXiaoFei =
            GetSystemSetup(cashier, QStringLiteral("使用贵宾卡时是否自动输入卡付小费的金额"), QStringLiteral("否")) == QStringLiteral("是");
        const QString changeMode = GetSystemSetup(cashier, QStringLiteral("结帐时更改项目收款金额的操作模式"), QStringLiteral("0"),
                                                  QStringLiteral("0:不允许更改,1:更改应收实收金额,2:更改实收金额"));
        // The setting is compared as a number, so "0" takes the button away while "1" and "2" keep
        // it. HotKey goes by isEnabled, so the disabled action turns F10 off as well.
        if (Money::parse(changeMode).isZero()) {
            Buttons[4]->setVisible(false);
            Buttons[4]->setEnabled(false);
        }
        // Disabling these two boxes stops typing only; their amounts can still be set by code and
        // still count in Get_NowMoney.
        if (GetSystemSetup(cashier, QStringLiteral("结帐时是否允许更改贵宾卡的卡付金额"), QStringLiteral("是")) != QStringLiteral("是")) {
            Text6[1]->setEnabled(false);
            Text6[3]->setEnabled(false);
        }
        GuestNum = DefaultGuestNum(db::AdoConn(), bill_);
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("打开结帐窗口时出错，"), e, caption());
    }
    Text2->setText(QString::number(GuestNum));
    // Without a maker cardPart_ stays empty. The handlers below test for that and either do the
    // small part they can or say that the function is not open yet.
    if (cardPartMaker) cardPart_ = cardPartMaker(*this);
}

// The child widgets are deleted by the base class destructor, after this body has run and the
// members are gone. What could still call into this window has to be cut off here.
frmPay::~frmPay()
{
    // Hiding the window moves the focus out of the split, which reports its
    // total again: never to a window part-destroyed.
    if (MulitiPC_Control1) MulitiPC_Control1->disconnect(this);
    // The card part watches the card boxes: gone before they are.
    cardPart_.reset();
}

// Null while no checkout window exists.
frmPay* frmPay::current()
{
    return openWindow.data();
}

void frmPay::registerWindow()
{
    // The window lives on the stack for one exec(), so each checkout starts with fresh members and
    // ends with the destructor when the dialog closes.
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), [] {
        frmPay w(ui::ownerWindow());
        w.exec();
    });
}

// The cashier and station pair under which tips, deposits and the pre-bill are worked, so that two
// stations do not mix their temporary rows.
checkout::Till frmPay::till() const
{
    return {CurUserCode, ComputerName};
}

// The controls are children of the window, so Qt deletes them. The change signals of the split box
// and the amount boxes are connected near the end, after the starting values are in, so filling
// those in does not run the handlers.
void frmPay::buildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 4, 6, 6);
    root->setSpacing(4);

    Toolbar2 = new QToolBar(this);
    Toolbar2->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Entry 0 is left empty so that a caption's index equals its Buttons index, its case in
    // Toolbar2_ButtonClick and its place in HotKey's key list. A new button has to be added in all
    // of them.
    const QString captions[8] = {{},
                                 QStringLiteral("子系统明细(F2)"),
                                 QStringLiteral("技师小费(F3)"),
                                 QStringLiteral("公司小费(F4)"),
                                 QStringLiteral("更改金额(F10)"),
                                 QStringLiteral("打印单据(F5)"),
                                 QStringLiteral("结帐确认(F8)"),
                                 QStringLiteral("退  出")};
    for (int i = 1; i <= 7; ++i) {
        Buttons[i] = Toolbar2->addAction(captions[i]);
        connect(Buttons[i], &QAction::triggered, this, [this, i] { RunHandler([&] { Toolbar2_ButtonClick(i); }); });
        if (i < 7) Toolbar2->addSeparator();
    }
    root->addWidget(Toolbar2);

    // The bill view and its footers.
    model = new QStandardItemModel(0, ColumnCount, this);
    for (int c = 0; c < ColumnCount; ++c) model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(Columns[c].caption));
    tdbgrdItem = new QTableView(this);
    tdbgrdItem->setModel(model);
    tdbgrdItem->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tdbgrdItem->setSelectionBehavior(QAbstractItemView::SelectRows);
    tdbgrdItem->verticalHeader()->setDefaultSectionSize(22);
    tdbgrdItem->verticalHeader()->hide();
    tdbgrdItem->horizontalHeader()->setSectionsClickable(true);
    for (int c : {0, 9, 10}) tdbgrdItem->setColumnWidth(c, 70);
    // The first caption, "分时段优惠项目", is wider than its narrow column: shown whole.
    tdbgrdItem->setColumnWidth(0, qMax(70, tdbgrdItem->horizontalHeader()->sectionSizeHint(0)));
    // Column 4 is 项目名称, which shows the price name and needs more room than the codes.
    tdbgrdItem->setColumnWidth(4, 150);
    connect(tdbgrdItem->horizontalHeader(), &QHeaderView::sectionClicked, this, Handled(this, &frmPay::sortByColumn));
    root->addWidget(tdbgrdItem, 1);

    auto* footer = new QHBoxLayout;
    footer->addWidget(new QLabel(QStringLiteral("小 计:"), this));
    FooterNum = new QLabel(QStringLiteral("0"), this);
    FooterShould = new QLabel(QStringLiteral("0"), this);
    FooterRecv = new QLabel(QStringLiteral("0"), this);
    footer->addWidget(new QLabel(QStringLiteral("数量"), this));
    footer->addWidget(FooterNum);
    footer->addSpacing(16);
    footer->addWidget(new QLabel(QStringLiteral("应收金额"), this));
    footer->addWidget(FooterShould);
    footer->addSpacing(16);
    footer->addWidget(new QLabel(QStringLiteral("实收金额"), this));
    footer->addWidget(FooterRecv);
    footer->addStretch();
    root->addLayout(footer);

    TxtSumPrices = new QLineEdit(this);
    TxtSumPrices->setReadOnly(true);
    root->addWidget(TxtSumPrices);

    // Totals.
    QFont big = font();
    big.setPointSize(14);
    big.setBold(true);
    // `value` is a reference to the member pointer, so the call itself fills LabShouldMoney or
    // LabRecvMoney. These labels are also read back as amounts, so they must hold a bare number,
    // with caption text kept in the separate label.
    auto total = [&](const QString& caption, QLabel*& value, QHBoxLayout* row, const QString& color) {
        auto* c = new QLabel(caption, this);
        c->setFont(big);
        value = new QLabel(QStringLiteral("0"), this);
        value->setFont(big);
        value->setStyleSheet(QStringLiteral("color:%1").arg(color));
        value->setMinimumWidth(90);
        row->addWidget(c);
        row->addWidget(value);
        row->addSpacing(12);
        return c;
    };
    auto* totals = new QHBoxLayout;
    total(QStringLiteral("应收:"), LabShouldMoney, totals, QStringLiteral("#000080"));
    total(QStringLiteral("实收:"), LabRecvMoney, totals, QStringLiteral("#c00000"));
    auto* small = new QHBoxLayout;
    small->addWidget(new QLabel(QStringLiteral("其中 技师小费:"), this));
    LabEmpXF = new QLabel(QStringLiteral("0"), this);
    small->addWidget(LabEmpXF);
    small->addSpacing(10);
    small->addWidget(new QLabel(QStringLiteral("公司小费:"), this));
    LabComXF = new QLabel(QStringLiteral("0"), this);
    small->addWidget(LabComXF);
    small->addSpacing(10);
    Label8_16 = new QLabel(QStringLiteral("已付押金:"), this);
    LabDeposit = new QLabel(QStringLiteral("0"), this);
    small->addWidget(Label8_16);
    small->addWidget(LabDeposit);
    totals->addLayout(small);
    totals->addStretch();
    root->addLayout(totals);

    // The payment panel (left) and the other payment kinds (right).
    auto* middle = new QHBoxLayout;
    auto* pay = new QGridLayout;
    pay->addWidget(new QLabel(QStringLiteral("付款方式"), this), 0, 0);
    combo2_1 = new QComboBox(this);
    combo2_1->setMinimumWidth(150);
    pay->addWidget(combo2_1, 0, 1);
    Check2 = new QCheckBox(QStringLiteral("多种付款方式结帐(F1)"), this);
    pay->addWidget(Check2, 0, 2, 1, 2);
    QFont recvFont = font();
    recvFont.setPointSize(16);
    recvFont.setBold(true);
    pay->addWidget(new QLabel(QStringLiteral("收 到"), this), 1, 0);
    Text4[0] = moneyBox(this, false);
    Text4[0]->setFont(recvFont);
    pay->addWidget(Text4[0], 1, 1);
    pay->addWidget(new QLabel(QStringLiteral("应找本位币"), this), 1, 2);
    Text4[1] = moneyBox(this, true);
    Text4[1]->setFont(recvFont);
    pay->addWidget(Text4[1], 1, 3);

    Frame2 = new QGroupBox(this);
    auto* kinds = new QHBoxLayout(Frame2);
    kinds->setContentsMargins(6, 2, 6, 2);
    // The loop index is the price kind itself: Option1_Click stores it in CurPriceMode and the
    // constructor indexes the buttons by GroupPrice.
    for (int i = 0; i < 4; ++i) {
        Option1[i] = new QRadioButton(PriceModeCaption(i), Frame2);
        kinds->addWidget(Option1[i]);
        // Connected to clicked and not toggled, so that a setChecked from code, as when a choice
        // is put back, does not start another pricing pass.
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] { RunHandler([&] { Option1_Click(i); }); });
    }
    Option1[0]->setChecked(true);
    pay->addWidget(Frame2, 2, 0, 1, 3);
    auto* guests = new QHBoxLayout;
    Check1 = new QCheckBox(QStringLiteral("录入本次结帐客人数:"), this);
    Text2 = new QLineEdit(QStringLiteral("0"), this);
    Text2->setFixedWidth(50);
    guests->addWidget(Check1);
    guests->addWidget(Text2);
    guests->addStretch();
    pay->addLayout(guests, 2, 3);

    pay->addWidget(new QLabel(QStringLiteral("系统注释"), this), 3, 0, Qt::AlignTop);
    Text5 = new QPlainTextEdit(this);
    Text5->setReadOnly(true);
    // Tall enough for the split to sit below the amount received.
    Text5->setMinimumHeight(150);
    pay->addWidget(Text5, 3, 1, 1, 3);

    // The coupon entry stays hidden: nothing in this window offers it.
    Command2 = button(QStringLiteral("录入"), this);
    Command2->hide();
    // Taken by reference so that the array's own pointers are filled. The boxes must exist
    // although hidden, because Get_NowMoney reads the second and third as amounts.
    for (QLineEdit*& t : Text7) {
        t = moneyBox(this, true);
        t->hide();
    }
    // The first of the three holds coupon numbers, not an amount, so it starts empty instead of
    // "0".
    Text7[0]->setText({});
    middle->addLayout(pay, 3);

    auto* cards = new QGridLayout;
    Command1 = button(QStringLiteral("刷卡(F12)"), this);
    CmdCard_CustomPay = button(QStringLiteral("卡支付分配"), this);
    CmdCard_CustomPay->hide();
    cards->addWidget(Command1, 0, 0);
    cards->addWidget(CmdCard_CustomPay, 0, 1);
    Label9 = new QLabel(this);
    cards->addWidget(new QLabel(QStringLiteral("卡类型"), this), 0, 2);
    cards->addWidget(Label9, 0, 3);
    // `locked` and the captions are indexed by Text6 number, which is the number the rest of the
    // code uses; where a box stands on the screen is decided by `order` below.
    const bool locked[8] = {true, false, true, false, true, true, true, false};
    const char* cardCaptions[8] = {"卡号", "卡付金额", "卡余额", "赠送付款", "赠送余额", "划卡项目金额", "赠送项目金额", "卡付小费"};
    for (int i = 0; i < 8; ++i) Text6[i] = moneyBox(this, locked[i]);
    Text6[0]->setText({});
    Text6[2]->setEnabled(false);
    Text6[4]->setEnabled(false);
    // Screen order of the boxes, two to a row, starting under the buttons in row 0. For k = 3 the
    // box is Text6[7], 卡付小费, at row 1 + 3/2 = 2, column 2; k = 7 ends in row 4, which leaves row 5
    // to the balances.
    const int order[8] = {0, 1, 2, 7, 3, 4, 5, 6};
    for (int k = 0; k < 8; ++k) {
        const int i = order[k];
        const int row = 1 + k / 2, col = (k % 2) * 2;
        cards->addWidget(new QLabel(QString::fromUtf8(cardCaptions[i]), this), row, col);
        cards->addWidget(Text6[i], row, col + 1);
    }
    for (int i = 0; i < 2; ++i) {
        LabPayCardBalance[i] = new QLabel(this);
        cards->addWidget(new QLabel(QStringLiteral("支付后余额"), this), 5, i * 2);
        cards->addWidget(LabPayCardBalance[i], 5, i * 2 + 1);
    }
    CmdRemoteCard = button(QStringLiteral("远程支付(F11)"), this);
    Text8_0 = moneyBox(this, true);
    Text8_0->setToolTip(QStringLiteral("远程贵宾卡支付额"));
    cards->addWidget(CmdRemoteCard, 6, 0);
    cards->addWidget(Text8_0, 6, 1);
    CmdMobilePay = button(QStringLiteral("手机支付(F9)"), this);
    TxtMobilePayMoney = moneyBox(this, true);
    TxtMobilePayMoney->setToolTip(QStringLiteral("手机支付款额"));
    cards->addWidget(CmdMobilePay, 6, 2);
    cards->addWidget(TxtMobilePayMoney, 6, 3);
    cards->setRowStretch(7, 1);
    middle->addLayout(cards, 2);
    root->addLayout(middle);

    // Remark, hotel account and contract company.
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("单注"), this));
    text1_10 = new QLineEdit(this);
    text1_10->setMaxLength(25);
    bottom->addWidget(text1_10, 1);
    Label1_0 = new QLabel(QStringLiteral("客房挂帐"), this);
    TxtSelHMS = new QLineEdit(this);
    TxtSelHMS->setReadOnly(true);
    CmdSelHMS[0] = button(QStringLiteral("..."), this);
    CmdSelHMS[1] = button(QStringLiteral("X"), this);
    // The X buttons show only while there is something to clear; CmdSelHMS_Click and
    // CmdContract_Click switch them after a choice.
    CmdSelHMS[1]->hide();
    bottom->addWidget(Label1_0);
    bottom->addWidget(TxtSelHMS, 1);
    bottom->addWidget(CmdSelHMS[0]);
    bottom->addWidget(CmdSelHMS[1]);
    Label1_16 = new QLabel(QStringLiteral("合约单位"), this);
    TxtContract = new QLineEdit(this);
    TxtContract->setReadOnly(true);
    CmdContract[0] = button(QStringLiteral("..."), this);
    CmdContract[0]->setToolTip(QStringLiteral("更改合约单位"));
    CmdContract[1] = button(QStringLiteral("X"), this);
    CmdContract[1]->setToolTip(QStringLiteral("清除合约单位"));
    CmdContract[1]->hide();
    bottom->addWidget(Label1_16);
    bottom->addWidget(TxtContract, 1);
    bottom->addWidget(CmdContract[0]);
    bottom->addWidget(CmdContract[1]);
    // Applied to the choose and clear buttons of both boxes, so that the text boxes beside them
    // get the spare width.
    for (QPushButton* b : {CmdSelHMS[0], CmdSelHMS[1], CmdContract[0], CmdContract[1]}) b->setFixedWidth(28);
    root->addLayout(bottom);

    // The payment split floats over the window's lower half while shown.
    MulitiPC_Control1 = new MulitiPC_Control(db::AdoConn(), this);
    MulitiPC_Control1->SetShowAutoCal(true);
    MulitiPC_Control1->hide();
    connect(MulitiPC_Control1, &MulitiPC_Control::ChangeValue, this, Handled(this, &frmPay::ChangeValue));
    // "+" fills a line with exactly what is still due.
    connect(MulitiPC_Control1, &MulitiPC_Control::AutoCal, this, [this](Money& left) { RunHandler([&] { left = Get_NowMoney(true); }); },
            Qt::DirectConnection);

    // Connected to toggled because F1 and the deposit handling switch the box by setChecked, and
    // that has to open the split as a mouse click does.
    connect(Check2, &QCheckBox::toggled, this, Handled(this, &frmPay::Check2_Click));
    // Connected to clicked, so that setting the stored option at opening neither saves it again
    // nor moves the focus.
    connect(Check1, &QCheckBox::clicked, this, Handled(this, &frmPay::Check1_Click));
    // Both amount boxes report here although Text4_Change writes both; recvChangeLock_ ends the
    // loop this would make.
    connect(Text4[0], &QLineEdit::textChanged, this, Handled(this, &frmPay::Text4_Change));
    connect(Text4[1], &QLineEdit::textChanged, this, Handled(this, &frmPay::Text4_Change));
    connect(Command1, &QPushButton::clicked, this, Handled(this, &frmPay::Command1_Click));
    connect(Command2, &QPushButton::clicked, this, Handled(this, &frmPay::Command2_Click));
    connect(CmdCard_CustomPay, &QPushButton::clicked, this, Handled(this, &frmPay::CmdCard_CustomPay_Click));
    connect(CmdRemoteCard, &QPushButton::clicked, this, Handled(this, &frmPay::CmdRemoteCard_Click));
    connect(CmdMobilePay, &QPushButton::clicked, this, Handled(this, &frmPay::CmdMobilePay_Click));
    for (int i = 0; i < 2; ++i) {
        connect(CmdContract[i], &QPushButton::clicked, this, [this, i] { RunHandler([&] { CmdContract_Click(i); }); });
        connect(CmdSelHMS[i], &QPushButton::clicked, this, [this, i] { RunHandler([&] { CmdSelHMS_Click(i); }); });
    }
    // These four boxes need their Enter key handled in eventFilter, and two of them also have
    // their text selected when they take the focus.
    for (QObject* o : {static_cast<QObject*>(Text2), static_cast<QObject*>(Text4[0]), static_cast<QObject*>(Text4[1]),
                       static_cast<QObject*>(combo2_1)})
        o->installEventFilter(this);

    // Hot keys act only while this window is the active one (a dialog open
    // over it takes them), and a held key acts once.
    const QString keys[] = {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3"), QStringLiteral("F4"),
                            QStringLiteral("F5"), QStringLiteral("F8"), QStringLiteral("F9"), QStringLiteral("F10"),
                            QStringLiteral("F11"), QStringLiteral("F12")};
    for (const QString& k : keys) {
        auto* s = new QShortcut(QKeySequence(k), this);
        s->setContext(Qt::WindowShortcut);
        s->setAutoRepeat(false);
        connect(s, &QShortcut::activated, this, [this, k] { RunHandler([&] { HotKey(k); }); });
    }
}

// ---- opening ----

void frmPay::showEvent(QShowEvent* e)
{
    // FormActivate is queued from here and from event(). Whichever comes first does the work, and
    // the later call finds FirstActivate cleared and returns.
    QDialog::showEvent(e);
    // The opening work runs once the window is up, also where the platform
    // never reports an activation.
    QTimer::singleShot(0, this, &frmPay::FormActivate);
}

bool frmPay::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && FirstActivate) QTimer::singleShot(0, this, &frmPay::FormActivate);
    return QDialog::event(e);
}

// The opening work, done once. Payment methods come first, because without them there is nothing
// to settle with; then the bill. If either cannot be loaded, the window closes itself through a
// queued reject.
void frmPay::FormActivate()
{
    // The closed_ test covers a queued call that arrives after done() has already closed the
    // checkout.
    if (!FirstActivate || closed_) return;
    // Cleared before the work and not after it: message boxes below run their own event loop, and
    // an activation during one would otherwise queue the work a second time.
    FirstActivate = false;
    if (!LoadPayMethods()) return;
    PassValue2.clear();
    ReadAgoCardNo.clear();
    LoanMoney = Money();
    Text5->clear();
    if (!LoadPayOrders()) {
        // An empty grid would pass for the bill: the window is left.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    // Leftover card rows of this cashier and station are dropped before a pre-authorised card is
    // read further down; done later, this would wipe that card's payment.
    ClearCardItemPay();
    ResetRemotePay();
    // For a bill without lines the window stays open, but the tips, deposits, hotel account and
    // print options below are not set up.
    if (billRs_.isEmpty()) return;

    db::Database& db = db::AdoConn();
    QString beautyMessage;
    try {
        // The tip label has to be filled before ShowSumMoney, which reads the tips back from the
        // label to build the total.
        const Money tips = tips_.LoadXiaoFei(db, bill_, till(), caption());
        LabEmpXF->setText(tips.toString());
        ShowSumMoney();
        // Drops a company tip left by an earlier checkout at this station, in step with LabComXF,
        // which starts at 0.
        db.exec(QStringLiteral("DELETE FROM XiaoFei_Company_RecvTemp WHERE UserCode=? AND Computer_Name=?"),
                {CurUserCode, ComputerName});

        const BillTags tags = TagsOfLines(billRs_);
        if (!tags.beautyOrderIds.isEmpty() && MRSystemExists()) {
            const BeautyNotes notes = LoadBeautyNotes(db, tags.beautyOrderIds);
            beautyMessage = notes.cardMessage;
            // This replaces the whole note, so it has to come before the loan note, which is
            // appended to whatever stands here.
            if (!notes.cardPayNote.isEmpty()) Text5->setPlainText(notes.cardPayNote);
        }
        if (!tags.handCodes.isEmpty()) {
            LoanMoney = OpenLoanMoney(db, tags.handCodes);
            if (!LoanMoney.isZero()) Text5->setPlainText(AppendNote(Text5->toPlainText(), LoanNote(LoanMoney)));
            const OpenDeposits deposits = LoadOpenDeposits(db, tags.handCodes);
            if (deposits.isEmpty()) {
                LabDeposit->setText(QStringLiteral("0"));
                LabDeposit->hide();
                Label8_16->hide();
            } else {
                // Deposits are paid back through the split: it cannot be left.
                LabDeposit->setText(deposits.total.toString());
                // Checking the box runs enterSplitMode at once, through toggled, so the split is
                // set up and shown before the next lines run.
                Check2->setChecked(true);
                Check2->setEnabled(false);
                // The split was loaded by the check box above, before these deposit lines were
                // inserted; the query after this brings them into view.
                InsertDepositSplitLines(db, deposits, till());
                if (MulitiPC_Control1->payment().isLoaded()) MulitiPC_Control1->TDBReQuery();
            }
            const QString card = PreAuthorisedCard(db, tags.handCodes);
            if (!card.isEmpty()) {
                // The number must be in place before Command1_Click, which takes no argument.
                // Where no card part is installed that method clears it again.
                ReadAgoCardNo = card;
                Command1_Click();
            }
        } else {
            LabDeposit->hide();
            Label8_16->hide();
        }
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("打开结帐窗口时出错，"), e, caption());
    }

    // The bill is already bound to a hotel account: it is shown and both buttons are disabled, so
    // the cashier can neither change nor clear it.
    if (HMSPayBindID > 0) {
        HMSAccountID = HMSPayAcID;
        showHotelAccount(TxtSelHMS, HMSAccountID, caption());
        CmdSelHMS[0]->setEnabled(false);
        CmdSelHMS[1]->setEnabled(false);
        try {
            const QString code = GetSystemSetup(QStringLiteral("收银"), QStringLiteral("酒店客房挂帐的付款方式代码"), {});
            if (!code.isEmpty()) {
                // The index in PayCodes is also the index in the combo box. Case is ignored and
                // the first match wins; with no match the method selected before stays.
                for (int i = 0; i < PayCodes.size(); ++i)
                    if (PayCodes.at(i).compare(code, Qt::CaseInsensitive) == 0) {
                        combo2_1->setCurrentIndex(i);
                        break;
                    }
            }
        } catch (const db::DbError& e) {
            reportDbError(QStringLiteral("读取酒店客房挂帐的付款方式时出错，请选择付款方式。"), e, caption());
        }
    }
    // Runs after the totals are filled, because the amount announced is the text of LabRecvMoney.
    if (InfoKind == QStringLiteral("上房买单")) {
        try {
            SendRoomVoice(InfoHouseCode, QStringLiteral("消费额：") + LabRecvMoney->text(), QStringLiteral("47"));
        } catch (const db::DbError& e) {
            // The room's announcement is a courtesy; the checkout goes on without it.
            WriteErrorLog(QStringLiteral("发送上房买单消费额到房间(") + InfoHouseCode + QStringLiteral(")时出错：") + e.reason());
        }
    }
    // Held back until the opening work is done, so the amounts behind the message are complete.
    if (!beautyMessage.isEmpty()) box::MsgBox(beautyMessage, box::vbInformation, caption());

    const settings::IniFile ini = settings::IniFile::beside();
    PrintPages = ReceiptCopies(ini);
    const bool askGuests = GuestCountOption(ini);
    {
        const QSignalBlocker block(Check1);
        Check1->setChecked(askGuests);
    }
    SaveGuestCountOption(ini, askGuests);
    // Guest count first if it is asked for, else the amount received. In split mode the second
    // case is left out, since that box is read-only there and the cashier works in the split.
    if (askGuests)
        Text2->setFocus();
    else if (!Check2->isChecked())
        Text4[0]->setFocus();
}

// Fills the combo box and PayCodes in step: entry i of one belongs to entry i of the other, so
// neither may be sorted or filtered alone. On failure it has already told the cashier and queued
// the closing, so the caller need only return.
bool frmPay::LoadPayMethods()
{
    QList<PayMethod> methods;
    try {
        methods = checkout::LoadPayMethods(db::AdoConn());
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("读取付款方式时出错，不能结帐。"), e, caption());
        // Queued rather than called directly, so that the running activation returns before the
        // dialog closes.
        QTimer::singleShot(0, this, &QDialog::reject);
        return false;
    }
    combo2_1->clear();
    PayCodes.clear();
    for (const PayMethod& m : methods) {
        PayCodes << m.code;
        combo2_1->addItem(m.entry());
    }
    // An empty list is not a database error but is just as final: there would be no code to settle
    // under.
    if (methods.isEmpty()) {
        box::MsgBox(QStringLiteral("必须先定义付款方式才能结帐！"), box::vbExclamation, QStringLiteral("提示"));
        QTimer::singleShot(0, this, &QDialog::reject);
        return false;
    }
    combo2_1->setCurrentIndex(0);
    return true;
}

QString frmPay::GetPayMentCode(const QString& code, const QString& name)
{
    return checkout::GetPayMentCode(db::AdoConn(), code, name);
}

// ---- bill view and totals ----

bool frmPay::LoadPayOrders()
{
    // Reloads lines, names, grid, item summary and totals. Only a failure to read the lines
    // returns false; missing names or a missing summary leave a usable bill.
    db::Database& db = db::AdoConn();
    try {
        // The assignment happens only if the read succeeds, so after a failed reload billRs_ and
        // the grid still show the previous lines.
        billRs_ = LoadBillLines(db, bill_);
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("读取结帐单时出错，不能显示本单的消费。"), e, caption());
        return false;
    }
    try {
        priceNames_ = PriceNameList(db, billRs_);
    } catch (const db::DbError& e) {
        // The grid then shows the price codes in place of their names.
        WriteErrorLog(QStringLiteral("读取结帐单的价格名称时出错：") + e.reason());
    }
    if (!HasOtherOrders(billRs_)) Buttons[1]->setEnabled(false);

    model->removeRows(0, model->rowCount());
    for (const db::Row& r : billRs_) {
        QList<QStandardItem*> cells;
        for (const GridColumn& c : Columns) {
            const QString field = QString::fromUtf8(c.field);
            auto* item = new QStandardItem;
            if (c.money) {
                const Money m = r.money(field);
                item->setText(m.toString());
                // The units are kept beside the text so that sorting compares numbers: as text
                // "10" would come before "9".
                item->setData(m.units(), Qt::UserRole);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            } else if (field == QLatin1String("PriceId")) {
                const QString code = r.text(field);
                // The names are keyed by upper-case code. A code without a name is shown as it is.
                item->setText(priceNames_.value(code.toUpper(), code));
                item->setData(code, Qt::UserRole);
            } else {
                item->setText(r.text(field));
                item->setData(r.text(field), Qt::UserRole);
            }
            cells << item;
        }
        model->appendRow(cells);
    }
    // Sorts by the values stored above instead of the displayed text; the 项目名称 column therefore
    // sorts by price code, not by name.
    model->setSortRole(Qt::UserRole);
    try {
        TxtSumPrices->setText(ItemSummary(db, bill_));
    } catch (const db::DbError& e) {
        TxtSumPrices->clear();
        reportDbError(QStringLiteral("读取项目汇总时出错，"), e, caption());
    }
    ShowSumMoney();
    return true;
}

void frmPay::sortByColumn(int column)
{
    if (column < 0 || column >= ColumnCount) return;
    const QString field = QString::fromUtf8(Columns[column].field);
    // Only a second click on a column sorted ascending turns it round. Clicking 数量 three times
    // gives Asc, Desc, Asc; a click on another column starts at Asc. SortField has to be compared
    // before it is overwritten below.
    SortOrder = (field == SortField && SortOrder == QLatin1String("Asc")) ? QStringLiteral("Desc") : QStringLiteral("Asc");
    SortField = field;
    model->sort(column, SortOrder == QLatin1String("Asc") ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Rebuilds the totals from the loaded lines and the two tip labels, so a changed tip must be in
// its label before the call. It ends in Get_NowMoney(true), which outside split mode replaces a
// received amount the cashier had typed.
void frmPay::ShowSumMoney()
{
    Totals = SumBill(billRs_, labelMoney(LabEmpXF), labelMoney(LabComXF));
    FooterNum->setText(Totals.quantity.toString());
    FooterShould->setText(Totals.shouldMoney.toString());
    FooterRecv->setText(Totals.recvMoney.toString());
    LabShouldMoney->setText(Totals.labShould.toString());
    LabRecvMoney->setText(Totals.labRecv.toString());
    Get_NowMoney(true);
}

// A number beyond what an amount can be refuses the command that reads it
// (AmountOutOfRange), never read as 0.
Money frmPay::boxMoney(const QLineEdit* box) const
{
    return Money::typed(box->text());
}

Money frmPay::labelMoney(const QLabel* label) const
{
    return Money::typed(label->text());
}

// Returns what is still due after the other payment kinds, read fresh from their boxes. With
// changeRecvText outside split mode it also proposes that sum as received, with change 0; pass
// false where a typed amount must survive.
Money frmPay::Get_NowMoney(bool changeRecvText)
{
    OtherPayments paid;
    paid.cardPay = boxMoney(Text6[1]);
    paid.giftPay = boxMoney(Text6[3]);
    paid.cardItems = boxMoney(Text6[5]);
    paid.giftItems = boxMoney(Text6[6]);
    paid.cardTip = boxMoney(Text6[7]);
    paid.couponFace = boxMoney(Text7[1]);
    paid.couponItems = boxMoney(Text7[2]);
    paid.remoteCard = boxMoney(Text8_0);
    paid.mobile = boxMoney(TxtMobilePayMoney);
    const Money due = AmountStillDue(labelMoney(LabRecvMoney), paid);
    if (!Check2->isChecked() && changeRecvText) {
        const QSignalBlocker b0(Text4[0]), b1(Text4[1]);
        Text4[0]->setText(due.toString());
        Text4[1]->setText(QStringLiteral("0"));
    } else {
        // In split mode this brings the received total and the change up to date. Outside it,
        // Text4_Change returns at once and the boxes stay as typed.
        Text4_Change();
    }
    return due;
}

// ---- price kinds ----

QString frmPay::cardOnBill() const
{
    // Empty both when no card is on the bill and when no card part is installed.
    return cardPart_ ? cardPart_->cardOnBill() : QString();
}

void frmPay::Option1_Click(int index)
{
    // The price kind of a group booking is fixed, whatever calls this.
    if (!GroupBookingNo.isEmpty()) return;
    CurPriceMode = index;
    // Clicking the kind already in force does nothing, which spares the bill another pricing pass
    // and keeps the received amount.
    if (index != LastPriceMode) {
        if (!cardOnBill().isEmpty() && index != StandardPrice) {
            QString allowed;
            try {
                allowed = GetSystemSetup(QStringLiteral("收银"), QStringLiteral("使用非标准价时是否允许使用贵宾卡"), QStringLiteral("否"));
            } catch (const db::DbError& e) {
                // Read as not allowed: the bill keeps the standard price.
                reportDbError(QStringLiteral("读取系统设置时出错，"), e, caption());
            }
            // An unreadable setting leaves `allowed` empty, which is not "是" and so lands in the
            // refusal below.
            if (allowed == QStringLiteral("是")) {
                box::MsgBox(QStringLiteral("请注意：当前使用了贵宾卡，使用非标准价时贵宾卡的折扣可能会失效"), box::vbInformation,
                            caption());
            } else {
                box::MsgBox(QStringLiteral("使用贵宾卡时，只可以使用标准价"), box::vbInformation, caption());
                // Puts the mark back on the standard price. The other kind was never applied, as
                // the return comes before ApplyPriceMode.
                Option1[StandardPrice]->setChecked(true);
                CurPriceMode = LastPriceMode = StandardPrice;
                return;
            }
        }
        // Reads CurPriceMode, which is why that is set at the top. The gift payment is worked out
        // afterwards, on the new prices.
        ApplyPriceMode();
        Text4[0]->setFocus();
        CalcuGiftPayMoney();
    }
    LastPriceMode = CurPriceMode;
}

// The steps build on each other: price kind on the stored lines, then the card's discount, then
// the service charge if the setting asks for it, then a reload.
void frmPay::ApplyPriceMode()
{
    db::Database& db = db::AdoConn();
    try {
        checkout::ApplyPriceMode(db, bill_, CurPriceMode);
        if (!cardOnBill().isEmpty()) {
            // Brings billRs_ and the totals to the new price kind before the card part applies its
            // discount.
            LoadPayOrders();
            cardPart_->BrokeYes();
        }
        if (GetSystemSetup(QStringLiteral("收银"), QStringLiteral("使用贵宾卡折扣时是否重新计算服务费"), QStringLiteral("否"))
            == QStringLiteral("是")) {
            // Sets the surcharge lines back to their full amount, so that the service charge pass
            // starts from there and not from an amount an earlier discount left.
            db.exec(QStringLiteral("UPDATE OrderTemp SET RecvMoney=ShouldMoney WHERE ") + bill_.condition()
                        + QStringLiteral(" AND HelpStr LIKE '%附加费用%'"),
                    bill_.args());
            const pricing::RepriceResult r = pricing::CheckServiceMoney(-1);
            if (!r.ok) box::MsgBox(r.message(), box::vbExclamation, caption());
        }
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("更改价格类型时出错，"), e, caption());
    }
    // Outside the try on purpose: if a step failed midway, the grid still shows what the table now
    // holds.
    LoadPayOrders();
}

// ---- amount received and change ----

void frmPay::Text4_Change()
{
    // Outside split mode nothing is computed while typing; there the change appears on Enter,
    // through TakeTypedReceived. The lock stops the calls that come back from the setText and
    // Get_NowMoney below.
    if (recvChangeLock_ || !Check2->isChecked() || !MulitiPC_Control1->payment().isLoaded()) return;
    // The amount received in split mode is the split's total; the change is
    // that total less the amount still due. The split's lines may have to be
    // read again: should that fail, the next change still recomputes.
    const QScopedValueRollback lock(recvChangeLock_, true);
    const Money total = MulitiPC_Control1->CaluExchangeMoney(false);
    // Written only when the amount differs, so that an equal amount keeps its text.
    if (boxMoney(Text4[0]) != total) Text4[0]->setText(total.toString());
    const Money due = Get_NowMoney(false);
    // With a split total of 300 and 280 still due this shows 20; a negative figure means the split
    // does not yet cover the bill.
    Text4[1]->setText((boxMoney(Text4[0]) - due).toString());
}

// Checks the typed amount and works out the change; false means it was refused and the focus is
// back in the box. Too small an amount is not refused here: 500 against 468 due gives 32, 400
// gives -68.
bool frmPay::TakeTypedReceived()
{
    if (!isNumericText(Text4[0]->text())) {
        box::MsgBox(QStringLiteral("输入收到金额错误，请重新输入!"), box::vbExclamation, QStringLiteral("输入错误"));
        Text4[0]->setFocus();
        return false;
    }
    // Called with false because true would overwrite the typed amount with the amount due before
    // it is used.
    const Money change = boxMoney(Text4[0]) - Get_NowMoney(false);
    const QSignalBlocker b(Text4[1]);
    Text4[1]->setText(change.toString());
    return true;
}

void frmPay::Text4_0_Enter()
{
    // Moves on to the change box, where a further Enter settles, so the cashier sees the change
    // before confirming.
    if (TakeTypedReceived()) Text4[1]->setFocus();
}

void frmPay::Check2_Click()
{
    if (Check2->isChecked())
        enterSplitMode();
    else
        leaveSplitMode();
}

// Takes the split's new total as the amount received and shows the change against what is due. The
// signals are blocked so that these two writes do not each start Text4_Change.
void frmPay::ChangeValue(Money value)
{
    {
        const QSignalBlocker b(Text4[0]);
        Text4[0]->setText(value.toString());
    }
    const Money due = Get_NowMoney(true);
    const QSignalBlocker b(Text4[1]);
    Text4[1]->setText((value - due).toString());
}

void frmPay::enterSplitMode()
{
    MulitiPC_Control& s = *MulitiPC_Control1;
    // The cashier and station go in before the split is initialised and loaded.
    s.C_Computer_Name = ComputerName;
    s.C_UserCode = CurUserCode;
    try {
        s.TdbOnInit();
        s.TdbLoad();
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("读取多种付款方式时出错，"), e, caption());
    }
    // The panel is placed and shown even if loading failed; the isLoaded test below then skips the
    // totals.
    placeSplit();
    s.show();
    s.raise();
    // The amount received is now the sum of the split lines, so typing here would only be
    // overwritten. The single payment method is disabled below for the same reason.
    Text4[0]->setReadOnly(true);
    if (s.payment().isLoaded()) s.CaluExchangeMoney(true);
    combo2_1->setEnabled(false);
    s.TdbSetFouc();
}

// Reached with Check2 already unchecked, so Get_NowMoney(true) takes its single-payment branch and
// proposes the amount due again.
void frmPay::leaveSplitMode()
{
    MulitiPC_Control1->hide();
    // Lets the hiding and any events it causes run out before the amounts are set afresh.
    QApplication::processEvents();
    Get_NowMoney(true);
    Text4[0]->setReadOnly(false);
    {
        const QSignalBlocker b(Text4[1]);
        Text4[1]->setText(QStringLiteral("0"));
    }
    combo2_1->setEnabled(true);
    Text4[0]->setFocus();
}

void frmPay::placeSplit()
{
    // Over the payment panel only, its bottom just above the remark box, its
    // top below the amount received and the change, which the cashier
    // watches while splitting; the card panel beside it stays in view, as a
    // card payment may go with a split.
    const int top = qMax(Text4[0]->geometry().bottom(), Text4[1]->geometry().bottom()) + 6;
    // Reads positions the layout has already given the boxes, so the method is called when the
    // split is opened and not while the window is being built.
    const int bottom = text1_10->y() - SplitGap;
    const int left = 6;
    const int right = Command1->x() - 8;
    // The minimum sizes win over the free space: with 80 pixels between top and bottom the panel
    // is still 120 high.
    MulitiPC_Control1->setGeometry(left, top, qMax(right - left, 320), qMax(bottom - top, 120));
}

// ---- guest count ----

void frmPay::Check1_Click()
{
    // Saved at the click, so the choice holds for the next checkout even if this one is abandoned.
    SaveGuestCountOption(settings::IniFile::beside(), Check1->isChecked());
    Text2->setFocus();
}

// Checks the typed guest count and takes it into GuestNum. While it is refused, or a doubtful
// number is not confirmed, GuestNum keeps the last accepted value.
void frmPay::Text2_LostFocus()
{
    // Focus moves during opening are not an entry by the cashier.
    if (FirstActivate) return;
    const GuestCountEntry e = CheckGuestCount(Text2->text());
    // The focus is given back through the event queue because this can run inside the focus-out
    // event, while the focus is still on its way to another box.
    auto back = [this] { QTimer::singleShot(0, Text2, qOverload<>(&QWidget::setFocus)); };
    if (e.verdict == GuestCountEntry::Refused) {
        back();
        return;
    }
    if (e.verdict == GuestCountEntry::Confirm
        && box::MsgBox(e.question, box::vbYesNo | box::vbInformation, QStringLiteral("提示")) != box::vbYes) {
        back();
        return;
    }
    GuestNum = e.guests;
}

// ---- keys ----

bool frmPay::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::FocusIn && (o == Text2 || o == Text4[0]))
        SelectAllOnceFocused(static_cast<QLineEdit*>(o));
    if (e->type() == QEvent::FocusOut && o == Text2) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // A box of the window's own taking the focus is no leave.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) Text2_LostFocus();
    }
    // From here on only key presses matter. Returning true keeps the key from the box and from the
    // dialog.
    if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (o == Text2 && enter) {
        Text4[0]->setFocus();
        return true;
    }
    if (o == combo2_1 && enter) {
        // The card number box is built read-only, so this goes to the amount received unless
        // something has opened that box for typing.
        if (Text6[0]->isEnabled() && !Text6[0]->isReadOnly())
            Text6[0]->setFocus();
        else
            Text4[0]->setFocus();
        return true;
    }
    if (o == Text4[0] && enter) {
        // In split mode the received amount is not typed, so Enter is swallowed without effect.
        if (!Check2->isChecked()) RunHandler([this] { Text4_0_Enter(); });
        return true;
    }
    if (o == Text4[1]) {
        // Enter in the change box does the same as the settle button, the last step of the
        // keyboard path from guest count through received amount.
        if (enter) {
            RunHandler([this] { Toolbar2_ButtonClick(6); });
            return true;
        }
        // Minus goes back to correct the amount received, with the old figure selected for
        // overtyping.
        if (k->key() == Qt::Key_Minus) {
            Text4[0]->setFocus();
            Text4[0]->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void frmPay::keyPressEvent(QKeyEvent* e)
{
    // Esc and Enter close nothing: the window closes by its exit button.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void frmPay::HotKey(const QString& key)
{
    if (QApplication::activeWindow() != this) return;
    // The keys that pay, on a paid bill: said, whatever is disabled.
    static const QStringList payKeys{QStringLiteral("F8"), QStringLiteral("F9"), QStringLiteral("F11"),
                                     QStringLiteral("F12")};
    // Asked before the isEnabled tests below, because lockPaid has disabled those controls and the
    // key would otherwise do nothing without a word.
    if (payKeys.contains(key) && refusedAsPaid()) return;
    if (key == QLatin1String("F1")) {
        // The box is disabled when deposits need the split, so F1 cannot leave it then.
        if (Check2->isEnabled()) Check2->setChecked(!Check2->isChecked());
        return;
    }
    // The position in this list is the toolbar index, with entry 0 empty to match Buttons. F10 is
    // at position 4 and so runs changeAmountsButton; F5 is at 5.
    static const QStringList toolbarKeys{{}, QStringLiteral("F2"), QStringLiteral("F3"), QStringLiteral("F4"),
                                         QStringLiteral("F10"), QStringLiteral("F5"), QStringLiteral("F8")};
    const int index = toolbarKeys.indexOf(key);
    if (index >= 1) {
        if (Buttons[index]->isEnabled()) Toolbar2_ButtonClick(index);
        return;
    }
    if (key == QLatin1String("F9")) {
        if (CmdMobilePay->isEnabled()) CmdMobilePay_Click();
    } else if (key == QLatin1String("F11")) {
        if (CmdRemoteCard->isEnabled()) CmdRemoteCard_Click();
    } else if (key == QLatin1String("F12")) {
        if (Command1->isEnabled()) Command1_Click();
    }
}

// ---- toolbar ----

void frmPay::Toolbar2_ButtonClick(int index)
{
    if (index < 1 || index > 7) return;
    // Neither a toolbar click nor a hot key takes the focus from the guest count box, so a number
    // just typed there is taken in here before the command uses GuestNum.
    Text2_LostFocus();
    SyncServerTime();
    switch (index) {
    case 1: otherOrdersButton(); break;
    case 2: technicianTipsButton(); break;
    case 3: companyTipButton(); break;
    case 4: changeAmountsButton(); break;
    case 5: preBillButton(); break;
    case 6: settleButton(); break;
    // QDialog turns close() into reject(), which ends in done(), so the exit button and the title
    // bar's close button share one clean-up.
    case 7: close(); break;
    }
}

void frmPay::notOpenYet()
{
    box::MsgBox(mainwin::NotOpenYet, box::vbInformation, caption());
}

void frmPay::setSettleCommand(SettleCommand command)
{
    // A later call replaces the earlier command; an empty one switches settling off again.
    settleCommand = std::move(command);
}

void frmPay::setPaymentCheck(PaymentCheck check)
{
    // The check returns false to refuse a payment. It may also find the bill settled and set
    // BillPaid, which paymentRefused tests after the call.
    paymentCheck = std::move(check);
}

// The ids as last loaded, in line order; after the lines change, LoadPayOrders has to run first.
QList<qint64> frmPay::orderIds() const
{
    QList<qint64> ids;
    for (const db::Row& r : billRs_) ids << r.toInt(QStringLiteral("OrderID"));
    return ids;
}

void frmPay::otherOrdersButton()
{
    frmPay_OtherOrders w(db::AdoConn(), orderIds(), this);
    w.exec();
}

void frmPay::technicianTipsButton()
{
    db::Database& db = db::AdoConn();
    try {
        // The card-paid tip lines first, so the dialog shows what the card pays.
        SetCardXiaoFei(db, boxMoney(Text6[7]), till(), caption());
        frmPay_XiaoFei::Run(db, till(), Check2->isChecked(), this);
        // Summed again from the stored tips rather than taken from the dialog, so the label shows
        // what was saved however the dialog was closed.
        LabEmpXF->setText(XiaoFeiSum(db, till()).toString());
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("技师小费出错，"), e, caption());
    }
    // Also runs after an error: the totals are then built from the tip label as it stands.
    ShowSumMoney();
}

void frmPay::companyTipButton()
{
    const Money current = labelMoney(LabComXF);
    // A cancelled box gives "", which counts as 0 like any text without a number.
    const Money amount =
        Money::typed(box::InputBox(QStringLiteral("请输入公司小费的金额："), caption(), current.toString()));
    if (amount < Money()) {
        box::MsgBox(QStringLiteral("公司小费金额不可以小于零！"), box::vbInformation, caption());
        return;
    }
    // The limit itself is allowed: 10000 passes, 10000.01 does not.
    if (amount > Money::parse(QStringLiteral("10000"))) {
        box::MsgBox(QStringLiteral("公司小费金额太大了！"), box::vbInformation, caption());
        return;
    }
    // Zero over an existing tip may be a cancelled box, so it is asked about. With 50 recorded,
    // cancelling gives 0 and this question; answering no leaves the 50 in place.
    if (amount.isZero() && !current.isZero()) {
        if (box::MsgBox(QStringLiteral("是否要取消公司小费的录入？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton1,
                        caption())
            != box::vbYes)
            return;
        // The rows go before the label changes, so if the delete fails the label still shows the
        // tip.
        try {
            db::AdoConn().exec(QStringLiteral("DELETE FROM XiaoFei_Company_RecvTemp WHERE UserCode=? AND Computer_Name=?"),
                               {CurUserCode, ComputerName});
        } catch (const db::DbError& e) {
            reportDbError(QStringLiteral("取消公司小费出错，"), e, caption());
            return;
        }
    }
    LabComXF->setText(amount.toString());
    ShowSumMoney();
}

void frmPay::changeAmountsButton()
{
    {
        frmPay_ChangePriceMoney w(db::AdoConn(), orderIds(), this);
        w.exec();
    }
    // Reloads however the dialog ended. The inner block above has destroyed the dialog by then.
    LoadPayOrders();
}

void frmPay::preBillButton()
{
    PreBillInput in;
    in.bill = bill_;
    in.till = till();
    in.userName = CurUserName;
    in.remark = text1_10->text();
    in.guestNum = GuestNum;
    in.empTips = labelMoney(LabEmpXF);
    in.companyTip = labelMoney(LabComXF);
    // Called for its effect on printTarget_, which it refreshes from the setting; the returned
    // text is not needed here.
    GetPayPrintSys();
    // A copy, so the title set for the pre-bill does not stay on the window's own print target.
    report::PrintTarget target = printTarget_;
    target.title = caption();
    // When printing did not go through and the remark holds a quote mark, the cashier is taken to
    // the remark box to change it.
    if (!PrintPreBill(db::AdoConn(), in, target, caption()) && in.remark.contains(QRegularExpression(QStringLiteral("['\"]"))))
        text1_10->setFocus();
}

bool frmPay::refusedAsPaid()
{
    // Settled already: by this window, or found in as the station's kept
    // settlement while the window stayed open. Said, never paid twice.
    if (!BillPaid) return false;
    box::MsgBox(QStringLiteral("本单已结帐，不能重复结帐！"), box::vbInformation, caption());
    return true;
}

// True means stop, with the cashier already told of a paid bill. A check that returns false
// refuses, and so does one that returns true but has marked the bill paid; without a check only
// BillPaid counts.
bool frmPay::paymentRefused()
{
    if (refusedAsPaid()) return true;
    // Found in by the check: the bill is paid now, and said so there.
    return paymentCheck && (!paymentCheck(*this) || BillPaid);
}

void frmPay::settleButton()
{
    // Nothing to settle on an empty bill, so the button is silent there; a paid bill gets its
    // message first.
    if (refusedAsPaid() || billRs_.isEmpty()) return;
    if (!settleCommand) return notOpenYet();
    settleCommand(*this);
}

// Disabling is what makes the lock hold for the keyboard too, since HotKey tests isEnabled before
// acting. Button 7, the exit, is left out so the window can still be closed.
void frmPay::lockPaid()
{
    for (QWidget* w : std::initializer_list<QWidget*>{tdbgrdItem, combo2_1, Check2, Text4[0], Text4[1], Text2, Check1,
                                                      Command1, Command2, CmdCard_CustomPay, CmdRemoteCard, CmdMobilePay,
                                                      Text8_0, Frame2, text1_10, CmdSelHMS[0], CmdSelHMS[1], CmdContract[0],
                                                      CmdContract[1], Text5, TxtMobilePayMoney, TxtContract, TxtSelHMS})
        w->setEnabled(false);
    for (QLineEdit* e : Text6) e->setEnabled(false);
    for (QLineEdit* e : Text7) e->setEnabled(false);
    // The toolbar but 退  出: tips, amounts and the pre-bill are the
    // working bill's, which is no more; 结帐确认's key, F8, says it is paid.
    for (int i = 1; i < 7; ++i) Buttons[i]->setEnabled(false);
    if (MulitiPC_Control1->isVisible()) MulitiPC_Control1->SetEnabled(false);
}

void frmPay::lockAfterReceipt()
{
    LoadPayOrders();
    lockPaid();
}

// ---- other payment kinds ----

void frmPay::setCardPart(PayCardPartMaker maker)
{
    cardPartMaker = std::move(maker);
}

// Empties the card panel and this till's card rows. An installed card part does this itself, along
// with whatever it keeps; the code below serves a window without one.
void frmPay::ClearCardItemPay()
{
    if (cardPart_) return cardPart_->ClearCardItemPay();
    Text6[0]->clear();
    // Starts at 1 because Text6[0] is the card number; the others are amounts and go to "0".
    for (int i = 1; i <= 7; ++i) Text6[i]->setText(QStringLiteral("0"));
    Label9->clear();
    LabPayCardBalance[0]->clear();
    LabPayCardBalance[1]->clear();
    CmdCard_CustomPay->hide();
    db::AdoConn().tryExec(QStringLiteral("DELETE FROM Card_Item_RecvTemp WHERE UserCode=? AND Computer_Name=?"),
                          {CurUserCode, ComputerName});
}

void frmPay::ResetRemotePay()
{
    ResetRemotePayRecord();
}

// The record and the box are reset together: Get_NowMoney counts the box, so a figure left there
// would still be taken off the bill.
void frmPay::ResetMobilePay()
{
    ResetMobilePayRecord();
    TxtMobilePayMoney->setText(QStringLiteral("0"));
}

void frmPay::ResetCoupons()
{
    ResetCouponsRecord();
    Text7[0]->clear();
    Text7[1]->setText(QStringLiteral("0"));
}

QString frmPay::GetPayPrintSys()
{
    QString value;
    try {
        value = checkout::GetPayPrintSys();
    } catch (const db::DbError& e) {
        // The receipt then goes to a preview, from which it can still be printed.
        value = QStringLiteral("0");
        WriteErrorLog(QStringLiteral("读取结帐单打印方式时出错，改为预览：") + e.reason());
    }
    // Set in both cases, so printTarget_ matches the returned value even after a failed read.
    printTarget_ = PayPrintTarget(value);
    return value;
}

// An empty result means the type could not be read, after the cashier was told.
QString frmPay::GetHouseType(const QString& houseCode)
{
    try {
        return pricing::GetHouseType(db::AdoConn(), houseCode);
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("读取房间(") + houseCode + QStringLiteral(")的类型时出错，"), e, caption());
        return {};
    }
}

void frmPay::Command1_Click()
{
    if (paymentRefused()) return;
    if (!cardPart_) {
        // A number read earlier must not wait for a later attempt when there is no card part to
        // use it.
        ReadAgoCardNo.clear();
        notOpenYet();
        return;
    }
    cardPart_->Command1_Click();
}

void frmPay::CalcuGiftPayMoney()
{
    if (cardPart_) cardPart_->CalcuGiftPayMoney();
}

void frmPay::CmdCard_CustomPay_Click()
{
    if (paymentRefused()) return;
    if (cardPart_) cardPart_->CmdCard_CustomPay_Click();
}

void frmPay::Command2_Click()
{
    if (paymentRefused()) return;
    if (!mainwin::TaskWindowAvailable(QStringLiteral("frmRead_Coupon"))) return notOpenYet();
    // Reset before the window opens, so leaving it without a choice means no coupon rather than
    // the previous ones. The result comes back through PayCoupons.
    ResetCoupons();
    mainwin::OpenTaskWindow(QStringLiteral("frmRead_Coupon"), caption());
    if (PayCoupons.Count > 0) {
        Text7[0]->setText(CouponNumbersText(PayCoupons));
        Text7[1]->setText(PayCoupons.TotalMoney.toString());
    }
    Get_NowMoney(true);
    Text4[0]->setFocus();
}

void frmPay::CmdRemoteCard_Click()
{
    if (paymentRefused()) return;
    if (!mainwin::TaskWindowAvailable(QStringLiteral("frmPay_RemoteCard"))) return notOpenYet();
    mainwin::OpenTaskWindow(QStringLiteral("frmPay_RemoteCard"), caption());
    // Both parts of the remote payment count as one sum: 80 from UseMoney and 20 from UseGiftMoney
    // show as 100.
    Text8_0->setText((RemotePay.UseMoney + RemotePay.UseGiftMoney).toString());
    // A shared card's discount with no voucher left to pay for it goes: the
    // bill is priced again for the local card on it (or for none).
    if (RemotePay.OptIDList.isEmpty() && RemotePay.RemoteBroke == -1) {
        // Cleared before BrokeYes prices the bill again, so the dropped discount is no longer set
        // when it runs.
        RemotePay.RemoteBroke = 0;
        if (cardPart_) cardPart_->BrokeYes();
    }
    Get_NowMoney(true);
}

void frmPay::CmdMobilePay_Click()
{
    if (paymentRefused()) return;
    if (!mainwin::TaskWindowAvailable(QStringLiteral("frmMobilePay"))) return notOpenYet();
    // Every amount is read before the earlier mobile payment is reset: one
    // out of range refuses the command with nothing changed.
    const Money billMoney = labelMoney(LabShouldMoney);
    // The tips are taken while the card tip box still holds its amount; MobilePayProposal below
    // uses what is left of them.
    const Money tipsLeft = TipsLeftToPay(labelMoney(LabEmpXF), boxMoney(Text6[7]), labelMoney(LabComXF));
    // The result is not used: the call is there to read each amount box once, before anything is
    // reset.
    Get_NowMoney(false);
    ResetMobilePay();
    MobileBillMoney = billMoney;
    // Worked out anew after the reset, so that the earlier mobile payment is no longer taken off
    // the amount proposed.
    MobilePayMoney = MobilePayProposal(Get_NowMoney(false), tipsLeft, Check2->isChecked());
    MobileBillType = CheckoutBillType;
    MobileExplain.clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmMobilePay"), caption());
    TxtMobilePayMoney->setText(GetMobilePayMoney().toString());
    Get_NowMoney(true);
    // Settles without a further key when the phone payment went through and nothing is left to
    // receive. Get_NowMoney just above has put the remaining amount into the box outside split
    // mode, so 0 there means fully covered.
    if (MobilePaidFlag == -1 && MobileRPayMode == QStringLiteral("手机支付") && boxMoney(Text4[0]).isZero())
        Toolbar2_ButtonClick(6);
    // The flag serves one payment; left set, it could settle the bill after the next one.
    MobilePaidFlag = 0;
}

// Index 0 chooses a company, index 1 clears it after a question whose default answer is no.
void frmPay::CmdContract_Click(int index)
{
    if (paymentRefused()) return;
    if (index == 0) {
        if (!mainwin::TaskWindowAvailable(QStringLiteral("frmContract_Select"))) return notOpenYet();
        // No earlier choice may pass for this one.
        accounts::SelContractID = 0;
        accounts::SelContractName.clear();
        mainwin::OpenTaskWindow(QStringLiteral("frmContract_Select"), caption());
        // Closed without a choice: the company chosen earlier, if any, stays.
        if (accounts::SelContractID <= 0) return;
        EditContractID = qint32(accounts::SelContractID);
        EditContractName = accounts::SelContractName;
    } else {
        if (EditContractID <= 0) return;
        if (box::MsgBox(QStringLiteral("是否要清除合约单位？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, caption())
            != box::vbYes)
            return;
        EditContractID = 0;
        EditContractName.clear();
    }
    TxtContract->setText(EditContractName);
    CmdContract[1]->setVisible(EditContractID > 0);
}

// Works like CmdContract_Click, for the hotel account: 0 chooses, 1 clears after a question.
void frmPay::CmdSelHMS_Click(int index)
{
    if (paymentRefused()) return;
    if (index == 0) {
        if (!mainwin::TaskWindowAvailable(QStringLiteral("frmHMSHouse_Input"))) return notOpenYet();
        // Set to 0 first, so that a value from an earlier selection cannot look like a new one
        // when the window is left without choosing.
        accounts::HMSAcID = 0;
        mainwin::OpenTaskWindow(QStringLiteral("frmHMSHouse_Input"), caption());
        if (accounts::HMSAcID <= 0) return;
        HMSAccountID = qint32(accounts::HMSAcID);
        showHotelAccount(TxtSelHMS, HMSAccountID, caption());
    } else {
        if (HMSAccountID <= 0) return;
        if (box::MsgBox(QStringLiteral("是否要清除酒店客房挂帐？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2,
                        caption())
            != box::vbYes)
            return;
        // The number and the box are cleared together, because the box is only the description of
        // the account in HMSAccountID.
        HMSAccountID = 0;
        TxtSelHMS->clear();
    }
    CmdSelHMS[1]->setVisible(HMSAccountID > 0);
}

// ---- closing ----

void frmPay::done(int r)
{
    // done() can be reached twice, for example by a queued reject after the cashier has already
    // closed the window. The flag makes the restore run once, and FormActivate checks it before
    // starting.
    if (!closed_) {
        closed_ = true;
        // An unsettled checkout leaves no price kind, discount or changed
        // amount on the lines.
        RestoreRecvMoney(db::AdoConn(), bill_);
    }
    QDialog::done(r);
}
