/*
 * Builds the cashier's main window and connects its controls to the objects that do the work.
 * create() constructs the window and then runs Form_Load, which releases held lines, fills the
 * grids and the tree, applies settings and starts the timers. Tree clicks choose the filter of the
 * upper grid of pending lines. Its buttons move lines into the working bill in the lower grid,
 * whose buttons put them back, and both are read again from the database after such a change.
 * pendingFilter_ remembers the last filter, and selectionsCut_ the tags whose state is uncertain
 * until the working bill is next read.
 */
#include "mainwin/windows/frmPaySelect.h"

#include "app/AppIdentity.h"
#include "app/Login.h"
#include "app/windows/TreeViews.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/GridCommands.h"
#include "mainwin/KeyEntry.h"
#include "mainwin/MainMenus.h"
#include "mainwin/MainTimers.h"
#include "mainwin/Toolbar.h"
#include "mainwin/MainLoad.h"
#include "mainwin/MainState.h"
#include "mainwin/OrderTree.h"
#include "mainwin/PendingLines.h"
#include "mainwin/SelectOrders.h"
#include "mainwin/windows/KeyTracker.h"
#include "mainwin/windows/OrderGrids.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/settings/IniFile.h"
#include "ui/windows/OwnerButton.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>

namespace {

// Positions are kept in twips as the layout rules give them: 15 to a pixel.
int px(int twips)
{
    // Integer division drops the remainder: 20 twips give 1 pixel and 50 give 3. A position taken
    // through px() and back through twips() can therefore come out smaller, as 20 does when it
    // returns as 15.
    return twips / 15;
}
int twips(int pixels)
{
    return pixels * 15;
}

QFont cjkFont(int pointSize = 10, bool bold = false)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

// A grid's command column: each cell drawn as a button with the column's caption.
class ButtonColumn : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws straight through the application style and does not call the base paint, so the view's
    // selection colours do not appear in this column. It is a picture of a button: the clicks are
    // taken from the view's clicked signal.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionButton button;
        button.rect = option.rect.adjusted(1, 1, -1, -1);
        button.text = index.data().toString();
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        button.fontMetrics = option.fontMetrics;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    }
};

} // namespace

// The order matters: bindCommands connects the widgets and actions that buildControls and
// buildMenus create. The data is loaded later by Form_Load, which create() calls, so a window
// built with the constructor alone is not ready for use.
frmPaySelect::frmPaySelect(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmPaySelect"));
    setFont(cjkFont());
    setWindowTitle(QStringLiteral("沐澜---收银系统"));
    messageColor_ = mainwin::MainTimers::MessageButtonColor;
    buildControls();
    buildMenus();
    bindCommands();
    resize(1024, 740);
}

// Defined here, where the helper classes' headers are included, because destroying the unique_ptr
// members needs the complete types.
frmPaySelect::~frmPaySelect() = default;

void frmPaySelect::buildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);

    const QStringList treeCaptions{QStringLiteral("房间/技师"), QStringLiteral("手牌")};
    // A group of their own: left to their parent, the two would count the key
    // kinds' buttons below as theirs, and a click on the chosen view would
    // clear it and show the hand tags.
    auto* treeViews = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        OptTree[i] = new QRadioButton(treeCaptions[i], central);
        treeViews->addButton(OptTree[i], i);
        OptTree[i]->setObjectName(QStringLiteral("OptTree_%1").arg(i));
        OptTree[i]->setGeometry(px(60 + 1300 * i), px(90), px(1250), px(255));
        // clicked comes from the user's click and not from setChecked, so checking the first view
        // below does not yet query the database; Form_Load makes the first call.
        connect(OptTree[i], &QRadioButton::clicked, this, &frmPaySelect::SetTreeView);
    }
    OptTree[0]->setChecked(true);

    TreeView1 = new QTreeWidget(central);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    // The width, 2700 twips or 180 pixels, is what Form_Resize reads back to place everything to
    // the right of the tree. The height here is replaced by the first layout.
    TreeView1->resize(px(2700), px(6000));
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) { TreeView1_NodeClick(n); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView1_DblClick(); });

    Frame1 = new QFrame(central);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    Frame1->resize(px(3075), px(4995));

    Frame2 = new QGroupBox(Frame1);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(px(60), px(60), px(2955), px(2040));
    const QStringList kinds{QStringLiteral("房间号"), QStringLiteral("技师号"), QStringLiteral("手牌号")};
    // Shown left to right as 手牌号, 技师号, 房间号.
    for (int i = 0; i < 3; ++i) {
        Option1[i] = new QRadioButton(kinds[i], Frame2);
        Option1[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
        // The index runs from right to left: i = 2 starts at 90 twips, i = 1 at 1050 and i = 0 at
        // 2010. The index itself is what keyKind() returns, so reordering the captions changes the
        // meaning of the kind.
        Option1[i]->setGeometry(px(90 + 960 * (2 - i)), px(240), px(950), px(300));
        connect(Option1[i], &QRadioButton::clicked, this, [this] { Text1->setFocus(); });
    }
    Option1[2]->setChecked(true);
    Text1 = new QLineEdit(Frame2);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAlignment(Qt::AlignCenter);
    Text1->setFont(cjkFont(16, true));
    Text1->setGeometry(px(90), px(660), px(2775), px(600));
    Command1 = new QPushButton(QStringLiteral("查    询"), Frame2);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(px(90), px(1380), px(2775), px(540));

    Toolbar1 = new QToolBar(Frame1);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setOrientation(Qt::Vertical);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Toolbar1->setGeometry(px(60), px(2160), px(2955), px(2775));
    // The key links an action to its command: bindCommands passes the same string to
    // Toolbar1_ButtonClick, and toolbarButton() looks it up. Keys must be distinct, since a second
    // insert under the same key replaces the first action in toolbar_ and leaves that one
    // unconnected.
    for (const mainwin::Toolbar::Button& b : mainwin::Toolbar::buttons()) {
        QAction* a = Toolbar1->addAction(b.caption);
        a->setObjectName(b.key);
        toolbar_.insert(b.key, a);
    }

    pendingModel_ = new mainwin::PendingLinesModel(this);
    TDBCenter_Orders = new QTableView(central);
    TDBCenter_Orders->setObjectName(QStringLiteral("TDBCenter_Orders"));
    TDBCenter_Orders->setModel(pendingModel_);
    // The view does not take ownership of a column delegate, so the delegate gets the view as its
    // parent and is deleted with it.
    TDBCenter_Orders->setItemDelegateForColumn(0, new ButtonColumn(TDBCenter_Orders));
    TDBCenter_Orders->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBCenter_Orders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBCenter_Orders->verticalHeader()->setDefaultSectionSize(22);
    // The handler takes its row from currentIndex(), which the mouse press has set by the time
    // clicked arrives. Clicks in the other columns just select the row.
    connect(TDBCenter_Orders, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == 0) TDBCenter_Orders_ButtonClick();
    });

    workingModel_ = new mainwin::WorkingBillModel(this);
    TDBOrders = new QTableView(central);
    TDBOrders->setObjectName(QStringLiteral("TDBOrders"));
    TDBOrders->setModel(workingModel_);
    TDBOrders->setItemDelegateForColumn(0, new ButtonColumn(TDBOrders));
    TDBOrders->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBOrders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBOrders->verticalHeader()->setDefaultSectionSize(22);
    connect(TDBOrders, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == 0) TDBOrders_ButtonClick();
    });
    // The total stands in a label below the grid instead of in a model row, so a row number in
    // TDBOrders is also an index into workingBill().
    TDBOrdersFooter = new QLabel(central);
    TDBOrdersFooter->setFrameShape(QFrame::StyledPanel);
    TDBOrdersFooter->setStyleSheet(QStringLiteral("font-weight: bold;"));
    TDBOrdersFooter->setObjectName(QStringLiteral("TDBOrdersFooter"));

    Frame3 = new QFrame(central);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setFrameShape(QFrame::StyledPanel);
    Frame3->resize(px(9000), px(825));
    Label1 = new QLabel(Frame3);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFrameShape(QFrame::Box);
    Label1->setStyleSheet(QStringLiteral("color: #800000;"));
    Label1->setWordWrap(true);
    Label1->resize(px(6000), px(555));
    // The message button blinks between its two colours while messages wait
    // (MainTimers sets its BackColor); its look is the glass style.
    CmdShowMessage = new ui::OwnerButton(Frame3);
    CmdShowMessage->setObjectName(QStringLiteral("CmdShowMessage"));
    CmdShowMessage->setButtonStyle(10);
    CmdShowMessage->setBackColor(ui::StoredRgb(173, 209, 255));
    CmdShowMessage->setMousePointer(99);
    CmdShowMessage->setPictureEffectOnOver(0);
    CmdShowMessage->setPictureEffectOnDown(0);
    CmdShowMessage->setPicturePushOnHover(true);
    CmdShowMessage->setTooltipBackColor(0);
    CmdShowMessage->setCaption(QStringLiteral("提示信息"));
    CmdShowMessage->resize(px(1185), px(555));

    Picture1 = new QFrame(central);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::StyledPanel);
    Picture1->resize(px(1665), px(4200));
    Picture1->setAutoFillBackground(true);
    TreeView2 = new QTreeWidget(Picture1);
    TreeView2->setObjectName(QStringLiteral("TreeView2"));
    TreeView2->setHeaderHidden(true);
    TreeView2->setGeometry(px(30), px(30), px(1605), px(3600));
    Command2 = new QPushButton(QStringLiteral("全 选"), Picture1);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(px(30), px(3660), px(1605), px(480));
    // The batch panel starts hidden and is shown through setBatchPanelVisible. It and Command4 lie
    // over the top right corner of the pending grid, so both must stay above that grid in the
    // stacking order.
    Picture1->hide();
    Command4 = new QPushButton(QStringLiteral("显示同批客人列表"), central);
    Command4->setObjectName(QStringLiteral("Command4"));
    Command4->resize(px(1815), px(300));
    Command4->raise();
    Picture1->raise();
}

void frmPaySelect::buildMenus()
{
    for (const mainwin::MainMenus::Entry& e : mainwin::MainMenus::entries()) {
        QAction* a = menuBar()->addAction(e.caption);
        a->setObjectName(e.name);
        menus_.insert(e.name, a);
    }
    // Names looked up here and in Form_Load must be among the entries: value() returns a null
    // pointer for an unknown name, and the result is used at once.
    menus_.value(QStringLiteral("mnuCoupon"))->setVisible(false);
}

// Returns null for a key that has no button.
QAction* frmPaySelect::toolbarButton(const QString& key) const
{
    return toolbar_.value(key);
}

QAction* frmPaySelect::menuEntry(const QString& name) const
{
    return menus_.value(name);
}

void frmPaySelect::bindCommands()
{
    // toolbarCommands_ does not exist yet at this point. The lambda captures the window and looks
    // the member up when it is called, which breaks the circle: the toolbar needs the key entry,
    // and the key entry calls the toolbar.
    keys_ = std::make_unique<mainwin::KeyEntry>(*this, [this](const QString& key) {
        toolbarCommands_->Toolbar1_ButtonClick(key);
    });
    timers_ = std::make_unique<mainwin::MainTimers>(*this, [this] { keys_->Command1_Click(); });
    // Takes references to the timers and the key entry, and the menus below take the timers and
    // the toolbar, so these four must be created in this order.
    toolbarCommands_ = std::make_unique<mainwin::Toolbar>(*this, *timers_, *keys_);
    menuCommands_ = std::make_unique<mainwin::MainMenus>(*this, *timers_, *toolbarCommands_);

    connect(Command1, &QPushButton::clicked, this, [this] { keys_->Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { keys_->Command2_Click(); });
    // Command4_Click returns the caption the button is to show after the click.
    connect(Command4, &QPushButton::clicked, this, [this] { Command4->setText(keys_->Command4_Click()); });
    connect(TreeView2, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) {
        if (n) keys_->TreeView2_NodeClick(n->text(0));
    });
    connect(CmdShowMessage, &ui::OwnerButton::Click, this, [this] { timers_->CmdShowMessage_Click(); });
    for (auto it = toolbar_.cbegin(); it != toolbar_.cend(); ++it) {
        // Each lambda keeps its own copy of the key, because the iterator is gone when the action
        // is triggered.
        const QString key = it.key();
        connect(it.value(), &QAction::triggered, this, [this, key] { toolbarCommands_->Toolbar1_ButtonClick(key); });
    }
    for (auto it = menus_.cbegin(); it != menus_.cend(); ++it) {
        const QString name = it.key();
        connect(it.value(), &QAction::triggered, this, [this, name] { menuCommands_->click(name); });
    }
    // Sends Text1's events through eventFilter before the line edit handles them.
    Text1->installEventFilter(this);
    // GetPressKey's key state, from the program's own key events.
    new mainwin::KeyTracker(this);
}

// A key press that Text1_KeyDown reports as handled stops here, so the line edit never gets it and
// the text does not change. Releases are reported to the timers but still passed on, as is every
// other event.
bool frmPaySelect::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        if (timers_->Text1_KeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
    } else if (watched == Text1 && event->type() == QEvent::KeyRelease) {
        timers_->Text1_KeyUp(static_cast<QKeyEvent*>(event)->key());
    } else if (watched == Text1 && event->type() == QEvent::FocusIn) {
        // A new key overwrites the last one.
        SelectAllOnceFocused(Text1);
    }
    return QMainWindow::eventFilter(watched, event);
}

QString frmPaySelect::keyText() const
{
    return Text1->text();
}

void frmPaySelect::setKeyText(const QString& text)
{
    Text1->setText(text);
}

void frmPaySelect::selectAllKeyText()
{
    Text1->selectAll();
}

// Returns the index of the checked button: 0 for a room, 1 for a technician, 2 for a hand tag. If
// none is checked, the kind is the hand tag.
int frmPaySelect::keyKind() const
{
    for (int i = 0; i < 3; ++i)
        if (Option1[i]->isChecked()) return i;
    return mainwin::HandTagKey;
}

// A kind outside 0 to 2 leaves the choice as it is. setChecked does not emit clicked, so unlike a
// click by the cashier this does not move the focus to Text1.
void frmPaySelect::setKeyKind(int kind)
{
    if (kind >= 0 && kind < 3) Option1[kind]->setChecked(true);
}

// Empties the grid but leaves pendingFilter_ alone, so the next LoadCenterOrders({}) brings back
// the rows of the last filter.
void frmPaySelect::clearCenterOrders()
{
    pendingModel_->setRows({});
}

void frmPaySelect::showBatchList(const QStringList& tags)
{
    TreeView2->clear();
    for (const QString& tag : tags) {
        auto* n = new QTreeWidgetItem(TreeView2, {tag});
        // Tag 168 gets the key "H-168" as its data. The click handler of this list passes on the
        // plain text, not the key.
        n->setData(0, Qt::UserRole, QStringLiteral("H-") + tag);
    }
}

// isVisible() also depends on the window: while the window itself is not shown this is false, even
// after setBatchPanelVisible(true).
bool frmPaySelect::batchPanelVisible() const
{
    return Picture1->isVisible();
}

void frmPaySelect::setBatchPanelVisible(bool visible)
{
    Picture1->setVisible(visible);
}

void frmPaySelect::setLabel1(const QString& text)
{
    Label1->setText(text);
}

std::optional<bool> frmPaySelect::CheckNewMessage(bool forced)
{
    return mainwin::runMessageCheck(forced);
}

void frmPaySelect::setMessageButtonColor(int color)
{
    // Kept as well as applied, because Form_Load sets the button from messageColor_ at its end and
    // so replaces the colour given in buildControls.
    messageColor_ = color;
    CmdShowMessage->setBackColor(quint32(color)); // 0xBBGGRR, as the colour is stored
}

bool frmPaySelect::HMSExists() const
{
    return mainwin::HotelSystemPresent();
}

// The empty filter repeats the last query. LoadCenterOrders reports its own database errors, but
// one from LoadOrderTemp reaches the caller; the caption already names the new cashier by then.
void frmPaySelect::refreshForNewCashier()
{
    LoadCenterOrders({});
    RefreshCaption();
    LoadOrderTemp();
}

bool frmPaySelect::workingBillPriced() const
{
    return mainwin::WorkingBillPriced();
}

// Refers to the rows inside the model, so the content changes with the next load. Do not keep a
// reference to a row across LoadCenterOrders.
const db::RecordSet& frmPaySelect::pendingLines() const
{
    return pendingModel_->rows();
}

const db::RecordSet& frmPaySelect::workingBill() const
{
    return workingModel_->rows();
}

bool frmPaySelect::hasWorkingLines() const
{
    return !workingBill().isEmpty();
}

// Looks in the rows last loaded into the grid, not in the database, and ignores case: "a12" finds
// a line of tag "A12".
bool frmPaySelect::tagInWorkingBill(const QString& handCode) const
{
    for (const db::Row& r : workingBill())
        if (r.text(QStringLiteral("HandCode")).compare(handCode, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The department part is left out while AcDepart is empty, so Form_Load refreshes the caption
// after SettleAcDepart has run.
QString frmPaySelect::MainCaption()
{
    QString c = QStringLiteral("沐澜---收银系统           操作员：") + CurUserCode;
    if (!AcDepart.isEmpty()) c += QStringLiteral("   入帐部门：") + AcDepart;
    return c;
}

void frmPaySelect::RefreshCaption()
{
    setWindowTitle(MainCaption());
}

// ---- load and close --------------------------------------------------------

frmPaySelect* frmPaySelect::create(QWidget* parent)
{
    // Returns null when the load throws a DbError or when Form_Load returns false. The half loaded
    // window is deleted in both cases, so the caller must test the result before using it.
    auto* w = new frmPaySelect(parent);
    bool loaded = false;
    try {
        loaded = w->Form_Load();
    } catch (const db::DbError& e) {
        // Without its working bill released and its grids loaded the window
        // cannot serve: the cashier is told why and the program ends.
        box::MsgBox(box::withReason(QStringLiteral("加载收银主窗口时出错，"), CashierReason(e)), box::vbCritical,
                    QStringLiteral("沐澜---收银系统"));
    }
    if (!loaded) {
        delete w;
        return nullptr;
    }
    return w;
}

bool frmPaySelect::Form_Load()
{
    Computer_Name = ReadComputerName();
    // Comes before the grids are loaded, so that lines this cashier still held from an earlier run
    // are back among the pending ones. A DbError here leaves Form_Load and ends the load.
    mainwin::ReleaseOrderTemp(db::AdoConn());
    mainwin::setWorkingBillPriced(true);
    // Also puts a filter into pendingFilter_, so that a later LoadCenterOrders({}) has one to
    // repeat even before a tree node is clicked.
    LoadCenterOrders(mainwin::NoLinesFilter());
    // Unlike LoadCenterOrders and SetTreeView, which show a box and let the load go on, a DbError
    // here passes to create() and the window is given up.
    LoadOrderTemp();
    SetTreeView();
    timers_->StartReadHandCard();

    const mainwin::DisplaySettings shown = mainwin::ReadDisplaySettings();
    TDBCenter_Orders->setColumnHidden(mainwin::PendingLinesModel::column(QStringLiteral("选择")), !shown.pendingButton);
    TDBOrders->setColumnHidden(mainwin::WorkingBillModel::column(QStringLiteral("取消选择")), !shown.cancelButton);
    // LoadCenterOrders tests whether this column is hidden and then skips the query for the last
    // rooms, so hiding it also saves a read on each load.
    TDBCenter_Orders->setColumnHidden(mainwin::PendingLinesModel::column(QStringLiteral("最后房间")), !shown.lastRoom);
    menus_.value(QStringLiteral("mnuQuery_Center_Orders"))->setVisible(shown.orderQuery);
    menus_.value(QStringLiteral("mnuRptPayRecv"))->setVisible(shown.payRecvReport);
    if (!mainwin::HotelSystemPresent()) menus_.value(QStringLiteral("mnuHMSBind"))->setVisible(false);

    const settings::IniFile ini = settings::IniFile::beside();
    AutoShowInfo = mainwin::ReadAutoShowInfo(ini);
    // A false result ends the load without a box from here; create() then deletes the window and
    // returns null.
    if (!mainwin::SettleAcDepart(ini)) return false;

    const mainwin::PresentData present = mainwin::ReadPresentData();
    if (!present.otherOrders) menus_.value(QStringLiteral("mnuQuery_Other_Orders"))->setVisible(false);
    if (!present.groupBookings) menus_.value(QStringLiteral("mnuGroupTC"))->setVisible(false);
    // The flag is an integer with -1 for true and 0 for false.
    RemoteCardEnabled = present.remoteCard ? -1 : 0;
    if (!present.remoteCard) menus_.value(QStringLiteral("mnuRemoteCard"))->setVisible(false);
    RefreshCaption();

    // The work kinds and room types of the working-bill grid, once per window.
    workingModel_->setWorkKinds(mainwin::WorkKindNames(db::AdoConn()));
    if (shown.roomTypes) workingModel_->setRoomNames(mainwin::RoomTypeNames(db::AdoConn()));
    // The bill was first read before the model had its work kinds and room names; this load
    // follows them.
    LoadOrderTemp();

    // Started after the last step that can fail or give up the load, so these ticks do not meet a
    // window that create() is about to delete.
    timers_->start();
    setMessageButtonColor(messageColor_);
    setWindowState(windowState() | Qt::WindowMaximized);
    return true;
}

void frmPaySelect::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    Text1->setFocus();
}

void frmPaySelect::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Back from another window, the cashier types into the key box.
    if (event->type() == QEvent::ActivationChange && QMainWindow::isActiveWindow()) Text1->setFocus();
}

void frmPaySelect::closeEvent(QCloseEvent* event)
{
    // No tick runs while the cashier answers and the window ends: with the
    // database away each would only add its own failure to the close.
    mainwin::MainTimers::Paused paused = timers_->pause();
    // Any answer but Yes, closing the box included, keeps the window: the timers resume and the
    // event is ignored.
    if (box::MsgBox(QStringLiteral("是否退出收银系统？"), box::vbYesNo | box::vbQuestion, QStringLiteral("退出系统"))
        != box::vbYes) {
        paused.resume();
        event->ignore();
        return;
    }
    // The logout, written at the end of the run or kept for the next start,
    // carries this moment: the box below may stay open for minutes.
    NoteLeaving();
    // The cashier leaves: a connection known lost is not opened again, for
    // the release or the logout after it; a login would keep the cashier
    // waiting for seconds on a network that is gone.
    if (db::hasAdoConn()) db::AdoConn().stopReopening();
    // Catches every standard exception, not just DbError, so that a failed release cannot stop the
    // close from being accepted.
    try {
        mainwin::ReleaseOrderTemp(db::AdoConn());
    } catch (const std::exception& e) {
        // The window ends all the same. Lines in the working bill stay held
        // by this cashier, and the load of the next start releases them: the
        // close's one box says so. With none, there is nothing to tell; the
        // failure goes to the error log. The program ends: nothing is left
        // to try again.
        const QString reason = CashierReason(e, Retry::None);
        // Joins the tags the grid shows with those whose selection was cut off. An empty text
        // means there is nothing to tell, and no box appears.
        const QString held = HeldAtCloseText(workingTags(), selectionsCut_);
        if (!held.isEmpty()) box::MsgBox(box::withReason(held, reason), box::vbExclamation, QStringLiteral("退出系统"));
    }
    event->accept();
}

// Lists each tag once, in the order of the grid and ignoring case: rows "A01", "a01", "" and "B02"
// give "A01" and "B02".
QStringList frmPaySelect::workingTags() const
{
    QStringList tags;
    for (const db::Row& r : workingBill()) {
        const QString tag = r.text(QStringLiteral("HandCode"));
        if (!tag.isEmpty() && !tags.contains(tag, Qt::CaseInsensitive)) tags << tag;
    }
    return tags;
}

QString HeldAtCloseText(const QStringList& shown, const QStringList& cut)
{
    // Cut tags that the grid already shows are left out, since those are known to be held. With
    // shown = {101} and cut = {101, 205, 205}, tag 101 is named as held and 205, once, as possibly
    // held.
    QStringList maybe;
    for (const QString& tag : cut)
        if (!shown.contains(tag, Qt::CaseInsensitive) && !maybe.contains(tag, Qt::CaseInsensitive)) maybe << tag;
    if (shown.isEmpty() && maybe.isEmpty()) return {};
    QString text = QStringLiteral("已选结帐单没有退还。");
    if (!shown.isEmpty())
        text += QStringLiteral("下列手牌的单仍由本收银员锁定：") + shown.join(QStringLiteral("、")) + QStringLiteral("。\r\n");
    if (!maybe.isEmpty())
        text += QStringLiteral("下列手牌选择时与数据库服务器的连接断开了，其单可能已由本收银员锁定：")
              + maybe.join(QStringLiteral("、")) + QStringLiteral("。\r\n");
    return text
         + QStringLiteral("本收银员下次进入收银系统时会自动退还；在此之前，其它收银要结帐这些手牌，"
                          "须在锁定超过10分钟后选择该手牌，按提示解除锁定。\r\n");
}

// ---- layout -------------------------------------------------------------------

void frmPaySelect::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

// Works in twips and converts each edge on its own. At an inner width of 1024 pixels W is 15360,
// f1Left is 20 + 2700 + 30 = 2750 and gLeft is 5845. Frame1 then covers pixels 183 to 387 and the
// pending grid starts at 389.
void frmPaySelect::Form_Resize()
{
    const QWidget* inner = centralWidget();
    const int W = twips(inner->width());
    const int H = twips(inner->height());
    auto set = [](QWidget* w, int left, int top, int width, int height) {
        // A step that would give a negative size is skipped, as when minimised.
        if (width < 0 || height < 0) return;
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    const int treeTop = twips(OptTree[0]->y()) + twips(OptTree[0]->height()) + 50;
    set(TreeView1, 20, treeTop, twips(TreeView1->width()), H - treeTop - 50);
    const int f1Left = 20 + twips(TreeView1->width()) + 30;
    set(Frame1, f1Left, 20, 3075, 4995);
    const int gLeft = f1Left + 3075 + 20;
    set(TDBCenter_Orders, gLeft, 0, W - gLeft - 20, 4995);
    const int oTop = 20 + 4995 + 40;
    const int f3Height = 825;
    // With an inner height of 700 pixels this is 10500 - 5055 - 825 - 50 = 4570, of which the grid
    // gets 4270 and the footer 300. Below 6230 twips, about 415 pixels, the grid's share is
    // negative and it keeps its former geometry.
    const int oHeight = H - oTop - f3Height - 50;
    // The footer line ("合计：" and the total) takes the grid's last 300 twips.
    set(TDBOrders, f1Left, oTop, W - f1Left - 20, oHeight - 300);
    set(TDBOrdersFooter, f1Left, oTop + oHeight - 300, W - f1Left - 20, 300);
    const int f3Width = W - f1Left - 20;
    set(Frame3, f1Left, oTop + oHeight - 20 + 20, f3Width, f3Height);
    // Measured inside Frame3. The label starts at 40 and is msgLeft - 70 wide, so it ends 30
    // twips, or 2 pixels, before the button at any width.
    const int msgLeft = f3Width - 1185 - 60;
    set(CmdShowMessage, msgLeft, 150, 1185, 555);
    set(Label1, 40, 150, msgLeft - 70, 555);
    // Picture1 and Command4 are aligned to the pending grid's right edge, 20 twips inside it.
    // Command4 takes the top 20 pixels and Picture1 starts right below it.
    const int gWidth = W - gLeft - 20;
    set(Picture1, gLeft + gWidth - 1665 - 20, 300, 1665, 4200);
    set(Command4, gLeft + gWidth - 1815 - 20, 10, 1815, 300);
}

// ---- tree -----------------------------------------------------------------------

void frmPaySelect::SetTreeView()
{
    // RefreshTreeView lets a DbError through; here it becomes a message box, so callers can go on
    // with the old tree on screen.
    try {
        RefreshTreeView();
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("加载已开单房间及技师列表时出错，原因：\n") + CashierReason(e), box::vbCritical, windowTitle());
    }
}

void frmPaySelect::RefreshTreeView()
{
    // Read before the tree is emptied: while the database cannot be read the
    // tree keeps what it last showed, and the guests do not look gone.
    const QList<mainwin::TreeNode> nodes =
        OptTree[0]->isChecked() ? mainwin::RoomTreeNodes(db::AdoConn()) : mainwin::HandTagTreeNodes(db::AdoConn());
    ClearTreeView(TreeView1);
    QList<QTreeWidgetItem*> items;
    items.reserve(nodes.size());
    QList<QTreeWidgetItem*> top;
    // items runs parallel to nodes, and n.parent is an index into both. A parent must therefore
    // come before its children: a room at index 0 with parent -1 becomes a top item, and a node at
    // index 1 with parent 0 is created beneath it.
    for (const mainwin::TreeNode& n : nodes) {
        auto* item = n.parent < 0 ? new QTreeWidgetItem : new QTreeWidgetItem(items.at(n.parent));
        item->setText(0, n.text);
        item->setData(0, Qt::UserRole, n.key);
        item->setData(0, Qt::UserRole + 1, n.image);
        items.append(item);
        if (n.parent < 0) top.append(item);
    }
    TreeView1->addTopLevelItems(top);
    // Has to follow addTopLevelItems: setExpanded has no effect on an item that is not yet in a
    // tree widget.
    for (int i = 0; i < nodes.size(); ++i)
        if (nodes.at(i).expanded) items.at(i)->setExpanded(true);
}

void frmPaySelect::TreeView1_NodeClick(QTreeWidgetItem* node)
{
    if (!node) return;
    // A node without a filter of its own leaves the pending grid as it is.
    const auto filter = mainwin::NodeFilter(node->data(0, Qt::UserRole).toString(), node->text(0));
    if (filter) LoadCenterOrders(*filter);
}

void frmPaySelect::TreeView1_DblClick()
{
    // The error box of SetTreeView runs its own event loop, in which Timer1 could otherwise tick.
    // SetTreeView handles a DbError itself, so the start below is still reached after a failed
    // read.
    timers_->Timer1.stop();
    SetTreeView();
    timers_->Timer1.start();
}

// ---- grids ------------------------------------------------------------------------

void frmPaySelect::LoadCenterOrders(const mainwin::SqlFilter& filter)
{
    // An empty filter means "the same as last time". After a click on a room, for instance,
    // cancelling a line calls this with {} and shows that room's lines again, now up to date.
    const mainwin::SqlFilter query = filter.isEmpty() ? pendingFilter_ : filter;
    try {
        db::RecordSet rows = mainwin::QueryCenterOrders(db::AdoConn(), query);
        // Stored once the query has succeeded, so after a failure the filter still matches the
        // rows left in the grid.
        pendingFilter_ = query;
        pendingModel_->setRows(std::move(rows));
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("加载原始开单记录时出错！原因：\n\n") + CashierReason(e), box::vbCritical, windowTitle());
        return;
    }
    // A second query on top of the rows already shown: if it fails the cashier gets a warning and
    // the pending lines stay usable.
    if (!TDBCenter_Orders->isColumnHidden(mainwin::PendingLinesModel::column(QStringLiteral("最后房间")))) {
        try {
            pendingModel_->setLastRooms(mainwin::EmpLastRooms(db::AdoConn(), pendingModel_->rows()));
        } catch (const db::DbError& e) {
            box::MsgBox(box::withReason(QStringLiteral("读取技师最后所在房间时出错，"), CashierReason(e)), box::vbExclamation,
                        windowTitle());
        }
    }
}

void frmPaySelect::LoadOrderTemp()
{
    // The query comes first, so when it throws, the grid, the footer and selectionsCut_ all keep
    // their state. The caller has to handle the DbError.
    mainwin::WorkingBillRows bill = mainwin::QueryOrderTemp(db::AdoConn());
    // Read: the bill shows every line this cashier holds.
    selectionsCut_.clear();
    workingModel_->setRows(std::move(bill.rows), bill.total);
    // Read from the model after setRows, since the text depends on the total just handed over;
    // followWorkingBill also comes after the new rows are in place.
    TDBOrdersFooter->setText(QStringLiteral("合计：  ") + workingModel_->footerText());
    keys_->followWorkingBill();
}

void frmPaySelect::SelectOrders(const QString& handCode, const mainwin::PendingQuery& query, bool followBoss)
{
    // Until the working bill is read again, lines of the tag may be held
    // that it does not show: the merge holds each group as it goes.
    const auto cut = [&] {
        if (!selectionsCut_.contains(handCode, Qt::CaseInsensitive)) selectionsCut_ << handCode;
    };
    try {
        // The qualified name is needed, as a plain SelectOrders would mean this member function. A
        // failure does not return: the working bill is read below in either case, because some
        // lines may already have been taken.
        mainwin::SelectOrders(handCode, query, followBoss, windowTitle());
    } catch (const db::DbError& e) {
        cut();
        box::MsgBox(box::withReason(QStringLiteral("选择手牌(") + handCode + QStringLiteral(")的单时出错，"), CashierReason(e)),
                    box::vbCritical, windowTitle());
    }
    try {
        // Success clears selectionsCut_, including a tag noted just above. If tag 205 was cut off
        // and this read fails too, 205 stays in the list and is named when the window closes.
        LoadOrderTemp();
    } catch (const db::DbError& e) {
        cut();
        // Else the working bill would show what it held before.
        box::MsgBox(box::withReason(QStringLiteral("读取已选结帐单时出错，"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

void frmPaySelect::TDBCenter_Orders_ButtonClick()
{
    const int row = TDBCenter_Orders->currentIndex().row();
    // currentIndex() gives row -1 when nothing is current, and the upper check keeps the index
    // within the loaded rows.
    if (row < 0 || row >= pendingLines().size()) return;
    try {
        // The catch below serves this call, since SelectOrders and LoadCenterOrders report
        // database errors themselves. No choice means nothing is selected and neither grid is read
        // again.
        const auto choice = mainwin::PendingButtonChoice(pendingLines().at(row));
        if (!choice) return;
        SelectOrders(choice->handCode, choice->query, choice->followBoss);
        LoadCenterOrders({});
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("选择开单记录时出错，"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

void frmPaySelect::TDBOrders_ButtonClick()
{
    const int row = TDBOrders->currentIndex().row();
    if (row < 0 || row >= workingBill().size()) return;
    try {
        const mainwin::CancelOutcome done = mainwin::CancelWorkingLine(workingBill().at(row), windowTitle());
        // The pending grid is read again just for a line that was really cancelled, with the focus
        // back in the key box for the next tag. The working bill is read again whatever the
        // outcome.
        if (done == mainwin::CancelOutcome::Cancelled) {
            LoadCenterOrders({});
            Text1->setFocus();
        }
        LoadOrderTemp();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("取消已选结帐单时出错，"), CashierReason(e)), box::vbCritical, windowTitle());
        LoadOrderTemp();
    }
}
