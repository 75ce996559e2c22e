/*
 * Shows the open receivables for the company typed in the box and leads on to collecting and
 * reversing. QueryARList is the one path that fills the grid: the constructor, the Query button,
 * Enter in the box and the return from a collection window all go through it. It also resets the
 * heading sort and the position panel. The toolbar reaches its actions by string key, and other
 * windows are opened by name, with the picker's choice coming back through SelContractID and
 * SelContractName.
 */
#include "accounts/windows/frmContract_ARList.h"

#include "accounts/ContractARList.h"
#include "accounts/HandOver.h"
#include "core/Failures.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/ReportTemplate.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace accounts {

namespace {

const QString Caption = QStringLiteral("合约单位挂帐 -- 未收款记录");
// Must stay equal to the heading given to the ARMoney column in setColumns: setFooter is handed
// this heading, not the field name.
const QString AmountColumn = QStringLiteral("挂帐金额");

} // namespace

frmContract_ARList::frmContract_ARList(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmContract_ARList"));
    setWindowTitle(Caption);
    resize(960, 560);

    Frame1 = new QFrame(this);
    Frame1->setFrameShape(QFrame::StyledPanel);
    TxtContract = new QLineEdit(Frame1);
    TxtContract->setObjectName(QStringLiteral("TxtContract"));
    TxtContract->setMinimumWidth(220);
    TxtContract->installEventFilter(this);
    ComContract = new QToolButton(Frame1);
    ComContract->setObjectName(QStringLiteral("ComContract"));
    ComContract->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    ComContract->setToolTip(QStringLiteral("更改合约单位"));
    connect(ComContract, &QToolButton::clicked, this, &frmContract_ARList::ComContract_Click);

    Toolbar1 = new QToolBar(Frame1);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The second string of a pair becomes the action's object name, which button() searches, and
    // the key that Toolbar1_ButtonClick compares; a new pair needs a branch there or its click
    // does nothing.
    const char* buttons[][2] = {{"查 询", "Query"},
                                {"挂帐收款", "Recv"},
                                {"撤消收款", "CancelRecv"},
                                {"打印报表", "PrintList"},
                                {"退 出", "Quit"}};
    for (const auto& b : buttons) {
        QAction* a = Toolbar1->addAction(QString::fromUtf8(b[0]));
        const QString key = QString::fromLatin1(b[1]);
        a->setObjectName(key);
        // key is captured by value because the loop's variable is gone by the time the button is
        // clicked.
        connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
    }
    // Without this floor a narrow layout would push the last buttons into the toolbar's overflow
    // menu.
    Toolbar1->setMinimumWidth(Toolbar1->sizeHint().width());

    auto* strip = new QHBoxLayout(Frame1);
    strip->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(QStringLiteral("合约单位"), Frame1);
    label->setBuddy(TxtContract);
    strip->addWidget(label);
    strip->addWidget(TxtContract);
    strip->addWidget(ComContract);
    strip->addSpacing(12);
    strip->addWidget(Toolbar1, 1);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setColumns({grid::gridColumn("合约单位", "ContractName"),
                          grid::gridColumn("结帐单号", "BillCode"),
                          grid::gridColumn("挂帐金额", "ARMoney"),
                          grid::gridColumn("挂帐操作人", "ARUser"),
                          grid::gridColumn("挂帐时间", "ARTime"),
                          grid::gridColumn("收款人", "RecvUser"),
                          grid::gridColumn("收款时间", "RecvTime"),
                          grid::gridColumn("ID", "ID")});
    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, &frmContract_ARList::positionChanged);
    connect(TDBGrid1, &grid::DataGrid::headerClicked, this, &frmContract_ARList::HeaderClick);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(QStringLiteral("0/0"), StatusBar1);
    Panel1->setMinimumWidth(120);
    StatusBar1->addWidget(Panel1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 0, 2, 0);
    root->setSpacing(3);
    root->addWidget(Frame1);
    root->addWidget(TDBGrid1, 1);
    root->addWidget(StatusBar1);

    // Comes last because it reads the box and writes the grid, the footer and the panel built
    // above; the box is still empty at this point.
    QueryARList();
}

// Searches by object name; a key that matches no action gives nullptr, so callers must allow for
// it.
QAction* frmContract_ARList::button(const QString& key) const
{
    for (QAction* a : Toolbar1->actions())
        if (a->objectName() == key) return a;
    return nullptr;
}

void frmContract_ARList::QueryARList()
{
    try {
        // The read completes before the grid is touched, so a failed one leaves rows, footer, sort
        // and position as they were.
        ContractARList list = QueryContractARList(db::AdoConn(), TxtContract->text());
        TDBGrid1->setRows(std::move(list.rows));
        TDBGrid1->setFooter(AmountColumn, list.total.toString());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取挂帐记录时出错。"), CashierReason(e)), box::vbExclamation, Caption);
        return;
    }
    // The new rows arrive in the query's order, so the sort remembered from earlier heading clicks
    // no longer describes them.
    sort_ = {};
    positionChanged();
}

void frmContract_ARList::ComContract_Click()
{
    // The list keeps its rows until the cashier queries: the picker only
    // fills the box.
    if (!mainwin::OpenTaskWindow(QStringLiteral("frmContract_Select"), Caption)) return;
    if (SelContractID > 0) TxtContract->setText(SelContractName);
}

void frmContract_ARList::Toolbar1_ButtonClick(const QString& key)
{
    if (key == QLatin1String("Query"))
        QueryARList();
    else if (key == QLatin1String("Recv"))
        openAndQuery(QStringLiteral("frmContract_ARRecv"));
    else if (key == QLatin1String("CancelRecv"))
        openAndQuery(QStringLiteral("frmContract_ARRecv_Cancel"));
    else if (key == QLatin1String("PrintList"))
        PrintList();
    else if (key == QLatin1String("Quit"))
        reject();
}

void frmContract_ARList::openAndQuery(const QString& window)
{
    // Each window lets the cashier choose the company again; the list then
    // shows what it collected or reopened.
    if (mainwin::OpenTaskWindow(window, Caption)) QueryARList();
}

void frmContract_ARList::PrintList()
{
    grid::GridPrintOptions o;
    o.header = Caption;   // the grid has no caption of its own
    o.landscape = true;
    // Printing can fail with more than database errors, so the catch takes any std::exception,
    // unlike the one in QueryARList.
    try {
        TDBGrid1->printPreview(o);
    } catch (const std::exception& e) {
        box::MsgBox(report::PrintFailedText + u'\n' + CashierReason(e), box::vbCritical,
                    Caption);
    }
}

// The column is checked first because its index fetches the data field from which sort_ makes the
// order. The panel is refreshed afterwards since sorting can move the current row.
void frmContract_ARList::HeaderClick(int column)
{
    if (column < 0 || column >= TDBGrid1->columnCount()) return;
    const QString order = sort_.click(TDBGrid1->column(column).dataField);
    if (!order.isEmpty()) TDBGrid1->sort(order);   // a refused sort keeps the rows' order
    positionChanged();
}

// Rows count from zero in the grid and from one in the panel: current row 4 of 20 shows 5/20. An
// empty grid or no current row shows 0/0.
void frmContract_ARList::positionChanged()
{
    const int rows = TDBGrid1->rowCount();
    const int row = TDBGrid1->currentRow();
    Panel1->setText(rows > 0 && row >= 0 ? QStringLiteral("%1/%2").arg(row + 1).arg(rows) : QStringLiteral("0/0"));
}

void frmContract_ARList::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    TxtContract->setFocus();
}

void frmContract_ARList::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // Back from a window it opened, the cashier types into the company box again.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) TxtContract->setFocus();
}

bool frmContract_ARList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TxtContract) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                QueryARList();
                // Consumes the key, so it does not travel on to the dialog's own handling of
                // Enter.
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            // The event is not consumed here: the box still needs it for its own focus handling.
            SelectAllOnceFocused(TxtContract);
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace accounts
