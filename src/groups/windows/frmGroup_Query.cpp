/*
 * Lets a cashier pick an arrival range and a group name, and shows the matching bookings with
 * commission totals under the grid. The constructor builds the controls, presets them from the
 * server's time and ends with the first query. Each query turns the controls into a filter, reads
 * a record set, sums it, and hands rows and footers to the grid. The commission windows get the
 * current row's booking number through the shared PassValue and answer in the same string, and
 * "OK" there causes a new query. The position label is refreshed after each query, sort or row
 * change.
 */
#include "groups/windows/frmGroup_Query.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace groups {

namespace {

// One form for parsing the start values, for display and for the filter's text, so a time passes
// through the pickers unchanged, to the minute.
const QString PickerFormat = QStringLiteral("yyyy-MM-dd HH:mm");
const QString OK = QStringLiteral("OK");

// The account columns and their footers, in the grid's order.
struct AmountColumn {
    // The caption also addresses the footer cell, so the grid's column and its total must use the
    // same text; both are built from this table.
    const char* caption;
    const char* field;
    // Pointer to a member, so one loop can read a different total for each column.
    Money GroupTCTotals::*total;
};
const AmountColumn AmountColumns[] = {
    {"应付提成金额", "ShouldTC_Money", &GroupTCTotals::should},
    {"实付提成金额", "TC_Money", &GroupTCTotals::tc},
    {"已付提成金额", "Pay_Money", &GroupTCTotals::paid},
    {"内扣金额", "Sub_Money", &GroupTCTotals::sub},
    {"免单金额", "Free_Money", &GroupTCTotals::free},
};

QDateTimeEdit* picker(QWidget* parent, const QString& name, const QString& value)
{
    auto* p = new QDateTimeEdit(parent);
    p->setObjectName(name);
    p->setDisplayFormat(PickerFormat);
    p->setCalendarPopup(true);
    // The value must be in PickerFormat. Other text parses to an invalid date, which QDateTimeEdit
    // ignores, leaving the editor at its own default.
    p->setDateTime(QDateTime::fromString(value, PickerFormat));
    return p;
}

} // namespace

frmGroup_Query::frmGroup_Query(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGroup_Query"));
    setWindowTitle(GroupTCListCaption);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(1100, 650);

    db::Database& db = db::AdoConn();
    const GroupTCListFilter start = DefaultGroupTCFilter(GetServerTime());
    QStringList names;
    try {
        names = GroupGuestNames(db);
    } catch (const db::DbError& e) {
        // The dialog still opens after a failed read: names stays empty, the box offers just
        // AllGroups, and a group name can still be typed.
        box::MsgBox(box::withReason(QStringLiteral("读取团体名称出错，"), CashierReason(e)), box::vbCritical, windowTitle());
    }

    auto* bar = new QGroupBox(this);
    auto* strip = new QHBoxLayout;
    DTP1[0] = picker(bar, QStringLiteral("DTP1_0"), start.from);
    DTP1[1] = picker(bar, QStringLiteral("DTP1_1"), start.to);
    Combo1 = new QComboBox(bar);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo1->setMinimumWidth(180);
    Combo1->addItem(AllGroups);
    Combo1->addItems(names);
    Combo1->setCurrentIndex(0);
    strip->addWidget(new QLabel(QStringLiteral("到达时间"), bar));
    strip->addWidget(DTP1[0]);
    strip->addWidget(new QLabel(QStringLiteral("至"), bar));
    strip->addWidget(DTP1[1]);
    strip->addSpacing(12);
    strip->addWidget(new QLabel(QStringLiteral("团体名称"), bar));
    strip->addWidget(Combo1);
    strip->addStretch(1);

    Toolbar = new QToolBar(bar);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addKey(QStringLiteral("Query"), QStringLiteral(" 查 询 "), [this] {
        // Clicking a toolbar button does not take the focus from a date picker, so it is moved
        // here before filter() reads the pickers.
        Combo1->setFocus();
        QueryGroupTC();
    });
    addKey(QStringLiteral("PayList"), QStringLiteral("结帐明细"), [this] { PayList(); });
    addKey(QStringLiteral("SumTC"), QStringLiteral("统计提成"), [this] { SumTC(); });
    addKey(QStringLiteral("Print"), QStringLiteral("打印明细"), [this] { Print(); });
    addKey(QStringLiteral("PaidTC"), QStringLiteral("支付提成"), [this] { PaidTC(); });
    addKey(QStringLiteral("Quit"), QStringLiteral(" 退 出 "), [this] { reject(); });
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->addLayout(strip);
    rows->addWidget(Toolbar);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    QVector<grid::GridColumn> columns = {
        grid::gridColumn("预约号", "BookingNo"),
        grid::gridColumn("团体名称", "GroupName"),
        grid::gridColumn("预到时间", "BookingDate", QStringLiteral("yyyy-mm-dd hh:mm")),
    };
    // Inserted at this point, the amounts follow the arrival time; with three columns before them
    // they take positions 3 to 7.
    for (const AmountColumn& c : AmountColumns) columns << grid::gridColumn(c.caption, c.field);
    columns << grid::gridColumn("预到客人数", "Booking_GuestNum") << grid::gridColumn("领队人数", "GuideNum")
            << grid::gridColumn("联系人", "GuideName") << grid::gridColumn("联系电话", "TelNo")
            << grid::gridColumn("备注", "Remark") << grid::gridColumn("统计人", "UserCode")
            << grid::gridColumn("统计时间", "ModiTime");
    TDBGrid1->setColumns(columns);
    QVector<QPair<QString, QString>> nameList;
    for (const QString& n : names) nameList.append({n, n});
    TDBGrid1->setValueList(QStringLiteral("团体名称"), nameList, false);
    // The column is ignored, so an unsettled booking is coloured across its whole row. The range
    // test comes first because the grid's data is then read by that row number.
    TDBGrid1->setCellStyle([this](int row, int) -> std::optional<QColor> {
        if (row < 0 || row >= TDBGrid1->rowCount()) return std::nullopt;
        if (GroupTCUnsettled(TDBGrid1->data().row(row))) return QColor(255, 128, 128);
        return std::nullopt;
    });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(QStringLiteral("0/0"), StatusBar1);
    Panel1->setMinimumWidth(120);
    StatusBar1->addWidget(Panel1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 0);
    root->setSpacing(2);
    root->addWidget(bar);
    root->addWidget(TDBGrid1, 1);
    root->addWidget(StatusBar1);

    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, &frmGroup_Query::positionChanged);
    connect(TDBGrid1, &grid::DataGrid::headerClicked, this, &frmGroup_Query::HeaderClick);

    // Must stay last: the query reads the pickers and Combo1, and writes to the grid, its footers
    // and Panel1.
    QueryGroupTC();
}

frmGroup_Query::~frmGroup_Query() = default;

// The name becomes the action's object name, which is what key() searches by, so it has to be
// unique on this toolbar.
QAction* frmGroup_Query::addKey(const QString& name, const QString& caption, std::function<void()> slot)
{
    QAction* a = Toolbar->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, std::move(slot));
    return a;
}

// Returns nullptr for a name no action carries; callers must test for it.
QAction* frmGroup_Query::key(const QString& name) const
{
    for (QAction* a : Toolbar->actions())
        if (a->objectName() == name) return a;
    return nullptr;
}

GroupTCListFilter frmGroup_Query::filter() const
{
    GroupTCListFilter f;
    f.from = DTP1[0]->dateTime().toString(PickerFormat);
    f.to = DTP1[1]->dateTime().toString(PickerFormat);
    f.groupName = Combo1->currentText();
    return f;
}

void frmGroup_Query::QueryGroupTC()
{
    db::RecordSet rows;
    try {
        // The namespace prefix is needed: inside the class the plain name finds this member, which
        // takes no arguments.
        rows = groups::QueryGroupTC(db::AdoConn(), filter());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查询出错，"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    // Summed before the rows are moved into the grid, as the local set can't be relied on
    // afterwards. After a failed query the set is empty, so the grid is emptied too.
    const GroupTCTotals totals = SumGroupTC(rows);
    // Forgets the last header click, since the new rows arrive in the query's order and not in the
    // clicked one.
    sort_ = {};
    TDBGrid1->setRows(std::move(rows));
    TDBGrid1->setFooter(QStringLiteral("预到时间"), QStringLiteral("合计："));
    for (const AmountColumn& c : AmountColumns)
        TDBGrid1->setFooter(QString::fromUtf8(c.caption), (totals.*c.total).toString());
    positionChanged();
}

QString frmGroup_Query::currentBookingNo() const
{
    return TDBGrid1->cellValue(QStringLiteral("预约号")).toString();
}

void frmGroup_Query::PayList()
{
    const QString no = currentBookingNo();
    if (no.isEmpty()) return;
    // Set before the window opens, as the number is not passed as an argument. Nothing is read
    // back, so no new query follows.
    GroupQueryBookingNo = no;
    mainwin::OpenTaskWindow(QStringLiteral("frmGroup_QueryPay"), windowTitle());
}

void frmGroup_Query::SumTC()
{
    const QString no = currentBookingNo();
    if (no.isEmpty()) return;
    PassValue = no;
    mainwin::OpenTaskWindow(QStringLiteral("frmGroup_TCSum"), windowTitle());
    // PassValue went out holding the booking number; finding "OK" there now means the window
    // replaced it, and the list is read again. Any other content leaves the rows as they are.
    if (PassValue == OK) QueryGroupTC();
}

void frmGroup_Query::PaidTC()
{
    const QString no = currentBookingNo();
    if (no.isEmpty()) return;
    // Same exchange as in SumTC(): the number goes out in PassValue and "OK" coming back triggers
    // the query.
    PassValue = no;
    mainwin::OpenTaskWindow(QStringLiteral("frmGroup_TCPay"), windowTitle());
    if (PassValue == OK) QueryGroupTC();
}

void frmGroup_Query::Print()
{
    if (currentBookingNo().isEmpty()) return;
    // A local row, so the pointer passed below is good just until Print() returns.
    const db::Row row = TDBGrid1->data().row(TDBGrid1->currentRow());
    PrintGroupTCList(db::AdoConn(), filter(), &row, CurUserCode + QStringLiteral("  ") + CurUserName, windowTitle());
}

void frmGroup_Query::HeaderClick(int column)
{
    if (column < 0 || column >= TDBGrid1->columnCount()) return;
    // The sort state works on the field name, not the caption. An empty answer means there is
    // nothing to sort by.
    const QString sortText = sort_.click(TDBGrid1->column(column).dataField);
    if (sortText.isEmpty()) return;
    TDBGrid1->sort(sortText);   // a refused sort keeps the rows' order
    positionChanged();
}

void frmGroup_Query::positionChanged()
{
    // Rows count from 0 but are shown from 1: row 0 of 12 gives "1/12". No rows, or no current
    // row, gives "0/0".
    const int rows = TDBGrid1->rowCount();
    const int row = TDBGrid1->currentRow();
    Panel1->setText(rows > 0 && row >= 0 ? QStringLiteral("%1/%2").arg(row + 1).arg(rows) : QStringLiteral("0/0"));
}

} // namespace groups
