/*
 * Lists the order lines of one bill in a grid that can be sorted by its headers and sent to a
 * print preview. The constructor does nearly all the work: it builds the toolbar and the grid,
 * fetches the bill code for PassValue, then loads the rows and the caption that uses that code. A
 * failed read is reported in a message box and the window still opens, with whatever was loaded
 * before the failure.
 */
#include "receipts/windows/frmRptCenter_Order.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "receipts/queries/CenterOrderLines.h"
#include "ui/windows/OwnerWindow.h"

#include <QAction>
#include <QHeaderView>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

using namespace receipts;

namespace {

// The captions are Chinese text in narrow literals and are decoded as UTF-8, so this source has to
// stay in that encoding.
grid::GridColumn col(const char* caption, const char* field, const char* format = "", bool visible = true,
                     int width = 0)
{
    grid::GridColumn c;
    c.width = width;
    c.caption = QString::fromUtf8(caption);
    c.dataField = QString::fromUtf8(field);
    c.numberFormat = QString::fromUtf8(format);
    c.visible = visible;
    return c;
}

} // namespace

frmRptCenter_Order::frmRptCenter_Order(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRptCenter_Order"));
    setWindowTitle(QStringLiteral("原始开单查询"));
    resize(960, 560);

    Toolbar = new QToolBar(this);
    Toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Print = Toolbar->addAction(QStringLiteral("   打    印    "));
    Quit = Toolbar->addAction(QStringLiteral("退    出"));
    connect(Print, &QAction::triggered, this, &frmRptCenter_Order::Print_Click);
    connect(Quit, &QAction::triggered, this, &QDialog::reject);

    TDBOrders = new grid::DataGrid(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 0, 2, 2);
    root->setSpacing(2);
    root->addWidget(Toolbar);
    root->addWidget(TDBOrders, 1);

    TDBOrders->setColumns({
        col("开单序号", "SourceID"),
        col("手牌号", "HandCode"),
        col("房间号", "HouseCode"),
        col("技师号", "EmpCode"),
        col("服务项目", "PriceName", "", true, 140),
        col("数量", "ItemNum"),
        col("类别", "WorkSele"),
        col("开始时间", "WorkStartTime", "MM-dd HH:mm"),
        col("结束时间", "WorkEndTime", "MM-dd HH:mm"),
        col("OrderId", "OrderId", "", false),
        col("id", "id", "", false),
        col("提前下钟时间", "DZ_Diff_Time"),
        col("开单人", "UserCode"),
        col("首开单时间", "ModiTime", "MM-dd HH:mm"),
        col("操作时间", "OperateTime", "MM-dd HH:mm:ss"),
    });
    connect(TDBOrders, &grid::DataGrid::headerClicked, this, &frmRptCenter_Order::headerClicked);

    try {
        // The code has to be there before LoadOrderLines, which puts it in the caption. The reads
        // share one try block, so if this one fails the grid gets neither rows nor value list.
        BillCode = CenterOrderBillCode(db::AdoConn(), PassValue);
        LoadOrderLines();
        // The clock kinds by name in "类别".
        TDBOrders->setValueList(QStringLiteral("类别"), TimeKindValueList(db::AdoConn()), true);
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取原始开单记录时出错。"), CashierReason(e)),
                    box::vbExclamation, windowTitle());
    }
    TDBOrders->view()->setFocus();
}

void frmRptCenter_Order::LoadOrderLines()
{
    grid::GridData rows(CenterOrderLines(db::AdoConn(), PassValue));
    if (rows.count() > 0) rows.sort(QStringLiteral("ID Asc"));
    // The rows are moved into the grid, so the sort has to come first and rows must not be used
    // afterwards.
    TDBOrders->setData(std::move(rows));
    TDBOrders->setCaption(CenterOrderCaption(BillCode));
}

void frmRptCenter_Order::headerClicked(int column)
{
    // With the 15 columns set above, 0 to 14 pass and -1 or 15 is ignored.
    if (column < 0 || column >= TDBOrders->columnCount()) return;
    const QString field = TDBOrders->column(column).dataField;
    // A column without a field forgets the last sort, so the next click on
    // the earlier column starts ascending again.
    if (field.isEmpty()) {
        Sort = {};
        return;
    }
    TDBOrders->sort(Sort.click(field));   // a sort the rows refuse leaves their order
}

void frmRptCenter_Order::Print_Click()
{
    grid::GridPrintOptions o;
    o.landscape = true;
    // This runs as a slot, and Qt does not support exceptions passing through its signal delivery,
    // so a failure has to end here.
    try {
        TDBOrders->printPreview(o);
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("打印预览时出错。"), CashierReason(e)),
                    box::vbExclamation, windowTitle());
    }
}

void frmRptCenter_Order::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRptCenter_Order"), [] {
        // The window lives on the stack for one exec call, so each opening reads PassValue and the
        // rows anew.
        frmRptCenter_Order w(ui::ownerWindow());
        w.exec();
    });
}
