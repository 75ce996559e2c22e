/*
 * Runs the checkout window for booked groups: a booking list, a tag entry fed by keyboard or card
 * reader, a toolbar of commands and the bill chosen so far. The window draws and forwards; the
 * checkout object ctl_ holds the bill, its total and the bookings, and showBill copies its state
 * back to the screen after a command. In the other direction ctl_ calls the window through four
 * callbacks, set before its first Load, to pause the reader, show progress and redraw. Each way of
 * closing first asks ctl_ for permission.
 */
#include "groups/windows/frmPaySelect_Group.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace groups {

namespace {

// Marks the heading line of the tree. Booking keys are wrapped in quotes, so no booking number can
// equal it.
const QString RootKey = QStringLiteral("root");

struct Key {
    const char* key;
    const char* caption;
};
// The key serves twice: as the action's object name, by which setKeyEnabled finds "GroupPay", and
// as the word Toolbar1_ButtonClick branches on. Renaming one means changing those places too.
const Key kKeys[] = {{"Pay", "已选单结帐     "},
                     {"GroupPay", "领队结帐       "},
                     {"Query_BookingInfo", "  团体预约明细   "},
                     {"Query_OrderList", "  团体开单明细   "},
                     {"Query_PayList", "  团体结帐明细   "}};

} // namespace

frmPaySelect_Group::frmPaySelect_Group(QWidget* parent)
    : QDialog(parent), ctl_(db::AdoConn()), sort_(std::make_unique<grid::HeaderSort>())
{
    setObjectName(QStringLiteral("frmPaySelect_Group"));
    setWindowTitle(GroupCheckout::Caption);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { treeClicked(item); });

    auto* find = new QGroupBox(QStringLiteral("团体客人结帐查找"), this);
    auto* kind = new QRadioButton(QStringLiteral("手牌号"), find);
    kind->setChecked(true);
    Text1 = new QLineEdit(find);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAlignment(Qt::AlignCenter);
    Text1->setMaxLength(20);
    QFont big = Text1->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 6);
    Text1->setFont(big);
    // Lets eventFilter see when the field gains focus.
    Text1->installEventFilter(this);
    Command1 = new QPushButton(QStringLiteral("查    询"), find);
    // Enter in Text1 already queries through returnPressed; as an auto-default button this one
    // would be clicked by the same key press and the query would run twice.
    Command1->setAutoDefault(false);
    PressOnEnter(this, {Command1});
    connect(Command1, &QPushButton::clicked, this, &frmPaySelect_Group::Command1_Click);
    connect(Text1, &QLineEdit::returnPressed, this, &frmPaySelect_Group::Command1_Click);
    auto* findLayout = new QVBoxLayout(find);
    findLayout->addWidget(kind);
    findLayout->addWidget(Text1);
    findLayout->addWidget(Command1);

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setOrientation(Qt::Vertical);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const Key& k : kKeys) {
        QAction* a = Toolbar1->addAction(QString::fromUtf8(k.caption));
        a->setObjectName(QString::fromLatin1(k.key));
        // Captured by value, because the handler runs long after the loop variable is gone.
        const QString key = QString::fromLatin1(k.key);
        connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
    }

    TDBOrders = new grid::DataGrid(this);
    TDBOrders->setObjectName(QStringLiteral("TDBOrders"));
    TDBOrders->setCaption(QStringLiteral("已选结帐单"));
    TDBOrders->setColumns({
        grid::gridColumn("取消选择", ""),
        grid::gridColumn("金额", "RecvMoney", QStringLiteral("0.00")),
        grid::gridColumn("手牌号", "HandCode"),
        grid::gridColumn("房间号", "HouseCode"),
        grid::gridColumn("技师号", "EmpCode"),
        grid::gridColumn("服务项目", "PriceID"),
        grid::gridColumn("数量", "ItemNum", QStringLiteral("0.##")),
        grid::gridColumn("开始时间", "WorkStartTime", QStringLiteral("MM-dd HH:mm")),
        grid::gridColumn("结束时间", "WorkEndTime", QStringLiteral("MM-dd HH:mm")),
        grid::gridColumn("上钟类别", "WorkSele"),
        grid::gridColumn("开单序号", "BG"),
        grid::gridColumn("Status", "Status"),
        grid::gridColumn("OrderId", "OrderId"),
        grid::gridColumn("SourceID", "SourceID"),
        grid::gridColumn("Other_OrdersID", "Other_OrdersID"),
    });
    // Hidden, not left out: the cancel handler below reads the line's OrderId from the grid.
    for (const char* hidden : {"Status", "OrderId", "SourceID", "Other_OrdersID"})
        TDBOrders->setColumnVisible(QString::fromLatin1(hidden), false);
    TDBOrders->setButtonColumn(0, QStringLiteral("取消选择"));
    TDBOrders->setFooter(QStringLiteral("取消选择"), QStringLiteral("合计："));
    connect(TDBOrders, &grid::DataGrid::buttonClicked, this, [this](int, int) {
        // The row and column of the signal are not used; the line to cancel is identified by its
        // hidden OrderId.
        const qint64 orderId = TDBOrders->cellValue(QStringLiteral("OrderId")).toLongLong();
        ctl_.CancelLine(orderId);
        showBill();
    });
    connect(TDBOrders, &grid::DataGrid::headerClicked, this, [this](int column) {
        const QString order = sort_->click(TDBOrders->column(column).dataField);
        if (!order.isEmpty()) TDBOrders->sort(order); // a refused sort changes nothing
    });

    auto* lineFrame = new QFrame(this);
    lineFrame->setFrameShape(QFrame::StyledPanel);
    Label1 = new QLabel(lineFrame);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFrameShape(QFrame::Box);
    Label1->setStyleSheet(QStringLiteral("QLabel { color: rgb(128, 0, 0); }"));
    (new QHBoxLayout(lineFrame))->addWidget(Label1);

    // Belongs to no layout, so it floats over the other widgets; showProgress centres and raises
    // it.
    progressPanel = new QFrame(this);
    progressPanel->setObjectName(QStringLiteral("progressPanel"));
    progressPanel->setStyleSheet(QStringLiteral("QFrame#progressPanel { background: rgb(0, 0, 128); }"));
    auto* wait = new QLabel(QStringLiteral("正在处理，请等待。。。。"), progressPanel);
    wait->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; }"));
    ProgressBar1 = new QProgressBar(progressPanel);
    auto* panelLayout = new QVBoxLayout(progressPanel);
    panelLayout->addWidget(wait);
    panelLayout->addWidget(ProgressBar1);
    progressPanel->hide();

    auto* left = new QVBoxLayout;
    left->addWidget(TreeView1, 1);
    left->addWidget(find);
    left->addWidget(Toolbar1);
    auto* right = new QVBoxLayout;
    right->addWidget(TDBOrders, 1);
    right->addWidget(lineFrame);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left);
    all->addLayout(right, 1);
    // The booking lines ("TD0001 -> 阳光旅行团(王导) 人数:6") stay readable
    // beside a bill wide enough for its columns.
    TreeView1->setMinimumWidth(260);
    resize(1180, 620);
    setWindowState(windowState() | Qt::WindowMaximized);

    connect(&reader, &CardReadRequest::CardRead, this, &frmPaySelect_Group::CardRead);
    // The reader is given up before ctl_ opens a modal window and taken again afterwards, so that
    // a card read there does not land in this window's tag field.
    ctl_.beforeModal = [this] { reader.StopReadCard(); };
    ctl_.afterModal = [this] { StartReadHandCard(); };
    ctl_.progress = [this](int done, int total) { showProgress(done, total); };
    ctl_.billChanged = [this] { showBill(); };

    // A failed load is reported and the window still opens, showing whatever ctl_ holds at that
    // point.
    try {
        ctl_.Load();
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取已选结帐单时出错，"), CashierReason(e)),
                    box::vbCritical, GroupCheckout::Caption);
    }
    SetTreeView();
    showBill();
    // Comes last, so that tree and bill are filled before the first card can start a query.
    StartReadHandCard();
}

frmPaySelect_Group::~frmPaySelect_Group() = default;

void frmPaySelect_Group::LoadOrderTemp()
{
    ctl_.LoadOrderTemp();
    showBill();
}

// Brings grid, total, booking line and toolbar in step with ctl_. It is also the billChanged
// callback, so changing the bill from in here could call it again from within itself.
void frmPaySelect_Group::showBill()
{
    // Item and clock-kind names for the grid.
    try {
        QVector<QPair<QString, QString>> items, kinds;
        for (const db::Row& r : db::AdoConn().query(QStringLiteral("SELECT PriceId, PriceName FROM Prices ORDER BY PriceId")))
            items.append({r.text(QStringLiteral("PriceId")), r.text(QStringLiteral("PriceName"))});
        for (const db::Row& r :
             db::AdoConn().query(QStringLiteral("SELECT TimeType, TimeName FROM TimeKind ORDER BY TimeType")))
            kinds.append({r.text(QStringLiteral("TimeType")), r.text(QStringLiteral("TimeName"))});
        // Reached only when both queries have succeeded; a failure in either leaves both name
        // lists of the grid as they were.
        TDBOrders->setValueList(QStringLiteral("服务项目"), items);
        TDBOrders->setValueList(QStringLiteral("上钟类别"), kinds);
    } catch (const std::exception&) {
        // Without names the grid shows the codes.
    }
    TDBOrders->setRows(ctl_.workingBill());
    TDBOrders->setFooter(QStringLiteral("金额"), ctl_.total().toFixed(2));
    Label1->setText(ctl_.bookingLine);
    setKeyEnabled();
}

void frmPaySelect_Group::setKeyEnabled()
{
    // Works because QToolBar::addAction makes the toolbar the parent of the action, whose object
    // name is its key.
    if (QAction* a = Toolbar1->findChild<QAction*>(QStringLiteral("GroupPay"))) a->setEnabled(ctl_.groupPayEnabled);
}

void frmPaySelect_Group::SetTreeView()
{
    TreeView1->clear();
    auto* header = new QTreeWidgetItem(TreeView1, {QStringLiteral("   ---------预约团体列表---------")});
    header->setData(0, Qt::UserRole, RootKey);
    // Starts at the heading so that scrollToItem has a valid item even when there are no bookings;
    // otherwise the list ends up scrolled to its last booking.
    QTreeWidgetItem* last = header;
    ctl_.SetTreeView();
    for (const GroupCheckout::Booking& b : ctl_.bookings()) {
        last = new QTreeWidgetItem(TreeView1, {b.text});
        // Booking TD0001 gets the key 'TD0001' with its quotes; treeClicked takes them off again.
        last->setData(0, Qt::UserRole, QStringLiteral("'") + b.bookingNo + QStringLiteral("'"));
        last->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    }
    TreeView1->scrollToItem(last);
}

void frmPaySelect_Group::treeClicked(QTreeWidgetItem* item)
{
    // For a booking the first and last characters are cut: 'TD0001' has 8 characters, and mid(1,
    // 6) gives TD0001. A key stored without quotes would lose part of its number here.
    const QString key = item->data(0, Qt::UserRole).toString();
    if (key == RootKey)
        ctl_.ClickHeader();
    else
        ctl_.ClickBooking(key.mid(1, key.size() - 2));
    // The click may alter groupPayEnabled, so the toolbar follows at once; the grid is not redrawn
    // from here.
    setKeyEnabled();
}

void frmPaySelect_Group::StartReadHandCard()
{
    // Also after every window that took the reader: a failure here must not
    // end the command that opened that window (the guide's tags chosen are
    // still taken); the tags can be typed meanwhile.
    try {
        reader.StartReadCard(QStringLiteral("结帐读手牌"));
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("启动读手牌时出错，"), CashierReason(e)),
                    box::vbCritical, GroupCheckout::Caption);
    }
}

void frmPaySelect_Group::Command1_Click()
{
    const QString typed = Text1->text();
    const GroupCheckout::Entry e = ctl_.Query(typed);
    // The field is emptied for the next tag, except when the query reports Nothing; then the typed
    // text stays.
    if (e != GroupCheckout::Entry::Nothing) Text1->clear();
    showBill();
    // Done last, after the redraw. close() goes through closeEvent, so CanClose is still asked and
    // can keep the window open.
    if (e == GroupCheckout::Entry::Close) close();
}

void frmPaySelect_Group::Toolbar1_ButtonClick(const QString& key)
{
    if (key == QLatin1String("Pay")) {
        ctl_.Pay();
    } else if (key == QLatin1String("GroupPay")) {
        ctl_.GroupPay();
        // The cashier can go on typing or reading tags without clicking into the field first.
        Text1->setFocus();
    } else if (key == QLatin1String("Query_BookingInfo")) {
        mainwin::OpenTaskWindow(QStringLiteral("frmGroup_QueryInfo"), GroupCheckout::Caption);
    } else if (key == QLatin1String("Query_OrderList")) {
        mainwin::OpenTaskWindow(QStringLiteral("frmGroup_QueryOrders"), GroupCheckout::Caption);
    } else if (key == QLatin1String("Query_PayList")) {
        mainwin::OpenTaskWindow(QStringLiteral("frmGroup_QueryPay"), GroupCheckout::Caption);
    }
    // Runs after every command, the query windows included, so the screen shows the current state
    // of ctl_ whichever branch was taken.
    showBill();
}

void frmPaySelect_Group::CardRead(const QString& identifier)
{
    // The card's messages are answered before the next card is taken.
    const auto pause = reader.pausePolling();
    QString tag;
    try {
        tag = HandCodeOfCard(identifier);
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("读手牌时出错，"), CashierReason(e)), box::vbCritical,
                    GroupCheckout::Caption);
        return;
    }
    // A card that yields no tag number stops here, before the entry field is touched.
    if (tag.isEmpty()) {
        box::MsgBox(QStringLiteral("非法手牌号！"), box::vbCritical, GroupCheckout::Caption);
        return;
    }
    // Command1_Click takes its input from Text1, so a card follows the same path as a typed tag.
    Text1->setText(tag);
    Command1_Click();
    // The query may have cleared the field; the tag is put back so the cashier sees which card was
    // read, and selected so that the next typing replaces it.
    Text1->setText(tag);
    Text1->selectAll();
}

// One callback covers the whole run: (0, 5) opens the panel with range 0 to 5, (3, 5) moves the
// bar to 3, and a total of 0 or less hides the panel. The total is tested first, so (0, 0) hides
// rather than opens.
void frmPaySelect_Group::showProgress(int done, int total)
{
    if (total <= 0) {
        progressPanel->hide();
        return;
    }
    if (done == 0) {
        // The size must be settled before the move, which centres by it: a panel 200 wide in a
        // window 1180 wide goes to x = 490.
        progressPanel->adjustSize();
        progressPanel->move((width() - progressPanel->width()) / 2, (height() - progressPanel->height()) / 2);
        progressPanel->raise();
        progressPanel->show();
        ProgressBar1->setRange(0, total);
        // Lets the panel be painted before the work goes on in this same thread. User input is
        // held back, so no click or key can start a second command in the middle of the first.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ProgressBar1->setValue(done);
}

void frmPaySelect_Group::reject()
{
    // Esc in a dialog arrives here and not in closeEvent, so the permission has to be asked here
    // as well.
    if (ctl_.CanClose()) QDialog::reject();
}

void frmPaySelect_Group::closeEvent(QCloseEvent* event)
{
    if (ctl_.CanClose()) {
        reader.StopReadCard();
        // Accepted directly instead of through QDialog::closeEvent, which would call reject and so
        // ask CanClose a second time.
        event->accept();
    } else {
        // The window stays open and the reader keeps running, since it is stopped only in the
        // branch above.
        event->ignore();
    }
}

void frmPaySelect_Group::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Puts the cursor in the tag field at each showing, ready for typing.
    Text1->setFocus();
}

bool frmPaySelect_Group::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed, then passed to the base class, so Text1 still handles its own
    // focus change.
    if (watched == Text1 && event->type() == QEvent::FocusIn)
        SelectAllOnceFocused(Text1);
    return QDialog::eventFilter(watched, event);
}

} // namespace groups
