/*
 * Lets the cashier search contract companies and hands the chosen one back to the opener. The two
 * boxes' texts go through QueryContracts into the grid on the first showing, on Enter in a box and
 * on 查 询. A double click sends a row to ChooseRow, which writes SelContractID and SelContractName,
 * shared variables outside the class, and accepts. Successful queries, sorts and moves end in
 * positionChanged, which keeps the counter in step.
 */
#include "accounts/windows/frmContract_Select.h"

#include "accounts/HandOver.h"
#include "accounts/windows/RegisterAccountWindows.h"
#include "core/Failures.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace accounts {

namespace {

const QString Caption = QStringLiteral("合约单位选择");
const QString IdColumn = QStringLiteral("ID");
// Both names are matched against the grid's captions, not its data fields: 合约单位 is the caption of
// ContractName. A caption changed in setColumns must change here too, or ChooseRow no longer finds
// its column.
const QString NameColumn = QStringLiteral("合约单位");

} // namespace

frmContract_Select::frmContract_Select(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmContract_Select"));
    setWindowTitle(Caption);
    resize(900, 520);

    Frame1 = new QFrame(this);
    Frame1->setFrameShape(QFrame::StyledPanel);
    auto* boxes = new QGridLayout(Frame1);
    const char* captions[2] = {"合约号", "单位名称"};
    for (int i = 0; i < 2; ++i) {
        Text1[i] = new QLineEdit(Frame1);
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        Text1[i]->installEventFilter(this);
        auto* label = new QLabel(QString::fromUtf8(captions[i]), Frame1);
        label->setBuddy(Text1[i]);
        // For i = 1 the label goes to column 2 and its box to column 3, the one stretched below;
        // the button takes column 4.
        boxes->addWidget(label, 0, 2 * i);
        boxes->addWidget(Text1[i], 0, 2 * i + 1);
    }
    Command1 = new QPushButton(QStringLiteral("查 询"), Frame1);
    Command1->setObjectName(QStringLiteral("Command1"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter pressed elsewhere
    // could then click this one.
    Command1->setAutoDefault(false);
    PressOnEnter(this, {Command1});
    boxes->addWidget(Command1, 0, 4);
    boxes->setColumnStretch(3, 1);
    connect(Command1, &QPushButton::clicked, this, &frmContract_Select::QueryContracts);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    const QString date = QStringLiteral("yyyy-mm-dd");
    TDBGrid1->setColumns({grid::gridColumn("ID", "ID"),
                          grid::gridColumn("合约号", "ContractNo"),
                          grid::gridColumn("合约单位", "ContractName"),
                          grid::gridColumn("签订日期", "ContractDate", date),
                          grid::gridColumn("合约开始日期", "StartDate", date),
                          grid::gridColumn("合约结束日期", "EndDate", date),
                          grid::gridColumn("联系人", "Contact"),
                          grid::gridColumn("联系电话", "Tel"),
                          grid::gridColumn("手机", "TelMobile"),
                          grid::gridColumn("备注", "Remark")});
    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, &frmContract_Select::positionChanged);
    connect(TDBGrid1, &grid::DataGrid::headerClicked, this, &frmContract_Select::HeaderClick);
    // Only a double click on a cell chooses: one on the headers or below the
    // last row reaches no cell.
    connect(TDBGrid1->view(), &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) ChooseRow(index.row());
    });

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

    // Loading: nothing chosen until a row is.
    SelContractID = 0;
    SelContractName.clear();
}

// Only the first showing queries. Showing the same dialog again keeps its rows and also its
// SelContractID, which the constructor alone clears.
void frmContract_Select::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!firstActivation_) return;
    firstActivation_ = false;
    QueryContracts();
    Text1[1]->setFocus();
}

void frmContract_Select::QueryContracts()
{
    const ContractFilter filter{Text1[0]->text(), Text1[1]->text()};
    const QString refusal = ContractFilterRefusal(filter);
    if (!refusal.isEmpty()) {
        box::MsgBox(refusal, box::vbInformation, Caption);
        return;
    }
    try {
        grid::GridData rows(FindContracts(db::AdoConn(), filter));
        if (rows.count() > 0) rows.sort(ContractSortOrder(filter));
        TDBGrid1->setData(std::move(rows));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取合约单位时出错。"), CashierReason(e)), box::vbExclamation, Caption);
        return;
    }
    // The new rows come in the filter's own order, so earlier header clicks no longer apply. A
    // refusal or database error returns before this, and sort_ still matches the rows on show.
    sort_ = {};
    positionChanged();
}

// Counts rows from 0. A row out of range or with a blank ID leaves the shared variables untouched
// and the dialog open. Both variables are set before accept(), so they are ready when the dialog
// closes.
void frmContract_Select::ChooseRow(int row)
{
    if (row < 0 || row >= TDBGrid1->rowCount()) return;
    const int idColumn = TDBGrid1->columnIndex(IdColumn);
    const QString id = TDBGrid1->displayText(idColumn, row).trimmed();
    if (id.isEmpty()) return;
    SelContractID = id.toLongLong();
    SelContractName = TDBGrid1->displayText(TDBGrid1->columnIndex(NameColumn), row);
    accept();
}

void frmContract_Select::HeaderClick(int column)
{
    if (column < 0 || column >= TDBGrid1->columnCount()) return;
    // Sorting goes by data field: a click on 合约单位 passes ContractName.
    const QString order = sort_.click(TDBGrid1->column(column).dataField);
    if (!order.isEmpty()) TDBGrid1->sort(order);   // a refused sort keeps the rows' order
    positionChanged();
}

void frmContract_Select::positionChanged()
{
    const int rows = TDBGrid1->rowCount();
    const int row = TDBGrid1->currentRow();
    // Row 4 of 20 shows as 5/20. Without a current row the text is 0/0 even if the grid has rows.
    Panel1->setText(rows > 0 && row >= 0 ? QStringLiteral("%1/%2").arg(row + 1).arg(rows) : QStringLiteral("0/0"));
}

// Watches the Text1 boxes. Enter, on the main keys or the keypad, is swallowed by returning true,
// so it never reaches the dialog's own Enter handling. FocusIn is passed on, as the box itself
// needs it.
bool frmContract_Select::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QueryContracts();
            return true;
        }
    }
    if (box && event->type() == QEvent::FocusIn)
        SelectAllOnceFocused(box);
    return QDialog::eventFilter(watched, event);
}

} // namespace accounts
