/*
 * Runs the mobile-payment dialog: it starts orders from a scanned pay code or for a QR code, lists
 * paid and unpaid orders, and polls for the mini-app's answer. Commands go to OrderFlow, and the
 * waiting panel, messages and lists are shown through host methods of the window. Amounts and
 * results travel in shared variables such as MobilePayMoney, MobilePays and MobilePaidFlag, so the
 * inputs must be set before the dialog is built and the results read after it closes. While the
 * waiting panel shows, the main panel is disabled and the window refuses to close.
 */
#include "mobilepay/windows/frmMobilePay.h"

#include "cards/CardMiniApp.h"
#include "checkout/PayRecords.h"
#include "checkout/windows/frmPay.h"
#include "commitoutcome/KeptCommits.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "mobilepay/AppPayRequest.h"
#include "mobilepay/Gateway.h"
#include "mobilepay/MerchantSettings.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerButton.h"
#include "ui/windows/SelectOnFocus.h"
#include "ui/windows/ucAnimation.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

namespace mobilepay {

namespace {

// Stored colours (0x00BBGGRR) of the tabs.
constexpr quint32 TabChosen = 0x00C0C0FFu; // RGB(255, 192, 192)
constexpr quint32 TabOther = 0x00FFFFFFu;

// Layout lengths of the design, in twips, at 15 twips to a pixel.
constexpr int px(int twips) { return twips / 15; }

// The painted buttons as designed: tabs and actions in the flat style 8,
// the list's commands and the settings in style 9.
constexpr quint32 Grey = 0x00E0E0E0u;       // RGB(224, 224, 224)
constexpr quint32 Slate = 0x00E1D6D5u;      // RGB(213, 214, 225)

// Buttons made in a loop share one object name, such as the three CmdPayType tabs. The position is
// left to the caller or to layoutControls().
ui::OwnerButton* button(QWidget* parent, const char* name, const QString& caption, int w, int h, int style = 8,
                        int scheme = 3, quint32 back = Grey)
{
    auto* b = ui::PlacedOwnerButton(parent, caption, style, scheme, back);
    b->setObjectName(QString::fromLatin1(name));
    b->resize(w, h);
    return b;
}

// The flags leave out editing and ticking, so only the cells built by hand in column 0 carry a
// tick box.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QString nowText()
{
    return GetServerTime();
}

} // namespace

namespace {
// A QPointer turns null by itself when the dialog is destroyed, so current() gives null rather
// than a stale address once the window is gone.
QPointer<frmMobilePay> openWindow;
} // namespace

// Builds the widgets, resets MobilePays to one empty item, posts the mini-app's request and starts
// its timer. The lists and the merchant name are not read here but in FormActivate(), after the
// window is shown.
frmMobilePay::frmMobilePay(QWidget* parent, MobilePayGateway* gateway) : QDialog(parent)
{
    openWindow = this;
    setObjectName(QStringLiteral("frmMobilePay"));
    setWindowTitle(MobilePayCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(760, 560);
    // Without a gateway passed in, the current one is used. The cast hands the flow this window as
    // its host.
    flow_ = std::make_unique<OrderFlow>(db::AdoConn(), gateway ? *gateway : CurrentMobilePayGateway(),
                                        static_cast<PayWindowHost&>(*this));

    // The tabs, fields and lists all sit on PicMain, so disabling this one widget blocks them
    // together. PicTip is its sibling, not its child, and stays usable meanwhile.
    PicMain = new QWidget(this);
    PicMain->setObjectName(QStringLiteral("PicMain"));

    const QString tabCaptions[3] = {QStringLiteral("扫顾客付款码(微信/支付宝)"), QStringLiteral("微信支付(顾客扫码)"),
                                    QStringLiteral("支付宝支付(顾客扫码)")};
    const int tabWidths[3] = {220, 170, 170};
    for (int i = 0; i < 3; ++i) {
        CmdPayType[i] = button(PicMain, "CmdPayType", tabCaptions[i], tabWidths[i], 40, 8, 3, TabOther);
        CmdPayType[i]->setProperty("index", i);
        connect(CmdPayType[i], &ui::OwnerButton::Click, this, [this, i] { CmdPayType_Click(i); });
    }
    CmdSetClient = button(PicMain, "CmdSetClient", QStringLiteral("设置商户信息"), 110, 28, 9, 2, Slate);
    connect(CmdSetClient, &ui::OwnerButton::Click, this, &frmMobilePay::CmdSetClient_Click);

    PicPay = new QWidget(PicMain);
    PicPay->setObjectName(QStringLiteral("PicPay"));
    PicPay->setAutoFillBackground(true);
    {
        QPalette p = PicPay->palette();
        p.setColor(QPalette::Window, QColor(255, 192, 192));
        PicPay->setPalette(p);
    }
    PicPay->resize(760, 130);
    Label1[0] = new QLabel(QStringLiteral("本次支付金额："), PicPay);
    Label1[0]->setGeometry(20, 14, 120, 28);
    LabPayMoney = new QLabel(QStringLiteral("0.00"), PicPay);
    LabPayMoney->setObjectName(QStringLiteral("LabPayMoney"));
    LabPayMoney->setGeometry(140, 14, 160, 28);
    QFont big = LabPayMoney->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    LabPayMoney->setFont(big);
    LabPayMoney->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    CmdChangePayMoney = button(PicPay, "CmdChangePayMoney", QStringLiteral("更改支付额 "), 100, 28);
    CmdChangePayMoney->move(310, 14);
    connect(CmdChangePayMoney, &ui::OwnerButton::Click, this, &frmMobilePay::CmdChangePayMoney_Click);

    Label1[1] = new QLabel(QStringLiteral("扫入顾客付款码："), PicPay);
    Label1[1]->setGeometry(20, 54, 120, 28);
    TxtReadCode = new QLineEdit(PicPay);
    TxtReadCode->setObjectName(QStringLiteral("TxtReadCode"));
    TxtReadCode->setGeometry(140, 54, 260, 28);
    TxtReadCode->installEventFilter(this);
    CmdReadCode = button(PicPay, "CmdReadCode", QStringLiteral("扫码确认"), 100, 28);
    CmdReadCode->move(410, 54);
    connect(CmdReadCode, &ui::OwnerButton::Click, this, &frmMobilePay::CmdReadCode_Click);
    CmdQRCode = button(PicPay, "CmdQRCode", QStringLiteral("创建支付订单并生成二维码"), 240, 32);
    connect(CmdQRCode, &ui::OwnerButton::Click, this, &frmMobilePay::CmdQRCode_Click);
    // Hidden at first because the scan tab is chosen first; CmdPayType_Click() swaps this button
    // with the scan field.
    CmdQRCode->hide();
    LabClientName = new QLabel(PicPay);
    LabClientName->setObjectName(QStringLiteral("LabClientName"));
    LabClientName->setGeometry(20, 94, 600, 24);

    const QString listCaptions[2] = {QStringLiteral("已支付未使用的订单"), QStringLiteral("未支付的订单")};
    for (int i = 0; i < 2; ++i) {
        CmdQuery[i] = button(PicMain, "CmdQuery", listCaptions[i], 160, 32, 8, 3, TabOther);
        connect(CmdQuery[i], &ui::OwnerButton::Click, this, [this, i] { CmdQuery_Click(i); });
    }
    CmdSelOK = button(PicMain, "CmdSelOK", QStringLiteral("使用已选的支付订单"), 150, 28, 9, 3, Slate);
    connect(CmdSelOK, &ui::OwnerButton::Click, this, &frmMobilePay::CmdSelOK_Click);
    CmdQueryCancelPay = button(PicMain, "CmdQueryCancelPay", QStringLiteral("查询是否已退款"), 130, 28, 9, 3, Slate);
    connect(CmdQueryCancelPay, &ui::OwnerButton::Click, this, &frmMobilePay::CmdQueryCancelPay_Click);
    // Both buttons show only while at least one paid order is ticked; see showTickButtons().
    CmdSelOK->hide();
    CmdQueryCancelPay->hide();

    TDBRecv = new QTableWidget(0, 6, PicMain);
    TDBRecv->setObjectName(QStringLiteral("TDBRecv"));
    TDBRecv->setHorizontalHeaderLabels({QStringLiteral("选择"), QStringLiteral("支付方式"), QStringLiteral("支付金额"),
                                        QStringLiteral("支付时间"), QStringLiteral("商户订单号"), QStringLiteral("ID")});
    TDBNoRecv = new QTableWidget(0, 7, PicMain);
    TDBNoRecv->setObjectName(QStringLiteral("TDBNoRecv"));
    TDBNoRecv->setHorizontalHeaderLabels({QStringLiteral("查询是否已支付"), QStringLiteral("支付方式"),
                                          QStringLiteral("支付金额"), QStringLiteral("提交时间"),
                                          QStringLiteral("商户订单号"), QStringLiteral("ID"),
                                          QStringLiteral("LocalOrderCode")});
    for (QTableWidget* g : {TDBRecv, TDBNoRecv}) {
        g->verticalHeader()->hide();
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->horizontalHeader()->setStretchLastSection(true);
    }
    TDBRecv->setColumnWidth(0, 50);
    TDBRecv->setColumnWidth(3, 120);
    TDBRecv->setColumnWidth(4, 240);
    TDBNoRecv->setColumnWidth(0, 110);
    TDBNoRecv->setColumnWidth(3, 120);
    TDBNoRecv->setColumnWidth(4, 200);
    // The local code is kept in the grid out of sight; the query command takes it from
    // unpaidRows_, not from this column.
    TDBNoRecv->setColumnHidden(6, true);
    TDBNoRecv->hide();
    // Only column 0 holds ticks, so changes of other cells are passed over.
    connect(TDBRecv, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0) showTickButtons();
    });

    // The waiting panel, over the disabled main panel.
    PicTip = new QFrame(this);
    PicTip->setObjectName(QStringLiteral("PicTip"));
    PicTip->setFrameShape(QFrame::Box);
    PicTip->setAutoFillBackground(true);
    PicTip->resize(340, 120);
    LabTip = new QLabel(QStringLiteral("正在连接到支付服务器"), PicTip);
    LabTip->setObjectName(QStringLiteral("LabTip"));
    LabTip->setAlignment(Qt::AlignCenter);
    LabTip->setGeometry(10, 14, 320, 28);
    ucAnimation1 = ui::MakeBusyAnimation(ui::BusyPicture::Bar, PicTip);
    ucAnimation1->setObjectName(QStringLiteral("ucAnimation1"));
    ucAnimation1->move(120, 48);
    PicQRCode = new QLabel(PicTip);
    PicQRCode->setObjectName(QStringLiteral("PicQRCode"));
    PicQRCode->setGeometry(70, 64, 200, 200);
    PicQRCode->setFrameShape(QFrame::Box);
    PicQRCode->setAlignment(Qt::AlignCenter);
    CmdCancelPay = button(PicTip, "CmdCancelPay", QStringLiteral("取消操作"), 100, 28);
    connect(CmdCancelPay, &ui::OwnerButton::Click, this, &frmMobilePay::CmdCancelPay_Click);
    PicTip->hide();

    TimerQuery = new QTimer(this);
    // PollTick() runs every 3 seconds while this timer is on: ShowPayTip() starts it on request
    // and HidePayTip() stops it.
    TimerQuery->setInterval(3000);
    connect(TimerQuery, &QTimer::timeout, this, [this] { flow_->PollTick(); });
    TimerWxAPP = new QTimer(this);
    TimerWxAPP->setInterval(1000);
    connect(TimerWxAPP, &QTimer::timeout, this, &frmMobilePay::TimerWxAPP_Timer);

    // Loading.
    MobilePays = {MobilePayItem{}};
    // The label starts at the full amount due and from then on holds the amount in force:
    // context() reads it back as text for each new order.
    LabPayMoney->setText(MobilePayMoney.toString());
    db::Database& db = db::AdoConn();
    // Without this entry in RolesControl the user does not see the merchant settings button at
    // all.
    if (db.query(QStringLiteral("SELECT 1 FROM RolesControl WHERE UserCode = ? AND nSubItem = ? LIMIT 1"),
                 {CurUserCode, QStringLiteral("后台管理员权限设置")})
            .isEmpty())
        CmdSetClient->hide();
    // The id ties the mini-app's answer, and later changes of the amount, to this request.
    // TimerWxAPP_Timer() looks up answers by it, so the timer starts only after it is set.
    appRequestId_ = PostAppPayRequest(
        db, {MobileBillType, MobileBillMoney, MobilePayMoney, MobileExplain, CurUserCode, PCName});
    TimerWxAPP->start();
    layoutControls();
}

frmMobilePay::~frmMobilePay() = default;

void frmMobilePay::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Goes through the event queue, so that showing the window finishes before a query runs or an
    // error box opens.
    QTimer::singleShot(0, this, &frmMobilePay::FormActivate);
}

void frmMobilePay::FormActivate()
{
    if (activated_) return;
    // Set before the loading, so a later show event neither resets the chosen tabs and ticks nor
    // repeats a first load that failed.
    activated_ = true;
    try {
        // Both loads share one handler: if the merchant lookup fails, the paid list is not loaded
        // either until the cashier presses its tab.
        CmdPayType_Click(0);
        CmdQuery_Click(0);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取支付订单时出错"), CashierReason(e)), box::vbCritical,
                    MobilePayCaption);
    }
}

// Works from the top down, each part measured from the one above it, so the order of the steps
// matters: the pay panel needs the tabs' place, and the lists need the pay panel's.
void frmMobilePay::layoutControls()
{
    PicMain->setGeometry(rect());
    const int w = PicMain->width();
    CmdSetClient->move(w - px(30) - CmdSetClient->width(), px(30));
    CmdPayType[0]->move(0, CmdSetClient->y() + CmdSetClient->height() + 4);
    // Neighbouring tabs overlap by one pixel, so their borders coincide: with widths of 220 and
    // 170 they start at 0, 219 and 388.
    CmdPayType[1]->move(CmdPayType[0]->x() + CmdPayType[0]->width() - 1, CmdPayType[0]->y());
    CmdPayType[2]->move(CmdPayType[1]->x() + CmdPayType[1]->width() - 1, CmdPayType[0]->y());
    PicPay->setGeometry(0, CmdPayType[0]->y() + CmdPayType[0]->height() - 1, w, PicPay->height());
    CmdQRCode->move((w - CmdQRCode->width()) / 2, TxtReadCode->y() - 2);
    const int listTop = PicPay->y() + PicPay->height() + px(500);
    CmdQuery[0]->move(0, listTop);
    CmdQuery[1]->move(CmdQuery[0]->width() - 1, listTop);
    const int gridTop = listTop + CmdQuery[0]->height() - 1;
    // At least 40 pixels high, so that a low window does not give the grid a negative height.
    const QRect grid(0, gridTop, w, qMax(40, PicMain->height() - px(20) - gridTop));
    TDBRecv->setGeometry(grid);
    TDBNoRecv->setGeometry(grid);
    // QRect::right() lies one pixel inside the true edge, hence the + 1. The vertical sum puts the
    // button level with the list tabs: the grid starts at listTop + 31, and taking off px(50),
    // which is 3, and the height of 28 gives listTop.
    CmdSelOK->move(grid.right() + 1 - CmdSelOK->width(), grid.top() - px(50) - CmdSelOK->height());
    CmdQueryCancelPay->move(CmdSelOK->x() - px(100) - CmdQueryCancelPay->width(), CmdSelOK->y());
    // A hidden panel needs no move here, since ShowPayTip() centres it each time it is shown.
    if (PicTip->isVisible()) PicTip->move((width() - PicTip->width()) / 2, (height() - PicTip->height()) / 2);
}

void frmMobilePay::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    layoutControls();
}

// ---- the payment kinds -------------------------------------------------------

void frmMobilePay::CmdPayType_Click(int index)
{
    // The back colour is also the only record of which tab is chosen: CmdSetClient_Click() finds
    // the tab again by comparing with TabChosen.
    for (int i = 0; i < 3; ++i) CmdPayType[i]->setBackColor(i == index ? TabChosen : TabOther);
    db::Database& db = db::AdoConn();
    QString merchant;
    if (index == 0) {
        Label1[1]->show();
        TxtReadCode->show();
        CmdReadCode->show();
        CmdQRCode->hide();
        TxtReadCode->setFocus();
        const QString w = GetMobilePayClient(db, QStringLiteral("微信")).clientName;
        const QString a = GetMobilePayClient(db, QStringLiteral("支付宝")).clientName;
        // If one name is missing the other is shown, and two equal names show once; only two
        // different names are shown with their pay kinds. With both missing the text stays empty
        // and the "not set" notice below takes its place.
        if (w.isEmpty() || a.isEmpty())
            merchant = w.isEmpty() ? a : w;
        else
            merchant = w == a ? w : QStringLiteral("微信：") + w + QStringLiteral("/支付宝：") + a;
    } else {
        Label1[1]->hide();
        TxtReadCode->hide();
        CmdReadCode->hide();
        CmdQRCode->setPictureNormal(CmdPayType[index]->PictureNormal());
        CmdQRCode->setCaption(index == 1 ? QStringLiteral("创建微信支付订单") : QStringLiteral("创建支付宝支付订单"));
        CmdQRCode->show();
        // One button serves both QR tabs, so CmdQRCode_Click() learns the kind from here.
        qrKind_ = index == 1 ? WxQrCode : AliQrCode;
        merchant = GetMobilePayClient(db, index == 1 ? QStringLiteral("微信") : QStringLiteral("支付宝")).clientName;
    }
    LabClientName->setText(merchant.isEmpty() ? QStringLiteral("没有设置支付商户") : merchant);
}

// Gathered afresh for each order, so a changed amount counts from the next order on. The bill's
// lines are filled in only when the bill type is the checkout's and a checkout window exists.
OrderContext frmMobilePay::context() const
{
    OrderContext c{Money::typed(LabPayMoney->text()), MobileBillType, CurUserCode, CurUserName};
    // Opened by the checkout for its bill.
    if (MobileBillType == CheckoutBillType)
        if (const frmPay* checkout = frmPay::current()) c.bill = checkout->orderIds();
    return c;
}

frmMobilePay* frmMobilePay::current()
{
    return openWindow.data();
}

bool frmMobilePay::takeFoundIn(qint64 id)
{
    // The panel is tested first, so the flow is not asked to take an order while a command is
    // waiting; the window could not close then either. It closes only after the flow has taken the
    // order.
    if (PicTip->isVisible() || !flow_->TakePaidOrder(id)) return false;
    CloseWindow();
    return true;
}

// The flow's commands put the waiting panel up, and it holds the window shut
// (no close, no other command) until the flow takes it down: each command
// takes it down and tells its own failure.
void frmMobilePay::CmdQRCode_Click()
{
    // The last argument is the guest's pay code, which is empty here because the guest scans the
    // screen.
    flow_->CreatePayOrder(qrKind_ == WxQrCode ? WxQrCode : AliQrCode, context(), QString());
}

void frmMobilePay::CmdReadCode_Click()
{
    // Trimmed in the field itself, so the kind is worked out from the same text that is sent as
    // the code.
    TxtReadCode->setText(TxtReadCode->text().trimmed());
    flow_->CreatePayOrder(PayCodeKind(TxtReadCode->text()), context(), TxtReadCode->text());
}

// Accepts an amount above 0 and up to MobilePayMoney, the sum due, not the amount now shown. With
// 100.00 due, 30 is accepted, 0 and 100.01 are refused, and after 30 the cashier can still go back
// up to 100.
void frmMobilePay::CmdChangePayMoney_Click()
{
    const QString answer = box::InputBox(QStringLiteral("请输入更改后的支付金额："), MobilePayCaption, LabPayMoney->text());
    if (answer.isEmpty()) return;
    const Money amount = Money::typed(answer);
    // An unchanged amount ends here, without a write to the mini-app's request.
    if (amount == Money::typed(LabPayMoney->text())) return;
    if (amount <= Money()) {
        box::MsgBox(QStringLiteral("支付金额必须要大于0"), box::vbInformation, MobilePayCaption);
        return;
    }
    if (amount > MobilePayMoney) {
        box::MsgBox(QStringLiteral("支付金额不能大于当前要支付的金额"), box::vbInformation, MobilePayCaption);
        return;
    }
    // The mini-app's request first: the amount shown is the one it asks for.
    try {
        SetAppRequestPayMoney(db::AdoConn(), appRequestId_, amount);
    } catch (const std::exception& e) {
        // After a failed write the label keeps the old amount, so the window does not show one
        // that the request was not given.
        ReportFailure(QStringLiteral("支付金额没有更改，"), e, MobilePayCaption);
        return;
    }
    LabPayMoney->setText(amount.toString());
    if (TxtReadCode->isVisible()) TxtReadCode->setFocus();
}

void frmMobilePay::CmdCancelPay_Click()
{
    // Raises the shared cancel flag before the panel goes down. This method itself makes no call
    // to the flow or the gateway; HidePayTip() stops the polling and frees the main panel.
    MobileReqCancel = -1;
    HidePayTip();
}

void frmMobilePay::CmdSetClient_Click()
{
    mainwin::OpenTaskWindow(QStringLiteral("frmMobilePay_SetClient"), MobilePayCaption);
    // The merchant shown may have changed.
    for (int i = 0; i < 3; ++i)
        if (CmdPayType[i]->BackColor() == TabChosen) CmdPayType_Click(i);
}

bool frmMobilePay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TxtReadCode) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                CmdReadCode_Click();
                // The key is swallowed here, because a line edit passes Enter on to its dialog,
                // and QDialog answers it by pressing a default button.
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            // The event is not consumed: it goes on below, so the field still takes the focus in
            // the usual way.
            SelectAllOnceFocused(TxtReadCode);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- the lists ---------------------------------------------------------------

void frmMobilePay::CmdQuery_Click(int index)
{
    // Loading the paid list clears its ticks and the unpaid list has none, so the two buttons that
    // work on ticks go first.
    CmdSelOK->hide();
    CmdQueryCancelPay->hide();
    for (int i = 0; i < 2; ++i) CmdQuery[i]->setBackColor(i == index ? TabChosen : TabOther);
    TDBRecv->setVisible(index == 0);
    TDBNoRecv->setVisible(index == 1);
    db::Database& db = db::AdoConn();
    if (index == 0) {
        // Row r of the grid is entry r of paidRows_, and readTicks() relies on it. Sorting or
        // filtering the grid alone would attach ticks to the wrong orders.
        paidRows_ = LoadPaidOrders(db);
        // Without the blocker each cell set in column 0 would emit itemChanged and run
        // showTickButtons() over a half-filled grid.
        const QSignalBlocker quiet(TDBRecv);
        TDBRecv->setRowCount(0);
        TDBRecv->setRowCount(paidRows_.size());
        for (int r = 0; r < paidRows_.size(); ++r) {
            const PaidOrderRow& o = paidRows_[r];
            auto* tick = new QTableWidgetItem;
            tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            tick->setCheckState(Qt::Unchecked);
            TDBRecv->setItem(r, 0, tick);
            TDBRecv->setItem(r, 1, cell(PaywayName(o.payway)));
            TDBRecv->setItem(r, 2, cell(o.payMoney.toFixed(2)));
            TDBRecv->setItem(r, 3, cell(ShortTime(o.timeEnd)));
            TDBRecv->setItem(r, 4, cell(o.orderId));
            TDBRecv->setItem(r, 5, cell(QString::number(o.id)));
        }
        if (!paidRows_.isEmpty()) TDBRecv->setCurrentCell(0, 1);
    } else {
        // The time text must have exactly this form: otherwise the QDateTime is invalid and the
        // 15-day bound in LoadUnpaidOrders() becomes an empty text.
        unpaidRows_ = LoadUnpaidOrders(db, QDateTime::fromString(nowText(), QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // Going through zero rows removes the old query buttons, whose clicks carry row numbers of
        // the former list.
        TDBNoRecv->setRowCount(0);
        TDBNoRecv->setRowCount(unpaidRows_.size());
        for (int r = 0; r < unpaidRows_.size(); ++r) {
            const UnpaidOrderRow& o = unpaidRows_[r];
            auto* ask = new QPushButton(QStringLiteral("查询是否已支付"));
            // The row number is captured by value and is also the index in unpaidRows_, so grid
            // and list must be loaded together.
            connect(ask, &QPushButton::clicked, this, [this, r] { TDBNoRecv_ButtonClick(r); });
            TDBNoRecv->setCellWidget(r, 0, ask);
            TDBNoRecv->setItem(r, 1, cell(PaywayName(o.payway)));
            TDBNoRecv->setItem(r, 2, cell(o.payMoney.toFixed(2)));
            TDBNoRecv->setItem(r, 3, cell(ShortTime(o.submitTime)));
            TDBNoRecv->setItem(r, 4, cell(o.orderId));
            TDBNoRecv->setItem(r, 5, cell(QString::number(o.id)));
            TDBNoRecv->setItem(r, 6, cell(o.localOrderCode));
        }
    }
}

void frmMobilePay::readTicks()
{
    // The grid holds the ticks and paidRows_ gets a copy, so this must run before the rows are
    // judged by sel. The two bounds and the null test cover a grid that is shorter than the list
    // or not filled yet.
    for (int r = 0; r < paidRows_.size() && r < TDBRecv->rowCount(); ++r)
        paidRows_[r].sel = TDBRecv->item(r, 0) && TDBRecv->item(r, 0)->checkState() == Qt::Checked;
}

void frmMobilePay::showTickButtons()
{
    readTicks();
    // ChosenOrders() decides here as it does in CmdSelOK_Click(), so the buttons show exactly when
    // it would return something.
    const bool any = !ChosenOrders(paidRows_).isEmpty();
    CmdSelOK->setVisible(any);
    CmdQueryCancelPay->setVisible(any);
}

void frmMobilePay::CmdSelOK_Click()
{
    readTicks();
    const QVector<MobilePayItem> chosen = ChosenOrders(paidRows_);
    if (chosen.isEmpty()) {
        box::MsgBox(QStringLiteral("请选择要使用的支付订单！"), box::vbInformation, MobilePayCaption);
        return;
    }
    // Replaces the empty item set by the constructor. These orders are already paid, so the flow
    // has no part in it, and the caller finds them in MobilePays.
    MobilePays = chosen;
    CloseWindow();
}

void frmMobilePay::CmdQueryCancelPay_Click()
{
    readTicks();
    // The flow gets the whole list with its ticks, not just the chosen orders.
    flow_->CheckRefunds(paidRows_);
}

void frmMobilePay::TDBNoRecv_ButtonClick(int row)
{
    // The row number comes from a button's captured value, so it is checked against the list as it
    // is now.
    if (row < 0 || row >= unpaidRows_.size()) return;
    TDBNoRecv->setCurrentCell(row, 1);
    flow_->CheckUnpaidOrder(unpaidRows_[row]);
}

// ---- the mini-app ------------------------------------------------------------

void frmMobilePay::TimerWxAPP_Timer()
{
    // While a command is waiting, or the window is closing, no answer is fetched; the next tick
    // after the panel goes down looks again.
    if (PicTip->isVisible() || closing_) return;
    db::Database& db = db::AdoConn();
    cards::AppAnswer answer;
    // False means there is nothing to act on yet, and the timer simply goes on.
    if (!cards::TakeAppAnswer(db, appRequestId_, &answer)) return;
    const AppAnswerAction act = ReadMobileAppAnswer(db, answer);
    switch (act.kind) {
    case AppAnswerAction::Refuse:
        // The window stays open and the timer keeps running, so the mini-app can still send
        // another answer.
        box::MsgBox(act.message, box::vbInformation, MobilePayCaption);
        return;
    case AppAnswerAction::TakePaid:
        MobileRPayMode = act.payMode;
        flow_->TakePaidOrder(act.order.id);
        // Paid only once the order is taken: the checkout settles by this flag.
        MobilePaidFlag = -1;
        CloseWindow();
        return;
    case AppAnswerAction::WaitPaid:
        MobileRPayMode = act.payMode;
        // The order is not paid yet, so MobilePaidFlag is not set here and the window stays open
        // while the flow watches the order.
        flow_->WatchAppOrder({act.order.id, act.order.orderId, act.order.localOrderCode, act.order.payway});
        return;
    case AppAnswerAction::CardPaid:
        // There is no order to take in this case: MobilePays keeps what it holds, and only the
        // flag and the pay mode report the payment.
        MobilePaidFlag = -1;
        MobileRPayMode = act.payMode;
        CloseWindow();
        return;
    }
}

// ---- the waiting panel -------------------------------------------------------

void frmMobilePay::ShowPayTip(bool showQR, bool showCancel, bool startPolling, const QString& text)
{
    // An empty text keeps the tip that is already on the panel.
    if (!text.isEmpty()) LabTip->setText(text);
    PicQRCode->setVisible(showQR);
    // The panel's height follows its lowest item. With the QR box at 64 and 200 high, the cancel
    // button goes to 272 and ends at 300; px(200) adds 13, so the panel becomes 313 high.
    const QWidget* bottom = showQR ? static_cast<QWidget*>(PicQRCode) : static_cast<QWidget*>(ucAnimation1);
    CmdCancelPay->setVisible(showCancel);
    CmdCancelPay->move((PicTip->width() - CmdCancelPay->width()) / 2, bottom->y() + bottom->height() + 8);
    const int last = showCancel ? CmdCancelPay->y() + CmdCancelPay->height() : bottom->y() + bottom->height();
    PicTip->resize(PicTip->width(), last + px(200));
    PicTip->move((width() - PicTip->width()) / 2, (height() - PicTip->height()) / 2);
    // False does not stop a timer that is already running; that is left to HidePayTip().
    if (startPolling) TimerQuery->start();
    PicMain->setEnabled(false);
    PicTip->show();
    PicTip->raise();
}

// Must come before CloseWindow() when the panel is up, since closeEvent() ignores a close while it
// shows. The QR picture stays in its label.
void frmMobilePay::HidePayTip()
{
    PicMain->setEnabled(true);
    PicTip->hide();
    TimerQuery->stop();
}

void frmMobilePay::Message(const QString& text, bool critical)
{
    box::MsgBox(text, critical ? box::vbCritical : box::vbInformation, MobilePayCaption);
}

// Returns false and leaves the former picture in place when the bytes are no readable image. It
// only fills the label; ShowPayTip() decides whether the label is seen.
bool frmMobilePay::ShowQRPicture(const QByteArray& picture)
{
    QImage image;
    if (!image.loadFromData(picture)) return false;
    // Drawn stretched 5 pixels inside the box; kept while the panel hides.
    QPixmap canvas(PicQRCode->size());
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.drawImage(QRect(5, 5, canvas.width() - 10, canvas.height() - 10), image);
    p.end();
    PicQRCode->setPixmap(canvas);
    return true;
}

void frmMobilePay::ShowList(int index)
{
    CmdQuery_Click(index);
}

void frmMobilePay::FocusPayCode()
{
    // On a QR tab the field is hidden and the focus stays where it is. Otherwise the old code is
    // selected, so that the next scan overwrites it.
    if (!TxtReadCode->isVisible()) return;
    TxtReadCode->setFocus();
    TxtReadCode->selectAll();
}

// ---- closing -----------------------------------------------------------------

void frmMobilePay::CloseWindow()
{
    close();
}

// QDialog calls this for Esc and would end the dialog without running closeEvent(). Going through
// close() keeps the hold of the waiting panel and the clean-up of the mini-app's requests.
void frmMobilePay::reject()
{
    close();
}

// The base class's closeEvent() is not called, because it would call reject(), which leads back to
// close().
void frmMobilePay::closeEvent(QCloseEvent* e)
{
    if (PicTip->isVisible()) {
        e->ignore();
        return;
    }
    // The error box below runs an event loop of its own, so the flag and the stopped timer keep
    // the mini-app's answers out while the window goes.
    closing_ = true;
    TimerWxAPP->stop();
    try {
        // Clears by station name, not by appRequestId_. A failure is reported, and the window
        // closes all the same.
        cards::ClearAppRequests(db::AdoConn(), PCName);
    } catch (const db::DbError& err) {
        box::MsgBox(box::withReason(QStringLiteral("删除小程序支付请求时出错"), CashierReason(err)), box::vbCritical,
                    MobilePayCaption);
    }
    e->accept();
    // Ends exec(). The result is Accepted however the window was closed, so it does not tell
    // whether anything was paid; MobilePays and MobilePaidFlag do.
    QDialog::done(QDialog::Accepted);
}

namespace {

// Takes copies, so sorting leaves the callers' lists alone. Order does not matter but repeats do:
// {3, 1} equals {1, 3}, while {1, 1, 3} does not.
bool sameLines(QList<qint64> a, QList<qint64> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// The checkout still open on the order's bill takes it: through its mobile
// window when that is open (the window closes and the checkout reads what
// it took, as after a paid answer), else straight into its payments.
void takeFoundInOrder(db::Database& db, const KeptCommit& kept)
{
    // Goes on only for a checkout that is visible, not yet paid and open on exactly the lines the
    // slip names; otherwise nothing is changed.
    const QList<qint64> bill = MobilePaySlipBill(kept.slip);
    frmPay* checkout = frmPay::current();
    if (bill.isEmpty() || !checkout || !checkout->isVisible() || checkout->BillPaid
        || !sameLines(checkout->orderIds(), bill))
        return;
    // The subject carries the order's ID as text; one that is no number gives 0. The order is then
    // read from the database, since it may have changed after the commit was kept.
    const qint64 id = kept.particulars.subject.toLongLong();
    const std::optional<MobilePayItem> item = PaidUnusedOrder(db, id);
    if (!item) return; // not paid after all, or used: it is listed where it is
    if (frmMobilePay* mobile = frmMobilePay::current()) {
        mobile->takeFoundIn(id);
        return;
    }
    // An order already in MobilePays is not added a second time, so it cannot count twice on the
    // bill.
    for (const MobilePayItem& m : std::as_const(MobilePays))
        if (m.ID == item->ID) return;
    // A zero total is read as nothing taken yet, so the list, which may hold just the empty item,
    // is replaced; otherwise the order joins those already there.
    if (checkout::GetMobilePayMoney().isZero())
        MobilePays = {*item};
    else
        MobilePays << *item;
    // The total is asked for again because the one tested above belongs to the list before the
    // change.
    checkout->TxtMobilePayMoney->setText(checkout::GetMobilePayMoney().toString());
    checkout->Get_NowMoney(true);
}

} // namespace

void RegisterMobilePayWindow()
{
    // The dialog lives on the stack: exec() returns when it closes, and its destruction then
    // clears openWindow. Each opening therefore builds a new window with a new mini-app request.
    mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), [] {
        frmMobilePay w;
        w.exec();
    });
    // Registers takeFoundInOrder() for kept commits of the mobile-pay kind, which is how an order
    // found paid later reaches an open checkout.
    KeptCommits::handle(MobilePayKind, {takeFoundInOrder, {}});
}

} // namespace mobilepay
