/*
 * Lists deposits under the chosen filters and leads to the windows that work on them. filter()
 * turns the boxes into a DepositListFilter, Query() loads the rows and fills the grid and its
 * footers, and the keys act on the current row's ID or open another window by name. Combo2 and
 * UserCodes are parallel lists joined by index, so they have to be filled together. A failed read
 * of the operators is reported but does not stop the window from opening.
 */
#include "handtags/windows/frmHandCode_Deposit.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "handtags/DepositReceipt.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/ReportTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace handtags {

namespace {

// Shared by the pickers' display, the parsing of the default range and the text given to the
// query, so a change here reaches all three.
const QString PickerFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QDateTimeEdit* picker(QWidget* parent, const QString& name)
{
    auto* e = new QDateTimeEdit(parent);
    e->setObjectName(name);
    e->setDisplayFormat(PickerFormat);
    e->setCalendarPopup(true);
    return e;
}

} // namespace

frmHandCode_Deposit::frmHandCode_Deposit(QWidget* parent)
    : TagListWindow(QStringLiteral("frmHandCode_Deposit"), QStringLiteral("客人押金管理"), parent)
{
    TDBDeposit = TDBGrid1;
    TDBDeposit->setCaption(QStringLiteral("客人押金登记一览表"));
    QVector<grid::GridColumn> columns{
        grid::gridColumn("ID", "ID"),
        grid::gridColumn("手牌号", "HandCode"),
        grid::gridColumn("押金金额", "RecvMoney"),
        grid::gridColumn("已退还金额", "ReturnMoney"),
        grid::gridColumn("剩余金额", "SYMoney"),
        grid::gridColumn("操作员", "UserCode"),
        grid::gridColumn("登记时间", "ModiTime", QStringLiteral("yy-mm-dd hh:mm:ss")),
        grid::gridColumn("备注", "BG"),
    };
    // Hidden but still needed: ShowRecvList() and PrintInfo() read the deposit's ID from this
    // column.
    columns[0].visible = false;
    TDBDeposit->setColumns(columns);

    Check1 = new QCheckBox(QStringLiteral("登记时间"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    DTP1[0] = picker(Frame1, QStringLiteral("DTP1_0"));
    DTP1[1] = picker(Frame1, QStringLiteral("DTP1_1"));
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFixedWidth(100);
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo2 = new QComboBox(Frame1);
    Combo2->setObjectName(QStringLiteral("Combo2"));

    filterLayout()->addWidget(Check1);
    filterLayout()->addWidget(DTP1[0]);
    addLabel(QStringLiteral("至"));
    filterLayout()->addWidget(DTP1[1]);
    addLabel(QStringLiteral("手牌号"), Text1);
    filterLayout()->addWidget(Text1);
    addLabel(QStringLiteral("状态"), Combo1);
    filterLayout()->addWidget(Combo1);
    addLabel(QStringLiteral("操作员"), Combo2);
    filterLayout()->addWidget(Combo2);

    addKey(QStringLiteral("View"), QStringLiteral("  查 询  "), [this] { Query(); })
        ->setToolTip(QStringLiteral("按照指定条件查找开单情况"));
    addKey(QStringLiteral("Add"), QStringLiteral("登记押金"),
           [this] { openAndRequery(QStringLiteral("frmHandCode_Deposit_Add")); });
    addKey(QStringLiteral("Return"), QStringLiteral("退还押金"),
           [this] { openAndRequery(QStringLiteral("frmHandCode_Deposit_Return")); });
    addKey(QStringLiteral("RecvList"), QStringLiteral("明  细"), [this] { ShowRecvList(); });
    addKey(QStringLiteral("PrintInfo"), QStringLiteral("押金单"), [this] { PrintInfo(); });
    addKey(QStringLiteral("Print"), QStringLiteral(" 打 印 "), [this] { PrintList(); })
        ->setToolTip(QStringLiteral("登记当前查询结果列表"));
    addKey(QStringLiteral("Quit"), QStringLiteral("退 出"), [this] { close(); });

    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        DTP1[0]->setEnabled(on);
        DTP1[1]->setEnabled(on);
    });
    connect(TDBDeposit, &grid::DataGrid::rowActivated, this, [this] { ShowRecvList(); });

    // The window opens on the day before and the day after the server's date.
    const DepositRange range = DefaultDepositRange(GetServerTime());
    // fromString() gives an invalid date when the text does not match the format, so
    // DefaultDepositRange() has to write its bounds in PickerFormat.
    DTP1[0]->setDateTime(QDateTime::fromString(range.start, PickerFormat));
    DTP1[1]->setDateTime(QDateTime::fromString(range.end, PickerFormat));
    // Check1 starts unticked and so emits no toggled signal; the pickers are disabled by hand to
    // match it.
    DTP1[0]->setEnabled(false);
    DTP1[1]->setEnabled(false);
    Combo1->addItems(DepositStatusEntries);
    Combo1->setCurrentIndex(0);
    try {
        const OperatorEntries ops = LoadOperatorEntries(db::AdoConn());
        Combo2->addItems(ops.texts);
        UserCodes = ops.codes;
    } catch (const db::DbError& e) {
        Combo2->addItem(QStringLiteral("(全部)"));
        // One empty code for the one "(全部)" entry keeps the index pairing intact, so the list can
        // still be queried without an operator filter.
        UserCodes = QStringList{QString()};
        box::MsgBox(box::withReason(QStringLiteral("读取操作员时出错。"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    Combo2->setCurrentIndex(0);
}

DepositListFilter frmHandCode_Deposit::filter() const
{
    DepositListFilter f;
    f.timed = Check1->isChecked();
    if (f.timed) {
        // A value still being typed counts.
        DTP1[0]->interpretText();
        DTP1[1]->interpretText();
        f.start = DTP1[0]->dateTime().toString(PickerFormat);
        f.end = DTP1[1]->dateTime().toString(PickerFormat);
    } else {
        f.now = GetServerTime();
    }
    // With nothing selected the index is -1, which qMax turns into the first status. The cast
    // relies on DepositStatusEntries standing in the order of the DepositStatus values.
    f.status = DepositStatus(qMax(0, Combo1->currentIndex()));
    // value() returns an empty string for an index outside the list, -1 included, so no bounds
    // check is needed.
    f.userCode = UserCodes.value(Combo2->currentIndex());
    f.handCode = Text1->text();
    return f;
}

void frmHandCode_Deposit::Query()
{
    db::RecordSet rows;
    try {
        rows = QueryDeposits(db::AdoConn(), filter());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查询押金记录时出错。"), CashierReason(e)), box::vbCritical, windowTitle());
        // Leaves before the grid is touched: after a failed query the former rows and their
        // footers stay together.
        return;
    }
    // Summed before the move below, which gives the contents of rows away.
    const DepositTotals t = SumDeposits(rows);
    setRows(std::move(rows));
    // Footers are addressed by column heading, so these texts have to equal the headings set in
    // the constructor.
    TDBDeposit->setFooter(QStringLiteral("押金金额"), t.received.toString());
    TDBDeposit->setFooter(QStringLiteral("已退还金额"), t.returned.toString());
    TDBDeposit->setFooter(QStringLiteral("剩余金额"), t.open().toString());
}

void frmHandCode_Deposit::openAndRequery(const QString& window)
{
    // Requeries only when OpenTaskWindow() returns true; the filters are read afresh, so changes
    // made to them since the last query take effect too.
    if (mainwin::OpenTaskWindow(window, windowTitle())) Query();
}

void frmHandCode_Deposit::ShowRecvList()
{
    const QVariant id = TDBDeposit->cellValue(QStringLiteral("ID"));
    if (id.isNull() || id.toString().isEmpty()) return;
    // The ID travels in the shared PassValue because the opener is given only a window name and a
    // title; it must be set before the window opens.
    PassValue = QString::number(id.toLongLong());
    mainwin::OpenTaskWindow(QStringLiteral("frmHandCode_Deposit_RecvList"), windowTitle());
}

void frmHandCode_Deposit::PrintInfo()
{
    const QVariant id = TDBDeposit->cellValue(QStringLiteral("ID"));
    if (id.isNull() || id.toString().isEmpty()) return;
    // The reprint always previews: the print-mode setting is not read.
    try {
        PrintDepositReceipt(db::AdoConn(), id.toLongLong(), windowTitle(), false);
    } catch (const std::exception& e) {
        box::MsgBox(report::PrintFailedText + u'\n'
                        + (CashierReason(e)),
                    box::vbCritical, windowTitle());
    }
}

} // namespace handtags
