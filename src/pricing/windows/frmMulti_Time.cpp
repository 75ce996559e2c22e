/*
 * Shows the time-of-day price periods and lets the cashier edit a period's times, weekdays and
 * remark; items and price tiers are only read. The chosen item lives in priceId_ and nodeText_,
 * the chosen period is the current row of TdbMT, and LoadPriceGrid combines both to fill the tier
 * grid and its caption. The button in a weekday cell opens the Picture1 panel and locks the tree
 * and both grids. Saving or cancelling ends in closePanel, which unlocks them.
 */
#include "pricing/windows/frmMulti_Time.h"

#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/db/Dialect.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTime>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QSet>
#include <QVBoxLayout>

#include <functional>

namespace {

// Carries no quotes, while item keys are wrapped in single quotes, so even an item coded root has
// a different key.
const QString kRootKey = QStringLiteral("root");
// Ends the stored WeekDay text when the next-day box is ticked. weekDayText writes it and
// TdbMT_ButtonClick looks for it, so both depend on the same spelling.
const QString kNextDay = QStringLiteral("/次日");

QFont windowFont()
{
    QFont f;
    // Qt takes the first family that is installed, so the order is the order of preference.
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(9);
    return f;
}

// The image list: 2 a plain item, 3 an item with time-period prices.
QIcon itemIcon(int image)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Any value other than 3 gets the plain sheet.
    if (image == 3) {
        p.setPen(QPen(QColor(0, 90, 170), 1.5));
        p.setBrush(QColor(255, 244, 200));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 8), QPointF(8, 4));
        p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
    } else {
        p.setPen(QColor(110, 110, 110));
        p.setBrush(QColor(235, 235, 235));
        p.drawRect(QRectF(3.5, 2.5, 9, 11));
        p.drawLine(QPointF(5.5, 6), QPointF(10.5, 6));
        p.drawLine(QPointF(5.5, 9), QPointF(10.5, 9));
    }
    return QIcon(pm);
}

// A time of day as "HH:mm:ss" (a datetime gives its time part); other
// text stays as stored.
QString clockText(const QString& stored)
{
    QString t = stored.trimmed();
    // Only what follows the last space is parsed, which drops a leading date. The formats are
    // tried in turn, so 8:30 comes out as 08:30:00, the one form the edit panel can parse.
    const int space = t.lastIndexOf(u' ');
    if (space >= 0) t = t.mid(space + 1);
    for (const char* f : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
        const QTime tm = QTime::fromString(t, QString::fromLatin1(f));
        if (tm.isValid()) return tm.toString(QStringLiteral("HH:mm:ss"));
    }
    // Gives back the text untrimmed. The edit panel cannot parse such a value and shows 00:00:00
    // for it.
    return stored;
}

// Leaves out the editable flag, so a period can be changed only through the panel. The caller
// passes the item to a table, which then owns it.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(align);
    return item;
}

// Starts without rows; loadPeriods and LoadPriceGrid set the row count on each load. Single
// selection of whole rows fits the use of the current row as the chosen period.
QTableWidget* grid(QWidget* parent, const QStringList& headers)
{
    auto* g = new QTableWidget(0, headers.size(), parent);
    g->setHorizontalHeaderLabels(headers);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->setDefaultSectionSize(20);
    g->verticalHeader()->setFixedWidth(14);
    g->horizontalHeader()->setHighlightSections(false);
    return g;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    // Without this the palette's Window colour set below would not be painted behind the text.
    l->setAutoFillBackground(true);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setMinimumHeight(20);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(212, 208, 200));
    l->setPalette(pal);
    return l;
}

// A small button at the right of every cell of one column.
class CellButtonDelegate : public QStyledItemDelegate {
public:
    CellButtonDelegate(QObject* parent, std::function<void(int)> clicked)
        : QStyledItemDelegate(parent), clicked_(std::move(clicked)) {}

    // Used for both drawing and hit testing, so the visible button and the clickable area stay the
    // same. In a cell from x 0 to 149 the button covers 132 to 148.
    static QRect buttonRect(const QRect& cell) { return QRect(cell.right() - 17, cell.top() + 1, 17, cell.height() - 2); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Draws the cell's own text in a narrowed copy of the option, so that it stops short of
        // the button: in a cell ending at 149, the text ends at 131.
        QStyleOptionViewItem text(option);
        text.rect.setRight(option.rect.right() - 18);
        QStyledItemDelegate::paint(painter, text, index);
        QStyleOptionButton b;
        b.rect = buttonRect(option.rect);
        b.text = QStringLiteral("…");
        // Takes the enabled state from the cell, so the button looks disabled while the open panel
        // locks the grid.
        b.state = QStyle::State_Raised | (option.state & QStyle::State_Enabled);
        const QWidget* w = option.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &b, painter, w);
    }

    // The view offers mouse events to the delegate even though the grid has no edit triggers,
    // which is why the button works in a read-only table.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton && buttonRect(option.rect).contains(me->position().toPoint())) {
                // The row is enough, as the delegate serves a single column. Returning true tells
                // the view that the event has been dealt with.
                clicked_(index.row());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    std::function<void(int)> clicked_;
};

} // namespace

frmMulti_Time::frmMulti_Time(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("分时段价格设置"));
    setFont(windowFont());
    resize(900, 600);

    auto* itemsLabel = new QLabel(QStringLiteral("项目："), this);
    TreeView2 = new QTreeWidget(this);
    TreeView2->setHeaderHidden(true);
    TreeView2->setRootIsDecorated(false);
    TreeView2->setMinimumWidth(260);

    TdbMTCaption = caption(QStringLiteral("时间段设置"), this);
    TdbMT = grid(this, {QStringLiteral("开始时间"), QStringLiteral("结束时间"), QStringLiteral("适用日期"),
                        QStringLiteral("备注"), QStringLiteral("ID")});
    // The hidden ID is the key that LoadPriceGrid and Command1_Click read back through periodText,
    // so the column must stay filled.
    TdbMT->setColumnHidden(MtId, true);
    TdbMT->setColumnWidth(MtStart, 80);
    TdbMT->setColumnWidth(MtEnd, 80);
    TdbMT->setColumnWidth(MtWeekDay, 150);
    TdbMT->horizontalHeader()->setStretchLastSection(true);
    // A table does not take ownership of a column delegate; the parent given here is what frees
    // it.
    TdbMT->setItemDelegateForColumn(MtWeekDay, new CellButtonDelegate(TdbMT, [this](int row) { TdbMT_ButtonClick(row); }));

    TdbPriceCaption = caption(QString(), this);
    TdbPrice = grid(this, {QStringLiteral("ID"), QStringLiteral("Multi_Time_ID"), QStringLiteral("PriceID"),
                           QStringLiteral("钟数"), QStringLiteral("价格"), QStringLiteral("实际时间  (分钟)"),
                           QStringLiteral("登录人"), QStringLiteral("登录时间")});
    for (int c : {PrId, PrPeriod, PrPriceId}) TdbPrice->setColumnHidden(c, true);
    TdbPrice->setColumnWidth(PrNum, 60);
    TdbPrice->setColumnWidth(PrPrice, 80);
    TdbPrice->setColumnWidth(PrTimeLen, 110);
    TdbPrice->setColumnWidth(PrUser, 60);
    TdbPrice->horizontalHeader()->setStretchLastSection(true);

    // The period's details.
    Picture1 = new QFrame(this);
    Picture1->setFrameShape(QFrame::Box);
    Picture1->setFixedWidth(210);
    DTP1 = new QTimeEdit(Picture1);
    DTP2 = new QTimeEdit(Picture1);
    for (QTimeEdit* t : {DTP1, DTP2}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    List1 = new QListWidget(Picture1);
    Check1 = new QCheckBox(QStringLiteral("为次日"), Picture1);
    Text1 = new QLineEdit(Picture1);
    // The same length that addMissingColumns gives the BG column.
    Text1->setMaxLength(40); // Multi_Times.BG
    Command1 = new QPushButton(QStringLiteral("保 存"), Picture1);
    Command2 = new QPushButton(QStringLiteral("取 消"), Picture1);
    auto* panel = new QGridLayout(Picture1);
    panel->addWidget(new QLabel(QStringLiteral("开始时间:"), Picture1), 0, 0);
    panel->addWidget(DTP1, 0, 1);
    panel->addWidget(new QLabel(QStringLiteral("结束时间:"), Picture1), 1, 0);
    panel->addWidget(DTP2, 1, 1);
    panel->addWidget(new QLabel(QStringLiteral("适用日期："), Picture1), 2, 0, Qt::AlignTop);
    panel->addWidget(List1, 2, 1);
    panel->addWidget(Check1, 3, 1);
    panel->addWidget(new QLabel(QStringLiteral("备注："), Picture1), 4, 0);
    panel->addWidget(Text1, 4, 1);
    auto* panelButtons = new QHBoxLayout;
    panelButtons->addWidget(Command1);
    panelButtons->addWidget(Command2);
    panel->addLayout(panelButtons, 5, 0, 1, 2);
    Picture1->hide();

    Label2 = new QLabel(QStringLiteral("注意：当在收费价目表中的“允许时段优惠价目”为允许值和“优惠价格组”不为空时，此设置才可有效。"),
                        this);
    Label2->setWordWrap(true);
    QPalette notePalette = Label2->palette();
    notePalette.setColor(QPalette::WindowText, QColor(192, 0, 0));
    Label2->setPalette(notePalette);

    auto* left = new QVBoxLayout;
    left->addWidget(itemsLabel);
    left->addWidget(TreeView2);
    auto* periods = new QHBoxLayout;
    auto* periodGrid = new QVBoxLayout;
    periodGrid->setSpacing(0);
    periodGrid->addWidget(TdbMTCaption);
    periodGrid->addWidget(TdbMT);
    periods->addLayout(periodGrid);
    periods->addWidget(Picture1);
    auto* right = new QVBoxLayout;
    right->addLayout(periods, 1);
    auto* priceGrid = new QVBoxLayout;
    priceGrid->setSpacing(0);
    priceGrid->addWidget(TdbPriceCaption);
    priceGrid->addWidget(TdbPrice);
    right->addLayout(priceGrid, 1);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(body, 1);
    all->addWidget(Label2);

    // itemClicked comes from mouse clicks only, not from setCurrentItem, so buildTree has to set
    // the chosen item itself.
    connect(TreeView2, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { TreeView2_NodeClick(node); });
    // Also fires when the current cell moves within one row, in which case the same tiers are read
    // again.
    connect(TdbMT, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) { LoadPriceGrid(); });
    connect(Command1, &QPushButton::clicked, this, &frmMulti_Time::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmMulti_Time::Command2_Click);

    // Load: the weekdays, the items (the first one chosen), the columns the
    // tables may lack, then the periods.
    for (const char* day : {"  星期一", "  星期二", "  星期三", "  星期四", "  星期五", "  星期六", "  星期日"}) {
        // The position in the list is the stored number less one: Monday at index 0 is stored as
        // 1, Sunday at index 6 as 7. Reordering the entries would change the meaning of stored
        // periods.
        auto* entry = new QListWidgetItem(QString::fromUtf8(day), List1);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
    }
    // The columns must be in place before loadPeriods, which reads WeekDay and BG by name.
    // buildTree already calls LoadPriceGrid while the period grid is empty; loadPeriods calls it
    // again once a period is current.
    buildTree();
    addMissingColumns();
    loadPeriods();
}

void frmMulti_Time::buildTree()
{
    TreeView2->clear();
    // Takes index 0 of the top level, so the items start at index 1. They are its siblings, not
    // its children.
    auto* root = new QTreeWidgetItem(TreeView2, {QStringLiteral("   --- 所有项目 ---")});
    root->setData(0, KeyRole, kRootKey);
    root->setData(0, ImageRole, 0);
    // A failing read leaves the tree as far as it came, and says why.
    try {
        db::Database& conn = db::AdoConn();
        // Holds the item codes in lower case, so codes that differ only in case still match when
        // the icon is chosen below.
        QSet<QString> timed;
        for (const db::Row& r : conn.query(QStringLiteral("SELECT DISTINCT PriceID FROM MultiTime_Prices")))
            timed.insert(r.text(QStringLiteral("PriceID")).toLower());
        for (const db::Row& r : conn.query(QStringLiteral("SELECT PriceType, PriceID, PriceName, Price FROM Prices"
                                                          " WHERE PriceID IS NOT NULL ORDER BY PriceID"))) {
            const QString id = r.text(QStringLiteral("PriceID"));
            // The query drops null codes; this drops empty ones and those made of blanks.
            if (id.trimmed().isEmpty()) continue;
            const int image = timed.contains(id.toLower()) ? 3 : 2;
            auto* node = new QTreeWidgetItem(
                TreeView2, {u'(' + id + u')' + r.text(QStringLiteral("PriceName")) + QStringLiteral(" -- ")
                                + r.money(QStringLiteral("Price")).toString()});
            // The quotes are part of the key. Readers strip them with mid(1, size - 2): 'A01' has
            // five characters and gives back the three of A01.
            node->setData(0, KeyRole, QString(u'\'' + id + u'\''));
            node->setData(0, ImageRole, image);
            node->setIcon(0, itemIcon(image));
        }
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取项目列表时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    // More than one entry means at least one item besides the root. This also holds after a read
    // that failed partway, so the items loaded by then can still be used.
    if (TreeView2->topLevelItemCount() > 1) {
        QTreeWidgetItem* first = TreeView2->topLevelItem(1);
        TreeView2->setCurrentItem(first);
        const QString key = first->data(0, KeyRole).toString();
        priceId_ = key.mid(1, key.size() - 2);
        nodeText_ = first->text(0);
        LoadPriceGrid();
    }
}

void frmMulti_Time::addMissingColumns()
{
    // Best effort, as at start-up: a column that cannot be added is left out.
    try {
        db::Database& conn = db::AdoConn();
        const db::Dialect& d = conn.dialect();
        if (!conn.columnExists(QStringLiteral("MultiTime_Prices"), QStringLiteral("TimeLen")))
            conn.tryExec(d.addColumnSql(QStringLiteral("MultiTime_Prices"), QStringLiteral("TimeLen"),
                                        d.columnType(db::ColumnType::Int)));
        if (!conn.columnExists(QStringLiteral("Multi_Times"), QStringLiteral("WeekDay"))) {
            conn.tryExec(d.addColumnSql(QStringLiteral("Multi_Times"), QStringLiteral("WeekDay"),
                                        d.columnType(db::ColumnType::VarChar, 20)));
            if (!conn.columnExists(QStringLiteral("Multi_Times"), QStringLiteral("BG")))
                conn.tryExec(d.addColumnSql(QStringLiteral("Multi_Times"), QStringLiteral("BG"),
                                            d.columnType(db::ColumnType::VarChar, 40)));
        }
    } catch (const db::DbError& e) {
        // Goes to the log and not to the cashier, and the window carries on loading.
        WriteErrorLog(QStringLiteral("为多时段价格补加字段时出错：") + e.reason());
    }
}

void frmMulti_Time::loadPeriods()
{
    // Declared outside the try, so a failed read leaves it empty: the cashier sees the message and
    // then an empty grid, not stale rows.
    db::RecordSet rs;
    try {
        rs = db::AdoConn().query(QStringLiteral("SELECT * FROM Multi_Times ORDER BY StartTime"));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取时段时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    // Changing the row count or the current cell could otherwise run LoadPriceGrid through
    // currentCellChanged while rows are half filled. It is called once at the end instead.
    const QSignalBlocker quiet(TdbMT);
    TdbMT->setRowCount(rs.size());
    for (int i = 0; i < rs.size(); ++i) {
        const db::Row& r = rs.at(i);
        TdbMT->setItem(i, MtStart, cell(clockText(r.text(QStringLiteral("StartTime")))));
        TdbMT->setItem(i, MtEnd, cell(clockText(r.text(QStringLiteral("EndTime")))));
        TdbMT->setItem(i, MtWeekDay, cell(r.text(QStringLiteral("WeekDay"))));
        TdbMT->setItem(i, MtRemark, cell(r.text(QStringLiteral("BG"))));
        TdbMT->setItem(i, MtId, cell(r.text(QStringLiteral("ID"))));
    }
    // The tiers of the first period are shown at once.
    if (rs.size() > 0) TdbMT->setCurrentCell(0, MtStart);
    // Needed without any period too, as it then clears the tiers and resets the caption.
    LoadPriceGrid();
}

// Gives an empty string for row -1, which is what currentRow returns when nothing is current, and
// for a cell without an item. Callers can therefore pass the current row unchecked.
QString frmMulti_Time::periodText(int row, int column) const
{
    const QTableWidgetItem* item = row >= 0 ? TdbMT->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

// Refills the tier grid and caption from the chosen item and the current period. It has to run
// after either of them changes, and after the period's own text changes, because the caption
// repeats it.
void frmMulti_Time::LoadPriceGrid()
{
    const int row = TdbMT->currentRow();
    db::RecordSet rs;
    try {
        // Without a chosen item nothing is read and the grid is emptied. Without a current period
        // the empty ID text converts to 0, and the query runs with that.
        if (!priceId_.isEmpty())
            rs = db::AdoConn().query(QStringLiteral("SELECT * FROM MultiTime_Prices WHERE Multi_Time_ID = ?"
                                                    " AND PriceID = ? ORDER BY ItemNum"),
                                     {periodText(row, MtId).toLongLong(), priceId_});
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取时段价格时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    const Qt::Alignment number = Qt::AlignRight | Qt::AlignVCenter;
    TdbPrice->setRowCount(rs.size());
    for (int i = 0; i < rs.size(); ++i) {
        const db::Row& r = rs.at(i);
        TdbPrice->setItem(i, PrId, cell(r.text(QStringLiteral("ID"))));
        TdbPrice->setItem(i, PrPeriod, cell(r.text(QStringLiteral("Multi_Time_ID"))));
        TdbPrice->setItem(i, PrPriceId, cell(r.text(QStringLiteral("PriceID"))));
        TdbPrice->setItem(i, PrNum, cell(r.money(QStringLiteral("ItemNum")).toString(), number));
        // A null price stays blank, which keeps it apart from a price of 0.00.
        TdbPrice->setItem(i, PrPrice, cell(r.isNull(QStringLiteral("ItemPrice"))
                                               ? QString()
                                               : r.money(QStringLiteral("ItemPrice")).toFixed(2),
                                           number));
        TdbPrice->setItem(i, PrTimeLen, cell(r.text(QStringLiteral("TimeLen")), number));
        TdbPrice->setItem(i, PrUser, cell(r.text(QStringLiteral("UserCode"))));
        TdbPrice->setItem(i, PrTime, cell(r.text(QStringLiteral("ModiTime"))));
    }
    // Reads, for example, as the item's text followed by ",1,2, 08:00:00--12:00:00 价格表". The days
    // and times come from the grid cells, not from the database.
    TdbPriceCaption->setText(nodeText_ + QStringLiteral("  ") + periodText(row, MtWeekDay) + u' '
                             + periodText(row, MtStart) + QStringLiteral("--") + periodText(row, MtEnd)
                             + QStringLiteral(" 价格表"));
}

void frmMulti_Time::TreeView2_NodeClick(QTreeWidgetItem* node)
{
    // A click on the heading entry keeps the item chosen before, along with its tiers.
    if (!node || node->data(0, KeyRole).toString() == kRootKey) return;
    const QString key = node->data(0, KeyRole).toString();
    priceId_ = key.mid(1, key.size() - 2);
    nodeText_ = node->text(0);
    LoadPriceGrid();
}

// Opens the panel for the clicked row and fills it from the grid cells, without reading the
// database again.
void frmMulti_Time::TdbMT_ButtonClick(int row)
{
    if (row < 0 || row >= TdbMT->rowCount()) return;
    // The button can be clicked in a row that is not current. Command1_Click stores into the
    // current row, so the two must agree before the panel opens.
    if (TdbMT->currentRow() != row) TdbMT->setCurrentCell(row, MtWeekDay);
    Picture1->show();
    // While the panel is open, neither the period nor the item can be changed with the mouse or
    // keyboard, so saving hits the row the panel was filled from.
    TdbMT->setEnabled(false);
    TdbPrice->setEnabled(false);
    TreeView2->setEnabled(false);

    // Text that is not a full HH:mm:ss time, an empty cell included, starts the field at midnight.
    const auto time = [](const QString& text) {
        const QTime t = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
        return t.isValid() ? t : QTime(0, 0);
    };
    DTP1->setTime(time(periodText(row, MtStart)));
    DTP2->setTime(time(periodText(row, MtEnd)));
    const QString weekDay = periodText(row, MtWeekDay);
    // Looks for each digit together with the comma after it: ",1,3,/次日" ticks Monday and
    // Wednesday. The leading comma is not needed, so "1,3," is read the same way.
    for (int d = 1; d <= 7; ++d)
        List1->item(d - 1)->setCheckState(weekDay.contains(QString::number(d) + u',') ? Qt::Checked : Qt::Unchecked);
    Check1->setChecked(weekDay.contains(kNextDay));
    Text1->setText(periodText(row, MtRemark));
}

// Builds the form that TdbMT_ButtonClick reads back: Monday and Wednesday with the next-day box
// give ",1,3,/次日". With no day ticked the text is empty, or just the suffix. All seven days plus
// the suffix make 18 characters, against the 20 declared for the column in addMissingColumns.
QString frmMulti_Time::weekDayText() const
{
    QString text;
    for (int d = 1; d <= List1->count(); ++d) {
        if (List1->item(d - 1)->checkState() != Qt::Checked) continue;
        // Only the first ticked day adds a comma in front; every ticked day adds one behind.
        if (text.isEmpty()) text += u',';
        text += QString::number(d) + u',';
    }
    if (Check1->isChecked()) text += kNextDay;
    return text;
}

// Stores the panel into the current period row, then closes the panel. The
// panel stays open when the times are equal or the row was not stored.
void frmMulti_Time::Command1_Click()
{
    // Only equal times are refused. A start later than the end, such as 22:00:00 to 02:00:00, is
    // accepted with or without the next-day box.
    if (DTP1->time() == DTP2->time()) {
        box::MsgBox(QStringLiteral("开始时间与结束时间不能相同"), box::vbInformation, windowTitle());
        DTP2->setFocus();
        return;
    }
    const int row = TdbMT->currentRow();
    if (row < 0) return;
    const QString start = DTP1->time().toString(QStringLiteral("HH:mm:ss"));
    const QString end = DTP2->time().toString(QStringLiteral("HH:mm:ss"));
    const QString weekDay = weekDayText();
    const QString remark = Text1->text();
    const QString failed = QStringLiteral("时段没有保存，");
    try {
        // The affected-row count tells a stored period from one whose ID no longer matches a row.
        // The grid cells are changed only after this has succeeded.
        const int stored = db::AdoConn().exec(QStringLiteral("UPDATE Multi_Times SET StartTime = ?, EndTime = ?,"
                                                             " WeekDay = ?, BG = ? WHERE ID = ?"),
                                              {start, end, weekDay, remark, periodText(row, MtId).toLongLong()});
        // Another till may have deleted the period since the window read it.
        if (stored == 0) {
            box::MsgBox(box::withReason(failed, QStringLiteral("这个时段已不在数据库中，请关闭窗口后重新打开。")),
                        box::vbCritical, windowTitle());
            return;
        }
    } catch (const db::DbError& e) {
        ReportFailure(failed, e, windowTitle());
        return;
    }
    // The grid shows the row as stored; it keeps its place until the
    // window is opened again.
    TdbMT->item(row, MtStart)->setText(start);
    TdbMT->item(row, MtEnd)->setText(end);
    TdbMT->item(row, MtWeekDay)->setText(weekDay);
    TdbMT->item(row, MtRemark)->setText(remark);
    closePanel();
    // Rebuilds the caption, which shows the days and times just changed.
    LoadPriceGrid();
}

// Drops what was typed; the next opening fills the panel from the grid again.
void frmMulti_Time::Command2_Click()
{
    closePanel();
}

// The counterpart of the locking in TdbMT_ButtonClick. A widget disabled there must be enabled
// here, or it stays dead after the panel closes.
void frmMulti_Time::closePanel()
{
    Picture1->hide();
    TdbMT->setEnabled(true);
    TdbPrice->setEnabled(true);
    TreeView2->setEnabled(true);
}
