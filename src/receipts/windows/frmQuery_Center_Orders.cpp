/*
 * Lets the user search order records by time and other filters, and browse the result through a
 * grouping tree, a grid and a totals line. input() gathers the filter controls; RunOrderQuery()
 * turns them into a clause, reads and sorts the rows, and stores the clause in OrderFromWhere once
 * the read has succeeded. LoadOrderTree() then builds the tree from that stored clause. A click on
 * a node filters the rows already in the grid and narrows the stored clause for the totals,
 * without reading the rows again. The constructor fills the filter lists through FormLoad(), and
 * the first show event starts the first query.
 */
#include "receipts/windows/frmQuery_Center_Orders.h"

#include "core/BillCodes.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/TextCodes.h"
#include "mainwin/TaskWindows.h"
#include "platform/clock/WorkstationClock.h"
#include "core/ErrorLog.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace receipts {

namespace {

const QString Caption = QStringLiteral("开单明细查询(原始单)");
// Entry 0 of the filter boxes. For department, item and clock kind, input() reads index 0 as no
// restriction.
const QString All = QStringLiteral("(全部)");
const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString StatusCaption = QStringLiteral("状态");
// Each tree item carries under this role its index into nodes_, which is how a click gets back to
// the node's data.
constexpr int NodeIndexRole = Qt::UserRole + 1;

// The captions are also keys: 状态 locates the coloured column, 类别 and 开单人 receive value lists, and
// BillID is read from the current row. Renaming one means changing those lookups as well.
QVector<grid::GridColumn> orderColumns()
{
    auto c = [](const char* caption, const char* field, const char* format = "") {
        grid::GridColumn col;
        col.caption = QString::fromUtf8(caption);
        col.dataField = QString::fromUtf8(field);
        col.numberFormat = QString::fromUtf8(format);
        return col;
    };
    return {c("状态", "BillStatus"),        c("单号", "SourceId"),
            c("手牌号", "HandCode"),        c("房间号", "HouseCode"),
            c("技师号", "EmpCode"),         c("项目", "PriceName"),
            c("数量", "ItemNum"),           c("类别", "WorkSele"),
            c("开始时间", "WorkStartTime", "yy-MM-dd HH:mm"),
            c("结束时间", "WorkEndTime", "yy-MM-dd HH:mm"),
            c("OrderId", "OrderId"),        c("id", "id"),
            c("提前下钟时间", "DZ_Diff_Time"), c("减钟备注", "Cancel_Remark"),
            c("备注", "Odditional_4"),      c("开单人", "UserCode"),
            c("首开单时间", "ModiTime"),    c("操作时间", "OperateTime"),
            c("BillID", "BillID")};
}

// The number a grid value stands for; 0 for a null or a text that is none.
Money numberOf(const QVariant& v)
{
    if (v.isNull()) return Money();
    // The overflow must not leave this function: cellStyle(), RowColChange() and PayInfo() call it
    // without a try of their own.
    try {
        return Money::fromDb(v);
    } catch (const MoneyOverflow& e) {
        // Counted as none, as a text that is no number is; the cell still shows its value.
        WriteErrorLog(QStringLiteral("综合查单的数值超出范围(") + v.toString() + QStringLiteral(")：") + QString::fromUtf8(e.what()));
        return Money();
    }
}

} // namespace

frmQuery_Center_Orders::frmQuery_Center_Orders(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQuery_Center_Orders"));
    setWindowTitle(Caption);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    // The size is given in twips, 15 to a pixel, which makes 945 by 623 pixels.
    resize(14175 / 15, 9345 / 15);

    // The image list: the tree's and the toolbar's pictures by key.
    QStyle* st = style();
    // The keys are case-sensitive: "Add" and "add", like "Undo" and "undo", are separate entries
    // with different pictures.
    const QList<QPair<const char*, QStyle::StandardPixmap>> images{
        {"First", QStyle::SP_MediaSkipBackward}, {"Previous", QStyle::SP_MediaSeekBackward},
        {"Next", QStyle::SP_MediaSeekForward},   {"Last", QStyle::SP_MediaSkipForward},
        {"Add", QStyle::SP_FileDialogNewFolder}, {"Delete", QStyle::SP_TrashIcon},
        {"Edit", QStyle::SP_FileDialogDetailedView}, {"Save", QStyle::SP_DialogSaveButton},
        {"Undo", QStyle::SP_ArrowBack},          {"Print", QStyle::SP_FileIcon},
        {"Sort", QStyle::SP_ArrowDown},          {"Find", QStyle::SP_FileDialogContentsView},
        {"View", QStyle::SP_FileDialogContentsView}, {"add", QStyle::SP_FileDialogInfoView},
        {"Close", QStyle::SP_DialogCloseButton}, {"ok", QStyle::SP_DialogApplyButton},
        {"undo", QStyle::SP_ArrowLeft},          {"lt", QStyle::SP_DirIcon}};
    for (const auto& [key, pixmap] : images) ImageList1.insert(QString::fromLatin1(key), st->standardIcon(pixmap));

    Frame1 = new QGroupBox(QStringLiteral("查询条件"), this);
    for (int i = 0; i < 2; ++i) {
        DTP1[i] = new QDateTimeEdit(Frame1);
        DTP1[i]->setObjectName(QStringLiteral("DTP1_%1").arg(i));
        DTP1[i]->setDisplayFormat(DateTimeFormat);
        DTP1[i]->setCalendarPopup(true);
        // Wide enough for a full date and time in the current font, with 40 pixels more for what
        // surrounds the text.
        DTP1[i]->setMinimumWidth(DTP1[i]->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 40);
    }
    auto combo = [this](const char* name, bool editable) {
        auto* c = new QComboBox(Frame1);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(editable);
        c->setMinimumWidth(110);
        // Keeps a long entry from widening the box, so the minimum widths set here decide its size
        // in the row.
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        return c;
    };
    ComPriceDepart = combo("ComPriceDepart", false);
    ComPrice = combo("ComPrice", false);
    ComPrice->setMinimumWidth(160);
    ComWorkSele = combo("ComWorkSele", false);
    ComHouse = combo("ComHouse", true);
    ComHouse->setInsertPolicy(QComboBox::NoInsert);   // a typed room is used, not added to the list
    TxtHand = new QLineEdit(Frame1);
    TxtHand->setObjectName(QStringLiteral("TxtHand"));
    TxtEmp = new QLineEdit(Frame1);
    TxtEmp->setObjectName(QStringLiteral("TxtEmp"));
    for (QLineEdit* e : {TxtHand, TxtEmp}) {
        e->setFixedWidth(100);
        // Enter and focus for both fields are handled in eventFilter().
        e->installEventFilter(this);
    }

    Toolbar = new QToolBar(Frame1);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The key serves twice: as the object name by which button() finds the action, and as the
    // argument that Toolbar_ButtonClick() compares. The toolbar becomes the action's parent, which
    // the search in button() relies on.
    auto addButton = [this](const char* caption, const char* key, const char* image, const char* tip) {
        QAction* a = Toolbar->addAction(ImageList1.value(QString::fromLatin1(image)), QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(key));
        // With an empty tip the action keeps Qt's default tooltip, made from its caption.
        if (*tip) a->setToolTip(QString::fromUtf8(tip));
        // The handler runs long after this call has returned, so it captures its own copy of the
        // key.
        const QString k = QString::fromLatin1(key);
        connect(a, &QAction::triggered, this, [this, k] { Toolbar_ButtonClick(k); });
    };
    addButton("查 询", "view", "View", "按照指定条件查找开单情况");
    Toolbar->addSeparator();
    addButton("结帐明细", "PayInfo", "add", "");
    Toolbar->addSeparator();
    addButton("退 出", "Quit", "Close", "");

    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), Frame1); };
    auto* row1 = new QHBoxLayout;
    row1->addWidget(label("时间"));
    row1->addWidget(DTP1[0]);
    row1->addWidget(label("至"));
    row1->addWidget(DTP1[1]);
    row1->addSpacing(8);
    row1->addWidget(label("项目部门"));
    row1->addWidget(ComPriceDepart);
    row1->addWidget(label("项目"));
    row1->addWidget(ComPrice);
    row1->addWidget(label("上钟类别"));
    row1->addWidget(ComWorkSele);
    row1->addStretch();
    auto* row2 = new QHBoxLayout;
    row2->addWidget(label("房间"));
    row2->addWidget(ComHouse);
    row2->addSpacing(8);
    row2->addWidget(label("手牌"));
    row2->addWidget(TxtHand);
    row2->addSpacing(8);
    row2->addWidget(label("技师"));
    row2->addWidget(TxtEmp);
    row2->addSpacing(16);
    row2->addWidget(Toolbar);
    row2->addStretch();
    auto* frame = new QVBoxLayout(Frame1);
    frame->addLayout(row1);
    frame->addLayout(row2);

    auto* options = new QHBoxLayout;
    // The position of a button is the GroupIndex it selects, so the order of OrderGroupCaptions()
    // must match the grouping constants. Sharing one parent makes the buttons mutually exclusive.
    for (int i = 0; i < OrderGroupingCount; ++i) {
        Option1[i] = new QRadioButton(OrderGroupCaptions().at(i), this);
        Option1[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
        Option1[i]->setStyleSheet(QStringLiteral("QRadioButton { color: #800000; }"));
        options->addWidget(Option1[i]);
        // Uses clicked rather than toggled: toggled would fire for the button switched off as well
        // as the one switched on and run the query twice. Clicking the button already chosen runs
        // the query again.
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] {
            GroupIndex = i;
            RunOrderQuery();
        });
    }
    options->addStretch();

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);   // node texts are not edited
    TreeView1->setMinimumWidth(180);
    // Reacts to mouse clicks, not to changes of the current item, so clearing and refilling the
    // tree does not filter the grid.
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeView1_NodeClick(item); });

    TDBOrders = new grid::DataGrid(this);
    TDBOrders->setObjectName(QStringLiteral("TDBOrders"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // The dialog has a size grip of its own; this avoids a second one.
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(StatusBar1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumWidth(140);
    Panel2 = new QLabel(StatusBar1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    StatusBar1->addWidget(Panel1);
    StatusBar1->addWidget(Panel2, 1);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);
    rightLayout->addWidget(TDBOrders, 1);
    rightLayout->addWidget(StatusBar1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(TreeView1);
    split->addWidget(right);
    // When the window grows, the extra width goes to the grid side and the tree keeps its size.
    split->setStretchFactor(1, 1);
    split->setSizes({200, 740});

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 2);
    root->addWidget(Frame1);
    root->addLayout(options);
    root->addWidget(split, 1);

    connect(TDBOrders, &grid::DataGrid::headerClicked, this, &frmQuery_Center_Orders::TDBOrders_HeadClick);
    connect(TDBOrders, &grid::DataGrid::currentRowChanged, this, [this] { RowColChange(); });

    // Must come last, since it fills the controls created above and ends by updating the status
    // line and the toolbar.
    FormLoad();
}

frmQuery_Center_Orders::~frmQuery_Center_Orders() = default;

void frmQuery_Center_Orders::registerWindow()
{
    // A new window is built for each opening, so the filters start from their defaults every time.
    mainwin::RegisterTaskWindow(QStringLiteral("frmQuery_Center_Orders"), [] {
        frmQuery_Center_Orders w(ui::ownerWindow());
        w.exec();
    });
}

QAction* frmQuery_Center_Orders::button(const QString& key) const
{
    // Gives null for a key that no action has; RowColChange() checks for that.
    return Toolbar->findChild<QAction*>(key);
}

QIcon frmQuery_Center_Orders::image(const QString& key) const
{
    // An unknown key gives an empty icon, not an error.
    return ImageList1.value(key);
}

void frmQuery_Center_Orders::FormLoad()
{
    firstActivation_ = true;
    GroupIndex = 0;

    // The grid's columns, their value lists and the colours of its cells.
    TDBOrders->setColumns(orderColumns());
    // Looked up once, after the columns are set, so that cellStyle() can compare numbers instead
    // of searching by caption for each cell.
    statusColumn_ = TDBOrders->columnIndex(StatusCaption);
    TDBOrders->setCellStyle([this](int row, int column) { return cellStyle(row, column); });
    // Kept apart from the reads further down: if the names cannot be read, the filter boxes are
    // still filled.
    try {
        QVector<QPair<QString, QString>> kinds;
        for (const db::Row& r : db::AdoConn().query(QStringLiteral("SELECT TimeType, TimeName FROM TimeKind ORDER BY TimeType")))
            kinds.append({r.text(QStringLiteral("TimeType")), r.text(QStringLiteral("TimeName"))});
        TDBOrders->setValueList(QStringLiteral("类别"), kinds);
        QVector<QPair<QString, QString>> users;
        // The value list shows code and name together: code 12 with name X appears as 12(X).
        for (const db::Row& r : db::AdoConn().query(QStringLiteral("SELECT UserCode, ChineseName FROM Users ORDER BY UserCode")))
            users.append({r.text(QStringLiteral("UserCode")),
                          r.text(QStringLiteral("UserCode")) + u'(' + r.text(QStringLiteral("ChineseName")) + u')'});
        TDBOrders->setValueList(QStringLiteral("开单人"), users);
    } catch (const db::DbError& e) {
        // Without the lists the columns show the stored codes.
        box::MsgBox(box::withReason(QStringLiteral("读取类别及开单人名称时出错，表格显示其代码。"), CashierReason(e)),
                    box::vbExclamation, Caption);
    }

    ComPriceDepart->clear();
    ComPriceDepart->addItem(All);
    ComHouse->clear();
    ComHouse->addItem(All);
    ComPrice->clear();
    ComPrice->addItem(All);
    // Runs parallel to the entries of ComPrice: entry 0 stands for (全部) and has an empty id, and
    // each price added below appends its id at the same position.
    PriceIDs = {QString()};
    ComWorkSele->clear();
    ComWorkSele->addItem(All);
    // The same pairing for ComWorkSele, with 0 in the place of (全部).
    TimeTypes = {0};
    try {
        // The business day's end; the start 12 hours back on the full hour.
        QString start, end;
        GetWorkTimeRange(start, end);
        DTP1[0]->setDateTime(wsclock::parse(start));
        DTP1[1]->setDateTime(wsclock::parse(end));
        // Replaces the start set just above. A server time of 15:42:10 gives 03:42:10 and then
        // 03:00:00; at 09:20 the start falls on 21:00 of the day before. The window thus reaches
        // back between 12 and 13 hours from now.
        QDateTime from = wsclock::parse(GetServerTime()).addSecs(-12 * 3600);
        from.setTime(QTime(from.time().hour(), 0, 0));
        DTP1[0]->setDateTime(from);

        FillCombo(QStringLiteral("SELECT DISTINCT Depart_Name FROM Prices ORDER BY Depart_Name ASC"), 1, ComPriceDepart);
        FillCombo(QStringLiteral("SELECT HouseCode FROM Houses ORDER BY HouseCode ASC"), 1, ComHouse);
        for (const db::Row& r : db::AdoConn().query(
                 QStringLiteral("SELECT PriceID, PriceName FROM Prices WHERE PriceID <> '' ORDER BY PriceID"))) {
            // The box entry and its id are added in step; input() later uses the box index to pick
            // the id, so neither may be added, sorted or skipped alone.
            ComPrice->addItem(r.text(QStringLiteral("PriceID")) + u' ' + r.text(QStringLiteral("PriceName")));
            PriceIDs.append(r.text(QStringLiteral("PriceID")));
        }
        for (const db::Row& r : db::AdoConn().query(QStringLiteral("SELECT TimeType, TimeName FROM TimeKind ORDER BY TimeType"))) {
            ComWorkSele->addItem(r.text(QStringLiteral("TimeName")));
            TimeTypes.append(int(r.toInt(QStringLiteral("TimeType"))));
        }
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取查询条件时出错。"), CashierReason(e)), box::vbExclamation, Caption);
    }
    // Reached after a failed read too, so the window opens with whatever lists were filled, each
    // standing on its first entry.
    ComPriceDepart->setCurrentIndex(0);
    ComHouse->setCurrentIndex(0);
    ComPrice->setCurrentIndex(0);
    ComWorkSele->setCurrentIndex(0);
    // There are no rows yet, so this shows 0/0 and disables the 结帐明细 button.
    RowColChange();
}

void frmQuery_Center_Orders::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!firstActivation_) return;
    // Only the first activation runs the query; coming back from the bill
    // detail window shows what was there.
    firstActivation_ = false;
    // setChecked() does not emit clicked, so the radio button's handler stays silent; GroupIndex
    // is therefore set by hand and the query started explicitly below.
    Option1[GroupHandCode]->setChecked(true);
    GroupIndex = GroupHandCode;
    TxtHand->setFocus();
    RunOrderQuery();
}

bool frmQuery_Center_Orders::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TxtHand || watched == TxtEmp) {
        auto* edit = static_cast<QLineEdit*>(watched);
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Qt reports the main Enter key and the one on the number pad as different keys.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                RunOrderQuery();
                // Consumes the key; passed on, it would reach the dialog, which treats Enter as a
                // press of its default button.
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            // The event is still passed on below, so the field does its own focus handling as
            // well.
            SelectAllOnceFocused(edit);
        }
    }
    return QDialog::eventFilter(watched, event);
}

OrderQueryInput frmQuery_Center_Orders::input() const
{
    OrderQueryInput in;
    in.from = DTP1[0]->dateTime();
    in.to = DTP1[1]->dateTime();
    if (ComPriceDepart->currentIndex() > 0) in.depart = ComPriceDepart->currentText();
    // Index 0 leaves the field unset. Index 3 takes PriceIDs[3], the third price read; the upper
    // bound guards against a box longer than its id list.
    if (const int k = ComPrice->currentIndex(); k > 0 && k < PriceIDs.size()) in.priceId = PriceIDs.at(k);
    if (const int k = ComWorkSele->currentIndex(); k > 0 && k < TimeTypes.size()) in.timeType = TimeTypes.at(k);
    // Taken as text and not by index, because a room can be typed that is not in the list. With
    // the first entry chosen, the text passed on is (全部) itself.
    in.room = ComHouse->currentText();
    in.hand = TxtHand->text();
    in.emp = TxtEmp->text();
    in.groupIndex = GroupIndex;
    return in;
}

void frmQuery_Center_Orders::RunOrderQuery()
{
    // Focus returns to the hand code field whatever started the query, even if it is refused
    // below, ready for the next entry.
    TxtHand->setFocus();
    const OrderQueryInput in = input();
    if (const QString refusal = OrderQuoteRefusal(in); !refusal.isEmpty()) {
        box::MsgBox(refusal, box::vbInformation, Caption);
        return;
    }
    try {
        // Unlike the check before it, this one sits inside the try, so a database error it raises
        // is reported like a failed query.
        if (const QString refusal = OrderHourRefusal(in.from); !refusal.isEmpty()) {
            box::MsgBox(refusal, box::vbInformation, Caption);
            return;
        }
        const SqlClause fromWhere = BuildOrderFromWhere(in);
        // Rows are read and sorted in a local object first. If the read throws, the grid, the tree
        // and OrderFromWhere still belong together from the previous run.
        grid::GridData data(ReadOrders(fromWhere));
        data.sort(OrderSortText(GroupIndex));
        OrderFromWhere = fromWhere;
        // The rows are moved into the grid, so data must not be used after this line.
        TDBOrders->setData(std::move(data));
        TDBOrders->setCaption(OrderGridCaption(in.from, in.to, GroupIndex, QStringLiteral("yyyy-MM-dd HH:mm")));
    } catch (const db::DbError& e) {
        // The window keeps what it showed and stays usable.
        box::MsgBox(box::withReason(QStringLiteral("查询开单明细时出错。"), CashierReason(e)), box::vbExclamation, Caption);
        return;
    }
    // Not reached after a refusal or a failed read, so the old tree stays with the old rows.
    LoadOrderTree();
}

void frmQuery_Center_Orders::LoadOrderTree()
{
    // Painting is held back while the items are replaced and switched on again once the tree is
    // complete.
    TreeView1->setUpdatesEnabled(false);
    TreeView1->clear();
    // The qualification is needed: the plain name would find this member function, which hides the
    // free function of the same name.
    nodes_ = receipts::LoadOrderTree(OrderFromWhere, GroupIndex);
    QTreeWidgetItem* root = nullptr;
    for (int i = 0; i < nodes_.size(); ++i) {
        const OrderTreeNode& n = nodes_.at(i);
        // The first node becomes the root and the others its direct children, so the tree has two
        // levels at most; node() relies on that.
        auto* item = root ? new QTreeWidgetItem(root) : new QTreeWidgetItem(TreeView1);
        if (!root) root = item;
        item->setText(0, n.text);
        item->setData(0, NodeIndexRole, i);
        if (!n.image.isEmpty()) item->setIcon(0, image(n.image));
    }
    TreeView1->expandAll();
    TreeView1->setUpdatesEnabled(true);
    // Grouped by status, the last child is brought into view; otherwise the first. With five
    // children that is child 4 or child 0. Scrolling selects nothing and applies no filter.
    if (root && root->childCount() > 0)
        TreeView1->scrollToItem(GroupIndex == GroupStatus ? root->child(root->childCount() - 1) : root->child(0));
    // An empty condition asks for the totals of the whole result, as no node has been clicked yet.
    ShowOrderSum({});
}

QTreeWidgetItem* frmQuery_Center_Orders::node(const QString& key) const
{
    QTreeWidgetItem* root = TreeView1->topLevelItem(0);
    if (!root) return nullptr;
    // Keys are not stored in the items but fetched from nodes_ by index; value() returns an empty
    // node for an index out of range instead of failing.
    auto keyOf = [this](QTreeWidgetItem* item) { return nodes_.value(item->data(0, NodeIndexRole).toInt()).key; };
    if (keyOf(root) == key) return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (keyOf(root->child(i)) == key) return root->child(i);
    return nullptr;
}

void frmQuery_Center_Orders::TreeView1_NodeClick(QTreeWidgetItem* item)
{
    if (!item) return;
    const int i = item->data(0, NodeIndexRole).toInt();
    if (i < 0 || i >= nodes_.size()) return;
    // One node yields both a predicate for the rows in the grid and an SQL condition for the
    // totals. They have to select the same orders, or the totals line would not match the rows
    // shown.
    const OrderNodeSelection s = SelectOrderNode(GroupIndex, nodes_.at(i));
    // The predicate itself is tested: a node without one shows all rows again.
    if (s.filter)
        TDBOrders->setFilter(s.filterText, s.filter);
    else
        TDBOrders->clearFilter();
    // The filter changes the number of rows and possibly the current one, so the record count and
    // the button are brought up to date.
    RowColChange();
    ShowOrderSum(s.condition);
}

void frmQuery_Center_Orders::ShowOrderSum(const SqlClause& condition)
{
    try {
        // With the totals switched off, the grid keeps the caption RunOrderQuery() gave it, with
        // times to the minute.
        if (!OrderTotalsShown()) return;
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取系统设置时出错，不显示合计数。"), CashierReason(e)), box::vbExclamation,
                    Caption);
        return;
    }
    // A failure comes back as an empty optional and not as an exception, which is why this call
    // needs no try. The node's condition is applied on top of the clause of the last successful
    // query.
    const std::optional<OrderTotals> totals = ReadOrderTotals(OrderFromWhere, condition);
    if (!totals) {
        // The line would keep the figures of the run before.
        Panel2->clear();
        box::MsgBox(QStringLiteral("读取合计数时出错，原因已记入错误日志。"), box::vbExclamation, Caption);
        return;
    }
    Panel2->setText(OrderTotalsText(*totals));
    // Replaces the caption with one whose times include the seconds.
    TDBOrders->setCaption(OrderGridCaption(DTP1[0]->dateTime(), DTP1[1]->dateTime(), GroupIndex, DateTimeFormat));
}

void frmQuery_Center_Orders::Toolbar_ButtonClick(const QString& key)
{
    // The keys are those given to addButton(); an unknown one does nothing.
    if (key == u"view")
        RunOrderQuery();
    else if (key == u"PayInfo")
        PayInfo();
    else if (key == u"Quit")
        close();
}

void frmQuery_Center_Orders::PayInfo()
{
    if (TDBOrders->currentRow() < 0) return;
    const Money billId = numberOf(TDBOrders->cellValue(QStringLiteral("BillID")));
    // A null BillID counts as 0 through numberOf(), so an order without a bill opens nothing.
    // RowColChange() disables the button by the same test.
    if (billId <= Money()) return;
    // Must be set before the window opens, because frmBillDetail reads PassValue in its
    // constructor.
    PassValue = billId.toString();
    mainwin::OpenTaskWindow(QStringLiteral("frmBillDetail"), Caption);
}

void frmQuery_Center_Orders::RowColChange()
{
    const int rows = TDBOrders->rowCount();
    const int row = TDBOrders->currentRow();
    // The grid counts rows from 0 and gives a negative number for none: row 4 of 20 shows as 5/20,
    // and no current row among 20, given as -1, shows as 0/20.
    Panel1->setText(rows == 0 ? QStringLiteral("0/0")
                              : QStringLiteral("当前记录:%1/%2").arg(row + 1).arg(rows));
    // The row is checked first, so no cell is read when there is no current row.
    const bool settled = row >= 0 && numberOf(TDBOrders->cellValue(QStringLiteral("BillID"))) > Money();
    if (QAction* a = button(QStringLiteral("PayInfo"))) a->setEnabled(settled);
}

void frmQuery_Center_Orders::TDBOrders_HeadClick(int column)
{
    if (column < 0 || column >= TDBOrders->columnCount()) return;
    // sort_ is a member, so it can carry its state from one header click to the next; it is given
    // the data field, not the caption.
    const QString order = sort_.click(TDBOrders->column(column).dataField);
    if (!order.isEmpty()) TDBOrders->sort(order);   // a sort the rows refuse is ignored
    // After sorting, the current row may have another position or hold another order.
    RowColChange();
}

std::optional<QColor> frmQuery_Center_Orders::cellStyle(int row, int column) const
{
    const grid::GridData& data = TDBOrders->data();
    // A row outside the data gets no colour, which also protects the row access below.
    if (row < 0 || row >= data.count()) return std::nullopt;
    const db::Row& r = data.row(row);
    // Only the status cell is coloured by status, matched on the beginning of the text so that
    // anything after it makes no difference. A status that matches none of the three falls through
    // to the next test.
    if (column == statusColumn_) {
        const QString status = r.text(QStringLiteral("BillStatus"));
        if (status.startsWith(StatusClockedOff)) return QColor(224, 255, 192);
        if (status.startsWith(StatusSettled)) return QColor(128, 240, 255);
        if (status.startsWith(StatusLocked)) return QColor(255, 128, 128);
    }
    // Colours the other cells of an order whose DZ_Diff_Time is above zero. A settled order with a
    // value of 10 thus has a blue status cell in an otherwise pink row; null or 0 leaves the
    // grid's own colours.
    if (numberOf(r.value(QStringLiteral("DZ_Diff_Time"))) > Money()) return QColor(255, 192, 192);
    return std::nullopt;
}

} // namespace receipts
