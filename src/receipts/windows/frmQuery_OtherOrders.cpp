/*
 * Shows the checkout submissions of other sub-systems in a grid, with a second dialog for the
 * lines of one submission. The main dialog's constructor builds the widgets, presets the filters
 * and fills the choice lists; the first show event then runs the query, and the query button
 * repeats it. Each run turns the filters into one condition that both the rows and the total use.
 * Moving through the grid updates the position label and the settled-bill button. The two detail
 * handlers put a bill id into the shared PassValue before they open the next window, so that order
 * has to stay.
 */
#include "receipts/windows/frmQuery_OtherOrders.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "receipts/queries/CenterOrderLines.h"
#include "receipts/windows/frmRptCenter_Order.h"
#include "ui/windows/OwnerWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

using namespace receipts;

namespace {

const QString Caption = QStringLiteral("查询其它子系统结帐提交记录");
const QString ListCaption = QStringLiteral(" 子系统开单明细记录");
const QString BoxFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Goes to the grid as a column's numberFormat, whereas BoxFormat is read by Qt, where MM is months
// and mm is minutes. The two strings are not interchangeable.
const QString TimeShown = QStringLiteral("yy-mm-dd hh:mm:ss");

const QColor PaidColour(189, 216, 184);
const QColor LockedColour(255, 159, 159);

QDateTimeEdit* dateBox(QWidget* parent)
{
    auto* e = new QDateTimeEdit(parent);
    e->setDisplayFormat(BoxFormat);
    e->setCalendarPopup(true);
    // Room for the seconds beside the drop-down arrow.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")) + 40);
    return e;
}

// Text that does not match BoxFormat gives an invalid QDateTime, so the range helpers must deliver
// exactly that layout.
QDateTime boxTime(const QString& text)
{
    return QDateTime::fromString(text, BoxFormat);
}

// Writes the same layout that boxTime parses, so a box's time reaches the filter as text with
// whole seconds.
QString boxText(const QDateTimeEdit* e)
{
    return e->dateTime().toString(BoxFormat);
}

grid::GridColumn col(const char* caption, const char* field, bool visible = true, const QString& format = {},
                     int width = 0)
{
    grid::GridColumn c;
    c.width = width;
    c.caption = QString::fromUtf8(caption);
    c.dataField = QString::fromUtf8(field);
    c.visible = visible;
    c.numberFormat = format;
    return c;
}

// A cell's value as the text a hand-over reads; "" for null.
QString valueText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString().trimmed();
}

} // namespace

frmQuery_OtherOrders::frmQuery_OtherOrders(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQuery_OtherOrders"));
    setWindowTitle(Caption);
    resize(1000, 640);

    Frame1 = new QGroupBox(QStringLiteral("查找条件"), this);
    Check1 = new QCheckBox(QStringLiteral("发送日期"), Frame1);
    DTP1 = dateBox(Frame1);
    DTP2 = dateBox(Frame1);
    Check2 = new QCheckBox(QStringLiteral("收款日期"), Frame1);
    DTP3 = dateBox(Frame1);
    DTP4 = dateBox(Frame1);
    Combo3 = new QComboBox(Frame1);
    Combo1 = new QComboBox(Frame1);
    Combo2 = new QComboBox(Frame1);
    // The lists are filled further down, so each box follows its contents but keeps room for at
    // least eight characters.
    for (QComboBox* c : {Combo3, Combo1, Combo2}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        c->setMinimumContentsLength(8);
    }
    Toolbar = new QToolBar(Frame1);
    Toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The key becomes the action's object name, which is what button() searches for. Renaming a
    // key here means changing the callers of button() too; rowChanged() asks for "PayInfo".
    const auto add = [this](const char* caption, const char* key, void (frmQuery_OtherOrders::*slot)()) {
        QAction* a = Toolbar->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(key));
        connect(a, &QAction::triggered, this, slot);
    };
    add("  查  询  ", "Query", &frmQuery_OtherOrders::QueryOtherOrders);
    add("查看明细", "QueryList", &frmQuery_OtherOrders::QueryList_Click);
    add("结帐明细", "PayInfo", &frmQuery_OtherOrders::PayInfo_Click);
    add("打  印", "Print", &frmQuery_OtherOrders::Print_Click);
    QAction* quit = Toolbar->addAction(QStringLiteral("退   出"));
    quit->setObjectName(QStringLiteral("Quit"));
    connect(quit, &QAction::triggered, this, &QDialog::reject);

    auto* dates = new QHBoxLayout;
    dates->addWidget(Check1);
    dates->addWidget(DTP1);
    dates->addWidget(new QLabel(QStringLiteral("至"), Frame1));
    dates->addWidget(DTP2);
    dates->addSpacing(24);
    dates->addWidget(Check2);
    dates->addWidget(DTP3);
    dates->addWidget(new QLabel(QStringLiteral("至"), Frame1));
    dates->addWidget(DTP4);
    dates->addStretch(1);
    auto* lists = new QHBoxLayout;
    const auto labelled = [&](const char* text, QComboBox* c) {
        auto* l = new QLabel(QString::fromUtf8(text), Frame1);
        l->setBuddy(c);
        lists->addWidget(l);
        lists->addWidget(c);
        lists->addSpacing(12);
    };
    labelled("子系统", Combo3);
    labelled("收款状态", Combo1);
    labelled("收款人", Combo2);
    lists->addStretch(1);
    lists->addWidget(Toolbar);
    auto* frame = new QVBoxLayout(Frame1);
    frame->addLayout(dates);
    frame->addLayout(lists);

    TDBGrid1 = new grid::DataGrid(this);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(QStringLiteral("0/0"), StatusBar1);
    Panel1->setMinimumWidth(120);
    StatusBar1->addWidget(Panel1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 0);
    root->setSpacing(2);
    root->addWidget(Frame1);
    root->addWidget(TDBGrid1, 1);
    root->addWidget(StatusBar1);

    // Code below finds columns by caption, not by field: "状态" is the caption of field BLSY. The
    // hidden id columns are there for the click handlers, which spell "SendBIllID" and
    // "RecvBIllID" with the same capital I, so a caption and its lookups must change together.
    QVector<grid::GridColumn> cols{
        col("ID", "SendBillID", false),
        col("子系统", "SendType"),
        col("手牌号", "HandCode"),
        col("金额", "RecvMoney"),
        col("开单流水号", "SendBillCode"),
        col("提交人", "SendUser"),
        col("提交时间", "SendTime", true, TimeShown),
        col("收款流水号", "RecvBillCode"),
        col("收款人", "RecvUser"),
        col("收款时间", "RecvTime", true, TimeShown),
        col("状态", "BLSY"),
        col("备注", "BG", true, {}, 200),
        col("SendBIllID", "SendBillID", false),
        col("RecvBIllID", "RecvBillID", false),
    };
    TDBGrid1->setColumns(cols);

    connect(Check1, &QCheckBox::toggled, this, [this](bool on) { DTP1->setEnabled(on), DTP2->setEnabled(on); });
    connect(Check2, &QCheckBox::toggled, this, [this](bool on) { DTP3->setEnabled(on), DTP4->setEnabled(on); });
    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, [this] { rowChanged(); });
    connect(TDBGrid1, &grid::DataGrid::headerClicked, this, &frmQuery_OtherOrders::headerClicked);

    // The index is looked up once, after setColumns, and captured by value. Replacing the columns
    // later would leave the style function testing the old position.
    const int status = TDBGrid1->columnIndex(QStringLiteral("状态"));
    TDBGrid1->setCellStyle([this, status](int row, int column) -> std::optional<QColor> {
        if (column != status) return std::nullopt;
        // Compares the displayed text, not the stored code: the value list set in setUpGrid() maps
        // "1" to SubmittedPaid and "2" to SubmittedLocked. Without that list neither colour would
        // match.
        const QString shown = TDBGrid1->displayText(column, row);
        if (shown == SubmittedPaid) return PaidColour;
        if (shown == SubmittedLocked) return LockedColour;
        return std::nullopt;
    });

    // Load: the date boxes from the server's clock, each read afresh; the
    // settlement range starts unticked.
    setWindowState(windowState() | Qt::WindowMaximized);
    Check1->setChecked(true);
    Check2->setChecked(false);
    DTP1->setDateTime(boxTime(OtherOrdersRangeStart(GetServerTime())));
    DTP2->setDateTime(boxTime(OtherOrdersRangeEnd(GetServerTime())));
    DTP3->setDateTime(boxTime(OtherOrdersRangeStart(GetServerTime())));
    DTP4->setDateTime(boxTime(OtherOrdersRangeEnd(GetServerTime())));
    // Set directly because toggled fires only on a change. Check2 starts unticked, so
    // setChecked(false) emits nothing and DTP3 and DTP4 would otherwise stay enabled.
    DTP1->setEnabled(Check1->isChecked()), DTP2->setEnabled(Check1->isChecked());
    DTP3->setEnabled(Check2->isChecked()), DTP4->setEnabled(Check2->isChecked());
    Combo1->addItems({AllEntries, SubmittedPaid, SubmittedLocked, SubmittedOpen});
    Combo1->setCurrentIndex(0);
    Combo3->addItem(AllEntries);
    // The names are read before any is added, so a failed read leaves just the AllEntries choice
    // and the dialog still opens.
    try {
        Combo3->addItems(OtherOrdersSendTypes(db::AdoConn()));
    } catch (const std::exception& e) {
        reportFailure(QStringLiteral("读取子系统列表时出错。"), CashierReason(e));
    }
    Combo3->setCurrentIndex(0);
    setUpGrid();
    FirstActivate = true;
    // Gives the label and the settled-bill button their state before any query has run.
    rowChanged();
}

// Fills the cashier box and the grid's code-to-text lists. RecvUserCodes runs parallel to Combo2:
// slot 0 is a placeholder for AllEntries, and each user is appended to both in the same pass, so
// an index in one is valid in the other. If the user list cannot be read, the failure is reported
// and the value lists are still set.
void frmQuery_OtherOrders::setUpGrid()
{
    Combo2->clear();
    Combo2->addItem(AllEntries);
    RecvUserCodes = QStringList{QString()};
    QVector<QPair<QString, QString>> users;
    try {
        for (const db::Row& r : OtherOrdersUsers(db::AdoConn())) {
            const QString code = r.text(QStringLiteral("UserCode"));
            const QString name = r.text(QStringLiteral("ChineseName"));
            RecvUserCodes << code;
            Combo2->addItem(code + QStringLiteral("  ") + name);
            users.append({code, code + QStringLiteral(" (") + name + QLatin1Char(')')});
        }
    } catch (const std::exception& e) {
        reportFailure(QStringLiteral("读取收款人列表时出错。"), CashierReason(e));
    }
    TDBGrid1->setValueList(QStringLiteral("收款人"), users, true);
    TDBGrid1->setValueList(QStringLiteral("状态"),
                           {{QStringLiteral("1"), SubmittedPaid}, {QStringLiteral("2"), SubmittedLocked},
                            {QStringLiteral("3"), SubmittedOpen}},
                           true);
    Combo2->setCurrentIndex(0);
    Combo1->setCurrentIndex(0);
}

QAction* frmQuery_OtherOrders::button(const QString& key) const
{
    return Toolbar->findChild<QAction*>(key);
}

// Only the first show queries; being shown again keeps the rows as they are. The flag is cleared
// before the query because a failure opens a message box, and a show event arriving while it is up
// would otherwise start a second query.
void frmQuery_OtherOrders::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (FirstActivate) {
        FirstActivate = false;
        QueryOtherOrders();
        TDBGrid1->view()->setFocus();
    }
}

// Both time ranges are always handed over; bySendTime and byRecvTime say which of them count.
// Status and sub-system travel as the text shown, AllEntries included.
void frmQuery_OtherOrders::QueryOtherOrders()
{
    OtherOrdersFilter f;
    f.bySendTime = Check1->isChecked();
    f.sendFrom = boxText(DTP1);
    f.sendTo = boxText(DTP2);
    f.byRecvTime = Check2->isChecked();
    f.recvFrom = boxText(DTP3);
    f.recvTo = boxText(DTP4);
    f.status = Combo1->currentText();
    // The cashier box shows code and name; the filter takes the code.
    const int k = Combo2->currentIndex();
    // Index 0 (AllEntries) and -1 (no selection) leave recvUser unset. With two users loaded the
    // list has three slots, so k = 2 picks the second user's code.
    if (k > 0 && k < RecvUserCodes.size()) f.recvUser = RecvUserCodes.at(k);
    f.sendType = Combo3->currentText();

    const OtherOrdersWhere where = OtherOrdersCondition(f);
    try {
        db::Database& db = db::AdoConn();
        // The namespace is needed: the method of the same name hides the free function. Rows and
        // total are both fetched before the grid is touched, so if either read throws, the
        // previous list and footer stay together.
        db::RecordSet rows = receipts::QueryOtherOrders(db, where);
        const QString total = OtherOrdersTotal(db, where);
        TDBGrid1->setFooter(QStringLiteral("金额"), total);
        TDBGrid1->setRows(std::move(rows));
    } catch (const std::exception& e) {
        reportFailure(QStringLiteral("查询子系统提交记录时出错。"), CashierReason(e));
    }
}

// Rows count from 0, so the first of 25 shows "1/25"; a negative row means no current row and
// shows "0/0". A submission without a receiving bill id has no settled bill to open, hence the
// disabled button.
void frmQuery_OtherOrders::rowChanged()
{
    const int row = TDBGrid1->currentRow();
    const int rows = TDBGrid1->rowCount();
    Panel1->setText(row >= 0 ? QStringLiteral("%1/%2").arg(row + 1).arg(rows) : QStringLiteral("0/0"));
    button(QStringLiteral("PayInfo"))->setEnabled(!valueText(TDBGrid1->cellValue(QStringLiteral("RecvBIllID"))).isEmpty());
}

// Sorting goes by the column's data field, and Sort remembers the clicks between calls.
void frmQuery_OtherOrders::headerClicked(int column)
{
    if (column < 0 || column >= TDBGrid1->columnCount()) return;
    const QString field = TDBGrid1->column(column).dataField;
    // A column without a field forgets the last sort, so the next click on
    // that column starts ascending again.
    if (field.isEmpty()) {
        Sort = {};
        return;
    }
    TDBGrid1->sort(Sort.click(field));   // a sort the rows refuse leaves their order
}

// Does nothing without a current bill id. Id text that BillIdOfText cannot convert is passed on as
// "0".
void frmQuery_OtherOrders::QueryList_Click()
{
    const QString id = valueText(TDBGrid1->cellValue(QStringLiteral("SendBIllID")));
    if (id.isEmpty()) return;
    PassValue = QString::number(BillIdOfText(id).value_or(0));
    PassValue2 = TDBGrid1->cellValue(QStringLiteral("子系统")).toString();
    // The dialog reads PassValue and PassValue2 in its constructor, so both must be set before
    // this line.
    frmQuery_OtherOrders_List w(this);
    w.exec();
}

// Repeats the empty check behind the disabled button, since the method is public and can be called
// directly.
void frmQuery_OtherOrders::PayInfo_Click()
{
    const QString id = valueText(TDBGrid1->cellValue(QStringLiteral("RecvBIllID")));
    if (id.isEmpty()) return;
    PassValue = QString::number(BillIdOfText(id).value_or(0));
    mainwin::OpenTaskWindow(QStringLiteral("frmBillDetail"), windowTitle());
}

void frmQuery_OtherOrders::Print_Click()
{
    grid::GridPrintOptions o;
    o.header = windowTitle();
    o.landscape = true;
    try {
        TDBGrid1->printPreview(o);
    } catch (const std::exception& e) {
        reportFailure(QStringLiteral("打印预览时出错。"), CashierReason(e));
    }
}

void frmQuery_OtherOrders::reportFailure(const QString& what, const QString& reason)
{
    box::MsgBox(box::withReason(what, reason), box::vbExclamation, windowTitle());
}

// Registers a factory, not a window: each opening builds a new dialog with default filters, and
// exec() holds the caller until it closes.
void frmQuery_OtherOrders::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmQuery_OtherOrders"), [] {
        frmQuery_OtherOrders w(ui::ownerWindow());
        w.exec();
    });
}

// Loads its lines once, during construction, from the values the caller left in PassValue2 and
// PassValue. A failed read is reported here and the dialog then opens with an empty grid. At 15
// twips a pixel, 11805 / 15 = 787 and 7485 / 15 = 499 give the size.
frmQuery_OtherOrders_List::frmQuery_OtherOrders_List(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQuery_OtherOrders_List"));
    setWindowTitle(ListCaption);
    // 11805 by 7485 twips.
    resize(787, 499);
    TDBGrid1 = new grid::DataGrid(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(1, 1, 1, 1);
    root->addWidget(TDBGrid1);
    TDBGrid1->setColumns({
        col("SendBillID", "SendBillID", false),
        col("流水号", "SendBillCode"),
        col("项目名称", "PriceName", true, {}, 180),
        col("数量", "ItemNum"),
        col("应收金额", "ShouldMoney"),
        col("实收金额", "RecvMoney"),
        col("提交金额", "SendPayMoney"),
        col("备注", "BG", true, {}, 200),
    });
    try {
        TDBGrid1->setRows(OtherOrderLines(db::AdoConn(), PassValue2, PassValue));
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取子系统开单明细时出错。"), CashierReason(e)),
                    box::vbExclamation, windowTitle());
    }
}

// Must run before either window is opened by its name.
void receipts::RegisterOtherQueryWindows()
{
    frmQuery_OtherOrders::registerWindow();
    frmRptCenter_Order::registerWindow();
}
