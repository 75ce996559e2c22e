/*
 * Shows the tags out with guests in a grid and narrows them by tag and premises state. Query reads
 * both filter controls afresh each time it runs, whether from its key, from Enter in the tag box
 * or after the marking dialog closes, and gives the rows found to the base window's setRows.
 * Exporting hands over that same grid without querying again.
 */
#include "handtags/windows/frmHandCode_ZCList.h"

#include "core/Failures.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "receipts/windows/ExportGridFile.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

namespace handtags {

frmHandCode_ZCList::frmHandCode_ZCList(QWidget* parent)
    : TagListWindow(QStringLiteral("frmHandCode_ZCList"), QStringLiteral("在场客人"), parent)
{
    const QString shortTime = QStringLiteral("mm-dd hh:mm");
    QVector<grid::GridColumn> columns{
        grid::gridColumn("登记号", "ArriveCode"),
        grid::gridColumn("手牌号", "HandCode"),
        grid::gridColumn("顾客名称", "GuestName"),
        grid::gridColumn("接待人", "ReceptionUser"),
        grid::gridColumn("发放时间", "SendTime", shortTime),
        grid::gridColumn("离场操作员", "LeaveUser"),
        grid::gridColumn("离场时间", "LeaveTime", shortTime),
        grid::gridColumn("收款人", "RecvUser"),
        grid::gridColumn("收款时间", "RecvTime", shortTime),
        grid::gridColumn("ID", "ID"),
        grid::gridColumn("PkfID", "PkfID"),
    };
    // Hidden by position: counting from 0, 9 is ID and 10 is PkfID. A column inserted ahead of
    // them shifts both numbers, and these two lines must follow.
    columns[9].visible = false;
    columns[10].visible = false;
    TDBGrid1->setColumns(columns);

    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFixedWidth(100);
    Text1->installEventFilter(this);
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->addItems(PremisesStateEntries);
    Combo1->setCurrentIndex(0);
    addLabel(QStringLiteral("手牌号"), Text1);
    filterLayout()->addWidget(Text1);
    addLabel(QStringLiteral("离场状态"), Combo1);
    filterLayout()->addWidget(Combo1);

    addKey(QStringLiteral("View"), QStringLiteral("查 询"), [this] { Query(); });
    addKey(QStringLiteral("Add"), QStringLiteral("离场/在场"), [this] {
        // Reloaded whatever happened in the dialog.
        mainwin::OpenTaskWindow(QStringLiteral("frmHandSR_Leave"), windowTitle());
        Query();
    });
    addKey(QStringLiteral("Print"), QStringLiteral("打 印"), [this] { PrintList(); });
    addKey(QStringLiteral("Export"), QStringLiteral("导 出"), [this] { Export(); });
    addKey(QStringLiteral("Quit"), QStringLiteral("退 出"), [this] { close(); });
}

void frmHandCode_ZCList::Query()
{
    PremisesFilter f;
    // The list position is cast straight to the enum, so PremisesStateEntries must keep the order
    // of PremisesState. A combo box with nothing selected gives -1, which qMax turns into the
    // first state.
    f.state = PremisesState(qMax(0, Combo1->currentIndex()));
    f.handCode = Text1->text();
    try {
        // When the query throws, setRows is not reached, so the grid keeps its earlier rows behind
        // the error box.
        setRows(QueryPremises(db::AdoConn(), f));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查询在场客人时出错。"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

void frmHandCode_ZCList::Export()
{
    receipts::ExportGridFile(this, *TDBGrid1);
}

grid::DataGrid::CellStyle frmHandCode_ZCList::rowStyle()
{
    // Alternate rows shaded.
    return [](int row, int) -> std::optional<QColor> {
        // Rows count from 0: row 0 stays plain, row 1 is shaded, row 2 plain again.
        if (row % 2 == 1) return QColor(0xF0, 0xF0, 0xF0);
        return std::nullopt;
    };
}

bool frmHandCode_ZCList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Query();
            // True ends the handling of Enter here, so neither the line edit nor the window acts
            // on it as well.
            return true;
        }
    }
    return TagListWindow::eventFilter(watched, event);
}

} // namespace handtags
