/*
 * Shows the order lines or the settled lines of one group booking, depending on the kind given to
 * the constructor. Choosing a booking, a grouping or refresh leads to QueryBooking(), which reads
 * the lines once and derives grid, caption, price group text and tree from them. A click on a tree
 * node then filters the grid and recounts the totals from the kept lines_, without another read.
 * Combo1 and BookingNos run in parallel, as do the tree items and nodes_, so each pair must be
 * refilled together. The derived window at the end supplies the list of bookings.
 */
#include "groups/windows/frmGroup_QueryOrders.h"

#include "core/Failures.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace groups {

namespace {

// Item data slot holding the node's index in nodes_, which leads from a tree item back to its key
// and filter.
constexpr int NodeIndexRole = Qt::UserRole + 1;

// The two kinds differ in columns, order and even captions: WorkSele is "类别" for orders and "上钟类别"
// for settled lines. Code that finds a column by caption has to allow for that.
QVector<grid::GridColumn> columnsOf(GroupLines kind)
{
    using grid::gridColumn;
    if (kind == GroupLines::Orders) {
        QVector<grid::GridColumn> c{
            gridColumn("单号", "BillCode"),         gridColumn("团体预约号", "BookingNo"),
            gridColumn("手牌号", "HandCode"),       gridColumn("状态", "BillStatus"),
            gridColumn("房间号", "HouseCode"),      gridColumn("技师号", "EmpCode"),
            gridColumn("服务项目", "PriceName"),    gridColumn("数量", "ItemNum"),
            gridColumn("类别", "WorkSele"),         gridColumn("开始时间", "WorkStartTime", QStringLiteral("MM-dd HH:mm")),
            gridColumn("结束时间", "WorkEndTime", QStringLiteral("MM-dd HH:mm")),
            gridColumn("OrderId", "OrderId"),       gridColumn("id", "id"),
            gridColumn("提前下钟时间", "DZ_Diff_Time"), gridColumn("开单人", "UserCode"),
            gridColumn("首开单时间", "ModiTime", QStringLiteral("MM-dd HH:mm")),
            gridColumn("操作时间", "OperateTime", QStringLiteral("MM-dd HH:mm:ss"))};
        // Positions counted from 0: the booking number, OrderId and id. A column inserted before
        // one of them shifts these numbers.
        for (int hidden : {1, 11, 12}) c[hidden].visible = false;
        return c;
    }
    return {gridColumn("状态", "BillStatus"),      gridColumn("流水号", "BillCode"),
            gridColumn("手牌号", "HandCode"),      gridColumn("房间号", "HouseCode"),
            gridColumn("技师号", "EmpCode"),       gridColumn("服务项目", "PriceName"),
            gridColumn("数量", "ItemNum"),         gridColumn("实收金额", "RecvMoney"),
            gridColumn("上钟类别", "WorkSele"),
            gridColumn("开始时间", "WorkStartTime", QStringLiteral("MM-dd HH:mm")),
            gridColumn("结束时间", "WorkEndTime", QStringLiteral("MM-dd HH:mm")),
            gridColumn("收款对象", "Group_PayMode"), gridColumn("收款人", "RecvUser"),
            gridColumn("收款时间", "RecvTime", QStringLiteral("MM-dd HH:mm:ss"))};
}

} // namespace

// Builds an empty window: no booking is loaded here, which is left to the derived constructor
// through loadBookings().
GroupLinesWindow::GroupLinesWindow(GroupLines kind, const QString& caption, QWidget* parent)
    : QDialog(parent), caption_(caption), kind_(kind)
{
    setWindowTitle(caption);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    resize(960, 640);

    Frame1 = new QGroupBox(QStringLiteral("查询条件"), this);
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setMinimumWidth(320);
    // activated comes from the user's choice alone, so filling the box or setting its index in
    // code starts no query. Choosing the same booking again does query again.
    connect(Combo1, &QComboBox::activated, this, [this] { QueryBooking(); });

    Toolbar = new QToolBar(Frame1);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto addButton = [this](const QString& text, const QString& key, QStyle::StandardPixmap icon, const QString& tip) {
        QAction* a = Toolbar->addAction(style()->standardIcon(icon), text);
        a->setObjectName(key);
        a->setToolTip(tip);
        // The key is captured by value, because the lambda outlives this call and its parameters.
        connect(a, &QAction::triggered, this, [this, key] { Toolbar_ButtonClick(key); });
    };
    addButton(QStringLiteral("  刷新  "), QStringLiteral("view"), QStyle::SP_BrowserReload, QStringLiteral("按照指定条件查找开单情况"));
    addButton(QStringLiteral(" 打印 "), QStringLiteral("print"), QStyle::SP_FileIcon, QStringLiteral("登记当前查询结果列表"));

    auto* options = new QHBoxLayout;
    for (int i = 0; i < GroupingCount; ++i) {
        Option1[i] = new QRadioButton(GroupingCaptions(kind).at(i), Frame1);
        Option1[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
        options->addWidget(Option1[i]);
        // clicked also fires on the option already chosen, which simply repeats the query.
        // GroupIndex must be set first, as QueryBooking() takes sort, caption and tree from it.
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] {
            GroupIndex = i;
            QueryBooking();
        });
    }
    options->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("团体预约记录"), Frame1));
    row->addWidget(Combo1);
    row->addWidget(Toolbar);
    row->addStretch();
    auto* frame = new QVBoxLayout(Frame1);
    frame->addLayout(row);
    frame->addLayout(options);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);   // node texts are not renamed
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeView1_NodeClick(item); });

    TDBOrders = new grid::DataGrid(this);
    TDBOrders->setObjectName(QStringLiteral("TDBOrders"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(StatusBar1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumWidth(140);
    Panel2 = new QLabel(StatusBar1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    StatusBar1->addWidget(Panel1);
    StatusBar1->addWidget(Panel2, 1);
    Text1 = new QLineEdit(QStringLiteral("项目分组名细："), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setFrame(false);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(TDBOrders, 1);
    rightLayout->addWidget(StatusBar1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(TreeView1);
    split->addWidget(right);
    // Extra width goes to the grid side; the tree keeps its own. The sizes below, 200 and 760, add
    // up to the window's starting width of 960.
    split->setStretchFactor(1, 1);
    split->setSizes({200, 760});
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->addWidget(Frame1);
    root->addWidget(split, 1);
    root->addWidget(Text1);

    connect(TDBOrders, &grid::DataGrid::headerClicked, this, &GroupLinesWindow::TDBOrders_HeadClick);
    connect(TDBOrders, &grid::DataGrid::currentRowChanged, this, [this] { rowColChange(); });

    // setChecked() emits no clicked, so this marks the first option without running a query.
    Option1[0]->setChecked(true);
    setUpGrid();
    rowColChange();
}

// Finds the action by the key stored as its object name; nullptr when there is none.
QAction* GroupLinesWindow::button(const QString& key) const
{
    return Toolbar->findChild<QAction*>(key);
}

// Columns come first, since the indexes and value lists below are looked up by caption.
void GroupLinesWindow::setUpGrid()
{
    TDBOrders->setColumns(columnsOf(kind_));
    statusColumn_ = TDBOrders->columnIndex(QStringLiteral("状态"));
    // The settled lines have no such column, which is why cellStyle() also tests this index for
    // being at least 0.
    earlyColumn_ = TDBOrders->columnIndex(QStringLiteral("提前下钟时间"));
    TDBOrders->setCellStyle([this](int row, int column) { return cellStyle(row, column); });
    // The value list is attached by caption, and the caption depends on the kind.
    const QString kindColumn = kind_ == GroupLines::Orders ? QStringLiteral("类别") : QStringLiteral("上钟类别");
    try {
        QVector<QPair<QString, QString>> kinds;
        for (const db::Row& r : db::AdoConn().query(QStringLiteral("SELECT TimeType, TimeName FROM TimeKind ORDER BY TimeType")))
            kinds.append({r.text(QStringLiteral("TimeType")), r.text(QStringLiteral("TimeName"))});
        TDBOrders->setValueList(kindColumn, kinds);
    } catch (const db::DbError& e) {
        // A failed read costs only the names: the column shows its codes and the setup goes on.
        box::MsgBox(box::withReason(QStringLiteral("读取上钟类别时出错，表格显示其代码。"), CashierReason(e)), box::vbExclamation, caption_);
    }
    // The two payer codes are fixed here and not read from the database: 1 shows as 领队, 2 as 客人.
    if (kind_ == GroupLines::Settled)
        TDBOrders->setValueList(QStringLiteral("收款对象"), {{QStringLiteral("1"), QStringLiteral("领队")},
                                                            {QStringLiteral("2"), QStringLiteral("客人")}});
}

// Fills the box and BookingNos in step, so the entry at index 2 has its number at BookingNos[2].
// Sorting or filtering one of them alone would query the wrong booking.
void GroupLinesWindow::loadBookings(const QVector<GroupBookingEntry>& entries)
{
    Combo1->clear();
    BookingNos.clear();
    for (const GroupBookingEntry& e : entries) {
        Combo1->addItem(e.text);
        BookingNos << e.bookingNo;
    }
    Combo1->setCurrentIndex(-1);   // nothing is shown until a booking is chosen
}

void GroupLinesWindow::QueryBooking()
{
    const int index = Combo1->currentIndex();
    // The index is -1 until a booking is chosen, so refresh or a grouping click does nothing
    // before that.
    if (index < 0 || index >= BookingNos.size()) return;
    const QString booking = BookingNos.at(index);
    try {
        db::Database& db = db::AdoConn();
        // The database reads come before the first change to the window's state, which is what
        // lets a failed read leave the old booking on view. A further read belongs up here too.
        db::RecordSet lines = ReadGroupLines(db, kind_, booking, QueryServerTime());
        const auto priceGroups = ReadPriceGroups(db, booking);
        // Cashier names are read just for grouping 5 of the settled lines; the other cases pass an
        // empty table to the tree.
        const QHash<QString, QString> cashiers =
            kind_ == GroupLines::Settled && GroupIndex == 5 ? CashierNames(db) : QHash<QString, QString>{};
        // Built while lines still holds the rows, as the move below gives them to lines_. The
        // grouping's sort is applied to data, and an empty sort text leaves the order as read.
        grid::GridData data(lines);
        if (const QString order = GroupLinesSortText(kind_, GroupIndex); !order.isEmpty()) data.sort(order);
        lines_ = std::move(lines);
        shownBooking_ = booking;
        // Header sorting starts afresh, because the grid now has the grouping's order.
        sort_ = {};
        TDBOrders->setData(std::move(data));
        TDBOrders->setCaption(GroupLinesCaption(kind_, booking, GroupIndex));
        Text1->setText(PriceGroupText(PriceGroupBreakdown(lines_, priceGroups)));
        nodes_ = GroupLinesTree(kind_, GroupIndex, lines_, cashiers);
    } catch (const db::DbError& e) {
        // The window keeps what it showed and stays usable.
        box::MsgBox(box::withReason(QStringLiteral("查询团体明细时出错。"), CashierReason(e)), box::vbExclamation, caption_);
        return;
    }
    // Has to follow the change of nodes_: the old items hold indexes into the previous list.
    loadTree();
    // An empty filter, so the totals cover the whole booking until a node is clicked.
    showTotals({});
    rowColChange();
}

// Turns the flat nodes_ into two levels: the first entry becomes the root and the others its
// children. With four nodes, index 0 is the root and 1 to 3 hang below it. Painting is suspended
// while the items are replaced.
void GroupLinesWindow::loadTree()
{
    TreeView1->setUpdatesEnabled(false);
    TreeView1->clear();
    QTreeWidgetItem* root = nullptr;
    QTreeWidgetItem* last = nullptr;
    for (int i = 0; i < nodes_.size(); ++i) {
        auto* item = root ? new QTreeWidgetItem(root) : new QTreeWidgetItem(TreeView1);
        if (!root) root = item;
        item->setText(0, nodes_.at(i).text);
        item->setData(0, NodeIndexRole, i);
        item->setIcon(0, style()->standardIcon(i == 0 ? QStyle::SP_FileDialogContentsView : QStyle::SP_DialogApplyButton));
        last = item;
    }
    TreeView1->expandAll();
    TreeView1->setUpdatesEnabled(true);
    if (last) TreeView1->scrollToItem(last);
}

// Looks up an item by its node's key, first the root and then its children; there are no deeper
// levels to search. Returns nullptr for an unknown key or an empty tree.
QTreeWidgetItem* GroupLinesWindow::node(const QString& key) const
{
    QTreeWidgetItem* root = TreeView1->topLevelItem(0);
    if (!root) return nullptr;
    // value() yields a default node for an index outside the list, where at() would require a
    // valid one.
    auto keyOf = [this](QTreeWidgetItem* item) { return nodes_.value(item->data(0, NodeIndexRole).toInt()).key; };
    if (keyOf(root) == key) return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (keyOf(root->child(i)) == key) return root->child(i);
    return nullptr;
}

void GroupLinesWindow::TreeView1_NodeClick(QTreeWidgetItem* item)
{
    if (!item) return;
    const int i = item->data(0, NodeIndexRole).toInt();
    if (i < 0 || i >= nodes_.size()) return;
    const GroupTreeNode& n = nodes_.at(i);
    // An empty filter means the node does not narrow the lines, so the grid's filter is removed.
    // The same filter then goes to showTotals(), which keeps the totals in line with the rows on
    // view.
    const LineFilter keep = GroupNodeFilter(kind_, GroupIndex, n);
    if (keep)
        TDBOrders->setFilter(n.key, keep);
    else
        TDBOrders->clearFilter();
    rowColChange();
    showTotals(keep);
}

void GroupLinesWindow::showTotals(const LineFilter& keep)
{
    // Counted from lines_ and not from the grid, so sorting by a header has no effect on the
    // totals.
    Panel2->setText(GroupTotalsText(kind_, lines_, keep));
}

// The keys are the object names given to the buttons in the constructor; any other key does
// nothing.
void GroupLinesWindow::Toolbar_ButtonClick(const QString& key)
{
    if (key == u"view") {
        Combo1->setFocus();
        QueryBooking();
    } else if (key == u"print") {
        TDBOrders->printPreview();
    }
}

void GroupLinesWindow::rowColChange()
{
    // The grid's row count and its zero-based current row: row 4 of 30 shows as 5/30. Called
    // directly after a query, filter or sort, besides the grid's own signal.
    const int rows = TDBOrders->rowCount();
    Panel1->setText(rows == 0 ? QStringLiteral("当前记录:0/0")
                              : QStringLiteral("当前记录:%1/%2").arg(TDBOrders->currentRow() + 1).arg(rows));
}

void GroupLinesWindow::TDBOrders_HeadClick(int column)
{
    if (column < 0 || column >= TDBOrders->columnCount()) return;
    // The sort state takes the data field and returns the sort text; an empty text leaves the rows
    // alone.
    const QString order = sort_.click(TDBOrders->column(column).dataField);
    if (!order.isEmpty()) TDBOrders->sort(order);   // a sort the rows refuse is ignored
    rowColChange();
}

// Colours single cells, not rows: the status cell by its text and the early-finish cell by its
// value. Other cells, and rows outside the data, keep the default look.
std::optional<QColor> GroupLinesWindow::cellStyle(int row, int column) const
{
    const grid::GridData& data = TDBOrders->data();
    if (row < 0 || row >= data.count()) return std::nullopt;
    const db::Row& r = data.row(row);
    if (column == statusColumn_) {
        const QString status = r.text(QStringLiteral("BillStatus"));
        // Compared by prefix, so a status with more text after the word still matches. The first
        // colour depends on the kind, 下钟 for orders and 锁定 for settled lines, while 结帐 is coloured
        // in both.
        if (status.startsWith(kind_ == GroupLines::Orders ? QStringLiteral("下钟") : QStringLiteral("锁定")))
            return QColor(224, 255, 192);
        if (status.startsWith(QStringLiteral("结帐"))) return QColor(128, 240, 255);
    }
    if (column == earlyColumn_ && earlyColumn_ >= 0 && r.toInt(QStringLiteral("DZ_Diff_Time")) > 0) return QColor(255, 192, 192);
    return std::nullopt;
}

frmGroup_QueryOrders::frmGroup_QueryOrders(QWidget* parent)
    : GroupLinesWindow(GroupLines::Orders, QStringLiteral("查询团体开单明细"), parent)
{
    setObjectName(QStringLiteral("frmGroup_QueryOrders"));
    try {
        // The base constructor has finished by now, so Combo1 exists and can be filled. If the
        // read fails the box stays empty, and QueryBooking() returns at its index test.
        loadBookings(RecentGroupBookings(db::AdoConn(), QueryServerTime()));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取团体预约记录时出错。"), CashierReason(e)), box::vbExclamation, caption_);
    }
}

} // namespace groups
