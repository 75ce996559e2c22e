/*
 * Shows one group booking at a time, chosen from a list on the left. A click on a list line stores
 * the number in ShownBookingNo, fills the card, then loads the price and tag grids; the order
 * summary comes last because it works from the tags already in the grid. Its result goes back into
 * the tag grid as value lists and into the label below. A button in a price row opens a panel with
 * prices by clock count, which locks both grids until it is closed. Database errors are reported
 * in a message and leave the dialog open, except for the booking list, which falls back to its
 * head line.
 */
#include "groups/windows/frmGroup_QueryInfo.h"

#include "core/Failures.h"
#include "core/ServerTime.h"
#include "groups/GroupBrowse.h"
#include "groups/GroupOrderSummary.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/GridFormat.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace groups {

namespace {

const QString Caption = QStringLiteral("查询团体预约信息");
// Item data slot for the line's key, kept apart from the visible text so that a click need not
// parse what is displayed.
constexpr int KeyRole = Qt::UserRole + 1;
// These captions serve as lookup keys for value lists, footers and column indexes, so they must
// equal the captions given to the grids in the constructor.
const QString ItemColumn = QStringLiteral("项目名称");
const QString TagColumn = QStringLiteral("手牌号");
const QString EmpColumn = QStringLiteral("上钟技师");
const QString ItemsColumn = QStringLiteral("开单明细");

} // namespace

frmGroup_QueryInfo::frmGroup_QueryInfo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGroup_QueryInfo"));
    setWindowTitle(Caption);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(1024, 700);
    setWindowState(Qt::WindowMaximized);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeView1_NodeClick(item); });

    // The booking card: shown, never saved.
    Frame1 = new QGroupBox(QStringLiteral("团体预约基本信息"), this);
    Label2 = new QLabel(Frame1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label2->setAlignment(Qt::AlignCenter);
    Combo2 = new QComboBox(Frame1);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo2->setEditable(true);
    // Editable with a read-only line edit: setEditText() can then show a name that is not among
    // the box's items, while the user can't type over it.
    Combo2->lineEdit()->setReadOnly(true);
    DTP1 = new QDateTimeEdit(Frame1);
    DTP1->setObjectName(QStringLiteral("DTP1"));
    DTP1->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    DTP1->setReadOnly(true);
    // Counted from 1 so that the index matches the number in the object name, Text1 to Text9.
    for (int i = 1; i <= 9; ++i) {
        Text[i] = new QLineEdit(Frame1);
        Text[i]->setObjectName(QStringLiteral("Text%1").arg(i));
        Text[i]->setReadOnly(true);
    }
    // Enter walks from the group name to the arrival time and on to the guests.
    Combo2->installEventFilter(this);
    DTP1->installEventFilter(this);
    auto* card = new QFormLayout(Frame1);
    card->addRow(QStringLiteral("预约号"), Label2);
    card->addRow(QStringLiteral("团体名称"), Combo2);
    card->addRow(QStringLiteral("预到时间"), DTP1);
    // The number is the index into Text, the list order is the order on the card: the phone in box
    // 9 stands above the remark in box 8. TreeView1_NodeClick() fills the boxes by the same
    // numbers, so both lists must change together.
    const QList<QPair<const char*, int>> boxes{{"预到客人数", 1}, {"领队人数", 2}, {"预约上钟数", 3}, {"一个钟指导价格", 4},
                                               {"二个钟指导价格", 5}, {"三个钟指导价格", 6}, {"联系人", 7}, {"联系电话", 9},
                                               {"备  注", 8}};
    for (const auto& [caption, i] : boxes) card->addRow(QString::fromUtf8(caption), Text[i]);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setCaption(QStringLiteral("消费项目优惠价格设置"));
    {
        QVector<grid::GridColumn> c{grid::gridColumn("ID", "ID"),           grid::gridColumn("BookingNo", "BookingNo"),
                                    grid::gridColumn("项目名称", "PriceID"), grid::gridColumn("项目分组", "PriceGroup"),
                                    grid::gridColumn("领队结帐价", "Guide_Price"), grid::gridColumn("客人结帐价", "Guest_Price"),
                                    grid::gridColumn("明细定义", "")};
        c[0].visible = c[1].visible = false;
        TDBGrid1->setColumns(c);
        // Column 6 counts from 0 and includes the two hidden columns. It has no field of its own,
        // and TDBGrid1_ButtonClick() tests for the same 6, so a column inserted before it means
        // changing both places.
        TDBGrid1->setButtonColumn(6, QStringLiteral("明细定义"));
    }
    connect(TDBGrid1, &grid::DataGrid::buttonClicked, this, &frmGroup_QueryInfo::TDBGrid1_ButtonClick);

    TDBGrid2 = new grid::DataGrid(this);
    TDBGrid2->setObjectName(QStringLiteral("TDBGrid2"));
    TDBGrid2->setCaption(QStringLiteral("手牌号发放明细表"));
    {
        // Three columns read the same HandCode field. The first shows the tag itself; for the
        // other two ShowOrderSummary() sets value lists that translate the tag into its
        // technicians and its items.
        QVector<grid::GridColumn> c{grid::gridColumn("ID", "ID"),         grid::gridColumn("BookingNo", "BookingNo"),
                                    grid::gridColumn("手牌号", "HandCode"), grid::gridColumn("上钟技师", "HandCode"),
                                    grid::gridColumn("开单明细", "HandCode"),
                                    grid::gridColumn("结帐时间", "RecvTime", QStringLiteral("mm-dd hh:mm"))};
        c[0].visible = c[1].visible = false;
        TDBGrid2->setColumns(c);
    }
    connect(TDBGrid2, &grid::DataGrid::currentRowChanged, this, [this] {
        // Counts the record set behind the grid, not the rows on view.
        TDBGrid2->setFooter(TagColumn, QStringLiteral("手牌总数: ") + QString::number(TDBGrid2->data().recordSet().size()));
    });

    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label4->setStyleSheet(QStringLiteral("QLabel { color: #800000; }"));
    Label4->setWordWrap(true);
    // Room for two lines of text plus 8 pixels: a font 16 pixels high gives 40.
    Label4->setMinimumHeight(Label4->fontMetrics().height() * 2 + 8);

    auto* left = new QVBoxLayout;
    left->addWidget(TreeView1, 1);
    left->addWidget(Frame1);
    auto* right = new QVBoxLayout;
    right->addWidget(TDBGrid1, 2);
    right->addWidget(TDBGrid2, 3);
    right->addWidget(Label4);
    auto* main = new QHBoxLayout(this);
    main->addLayout(left, 0);
    main->addLayout(right, 1);

    // The clock-count panel, laid over the grids while shown.
    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Picture1->setAutoFillBackground(true);
    Label3 = new QLabel(QStringLiteral("按钟数价格设置"), Picture1);
    Label3->setObjectName(QStringLiteral("Label3"));
    TDBGrid3 = new grid::DataGrid(Picture1);
    TDBGrid3->setObjectName(QStringLiteral("TDBGrid3"));
    {
        QVector<grid::GridColumn> c{grid::gridColumn("钟数", "ItemNum"), grid::gridColumn("领队结帐价", "Guide_Price"),
                                    grid::gridColumn("客人结帐价", "Guest_Price"), grid::gridColumn("BookingNo", "BookingNo"),
                                    grid::gridColumn("PriceID", "PriceID")};
        c[3].visible = c[4].visible = false;
        TDBGrid3->setColumns(c);
    }
    Command2 = new QPushButton(QStringLiteral("关 闭"), Picture1);
    Command2->setObjectName(QStringLiteral("Command2"));
    connect(Command2, &QPushButton::clicked, this, &frmGroup_QueryInfo::Command2_Click);
    auto* panel = new QVBoxLayout(Picture1);
    panel->addWidget(Label3);
    panel->addWidget(TDBGrid3, 1);
    panel->addWidget(Command2, 0, Qt::AlignRight);
    // The size is fixed here, and placePanel() uses the width to centre the panel.
    Picture1->resize(460, 300);
    Picture1->hide();

    // The item column shows the names of the items that earn commission.
    try {
        QVector<QPair<QString, QString>> names;
        for (const auto& n : BookingItemNames(db::AdoConn())) names.append(n);
        TDBGrid1->setValueList(ItemColumn, names);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取项目名称时出错，表格显示项目编号。"), CashierReason(e)), box::vbExclamation, Caption);
    }
    // Runs whether or not the item names could be read, so the booking list doesn't depend on
    // them.
    SetTreeView();
}

// Rebuilds the list from nothing. Every line is a top-level item, the head line included, and
// carries its key for the click handler.
void frmGroup_QueryInfo::SetTreeView()
{
    TreeView1->clear();
    QVector<BookingListLine> lines;
    try {
        lines = BookingListLines(db::AdoConn(), QueryServerTime());
    } catch (const db::DbError&) {
        // The list is best effort: without the bookings only the head line shows.
        lines = {{QStringLiteral("root"), BookingListHead}};
    }
    QTreeWidgetItem* last = nullptr;
    for (const BookingListLine& l : lines) {
        auto* item = new QTreeWidgetItem(TreeView1);
        item->setText(0, l.text);
        item->setData(0, KeyRole, l.key);
        // The head line stands for no booking: it gets no folder icon, and a click on it is
        // ignored.
        if (l.key != u"root") item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        last = item;
    }
    // Brings the end of the list into view; last stays null if there were no lines.
    if (last) TreeView1->scrollToItem(last);
}

void frmGroup_QueryInfo::TreeView1_NodeClick(QTreeWidgetItem* node)
{
    if (!node) return;
    const QString key = node->data(0, KeyRole).toString();
    if (key == u"root") return;
    // Stored as a member because ShowOrderSummary() uses it later, after the grids are loaded.
    ShownBookingNo = BookingNoOfKey(key);
    // A preset for bookings without an arrival time: server time plus 21600 seconds, so 10:00
    // gives 16:00. A BookingDate that is not null replaces it below.
    DTP1->setDateTime(wsclock::parse(GetServerTime()).addSecs(6 * 3600));
    Label2->setText(ShownBookingNo);
    if (ShownBookingNo.isEmpty()) return;
    std::optional<db::Row> booking;
    try {
        booking = ReadBookingCard(db::AdoConn(), ShownBookingNo);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取团体预约信息时出错。"), CashierReason(e)), box::vbExclamation, Caption);
        return;
    }
    if (!booking) {
        // Deleted since the list was built: the rest still shows the booking before.
        Label2->clear();
        return;
    }
    const db::Row& b = *booking;
    Combo2->setEditText(b.text(QStringLiteral("GroupName")));
    if (!b.isNull(QStringLiteral("BookingDate"))) DTP1->setDateTime(wsclock::parse(b.text(QStringLiteral("BookingDate"))));
    // Box number and field name, with the numbers used for the card's rows in the constructor.
    const QList<QPair<int, const char*>> fields{{1, "Booking_GuestNum"}, {2, "GuideNum"},       {3, "Booking_SZNum"},
                                                {4, "Hint_Money_one"},   {5, "Hint_Money_Two"}, {6, "Hint_Money_Three"},
                                                {7, "GuideName"},        {9, "TelNo"},          {8, "Remark"}};
    for (const auto& [i, field] : fields) {
        const QVariant value = b.value(QString::fromLatin1(field));
        // Amounts in their shortest form on both engines (120, not 120.0000).
        const bool amount = i >= 4 && i <= 6 && !value.isNull();
        Text[i]->setText(amount ? b.money(QString::fromLatin1(field)).toString() : grid::plainText(value));
    }
    LoadBookingGrids(ShownBookingNo);
}

// Prices and tags are read under one try, and the summary is reached only when both succeeded,
// since it takes its tags from TDBGrid2.
void frmGroup_QueryInfo::LoadBookingGrids(const QString& bookingNo)
{
    try {
        db::Database& db = db::AdoConn();
        TDBGrid1->setRows(ReadBookingPrices(db, bookingNo));
        TDBGrid2->setRows(ReadBookingTags(db, bookingNo));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取团体预约的价格及手牌时出错。"), CashierReason(e)), box::vbExclamation, Caption);
        return;
    }
    ShowOrderSummary();
}

void frmGroup_QueryInfo::ShowOrderSummary()
{
    // Cleared before anything can end the method, so a booking without tags, or a failed read,
    // never shows the census of the booking before.
    Label4->clear();
    QVector<SummaryTag> tags;
    // Each tag goes in with a flag that is true once its RecvTime is filled.
    for (const db::Row& r : TDBGrid2->data().recordSet())
        tags.append({r.text(QStringLiteral("HandCode")), !r.isNull(QStringLiteral("RecvTime"))});
    if (tags.isEmpty()) return;
    OrderSummary s;
    try {
        // The prefix selects the namespace function; the plain name would find this member, which
        // takes no arguments.
        s = groups::ShowOrderSummary(db::AdoConn(), ShownBookingNo, tags);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取手牌开单明细时出错。"), CashierReason(e)), box::vbExclamation, Caption);
        return;
    }
    // Both lists are keyed by tag number, the value that the two translated columns hold.
    QVector<QPair<QString, QString>> emps, items;
    for (const TagSummary& t : s.tags) {
        emps.append({t.handCode, t.technicians});
        items.append({t.handCode, t.items});
    }
    TDBGrid2->setValueList(EmpColumn, emps);
    TDBGrid2->setValueList(ItemsColumn, items);
    Label4->setText(s.census);
}

void frmGroup_QueryInfo::TDBGrid1_ButtonClick(int column, int row)
{
    // Ignores buttons of other columns and row numbers outside the loaded data, which is read by
    // that row next.
    if (column != 6 || row < 0 || row >= TDBGrid1->data().count()) return;
    const db::Row& r = TDBGrid1->data().row(row);
    const QString booking = r.text(QStringLiteral("BookingNo"));
    // The name as displayed, after the value list has translated PriceID. It ends up in the
    // panel's title, and a row with no name or booking opens no panel.
    const QString shownName = TDBGrid1->displayText(TDBGrid1->columnIndex(ItemColumn), row);
    if (booking.isEmpty() || shownName.isEmpty()) return;
    try {
        // Loaded before anything is locked or shown, so a failed read leaves the panel closed and
        // the grids usable.
        TDBGrid3->setRows(ReadBookingClockPrices(db::AdoConn(), booking, r.text(QStringLiteral("PriceID"))));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取按钟数价格时出错。"), CashierReason(e)), box::vbExclamation, Caption);
        return;
    }
    Label3->setText(QStringLiteral("按钟数设置上钟价格 ------ ") + shownName);
    // Both grids stay locked while the panel is open, so no other row's button can be pressed
    // under it. Command2_Click() is the counterpart and must release whatever is locked here.
    TDBGrid1->setEnabled(false);
    TDBGrid2->setEnabled(false);
    placePanel();
    Picture1->show();
    Picture1->raise();
}

void frmGroup_QueryInfo::Command2_Click()
{
    TDBGrid1->setEnabled(true);
    TDBGrid2->setEnabled(true);
    Picture1->hide();
}

// Keeps the panel centred when the dialog changes size, even while it is hidden. Qt holds back the
// resize event until the dialog is first shown, so the resize() in the constructor does not get
// here before Picture1 exists.
void frmGroup_QueryInfo::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placePanel();
}

bool frmGroup_QueryInfo::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == Combo2 || watched == DTP1) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key, Enter the one on the keypad. Returning true consumes the key,
        // which keeps it from QDialog's own handling of Enter. The cast below gives both branches
        // of the choice a common pointer type.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            (watched == Combo2 ? static_cast<QWidget*>(DTP1) : Text[1])->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmGroup_QueryInfo::placePanel()
{
    const QRect over = TDBGrid1->geometry();
    // Centred on the price grid, at a fixed height in the dialog. With the grid at 300 and 700
    // wide, the 460 wide panel starts at 300 + 240 / 2 = 420. A grid narrower than the panel makes
    // the offset negative, so the panel sticks out on both sides.
    Picture1->move(over.left() + (over.width() - Picture1->width()) / 2, 133);
}

} // namespace groups
