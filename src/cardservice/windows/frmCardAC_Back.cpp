/*
 * Lists the current operator's recent card operations in a grid, where a row can be reversed or
 * its receipt reprinted from two button columns. The rows are read once, at the first show. A
 * click gathers the current row's cells into a ReversalRecord, which ReprintRecord or
 * ReverseRecord then works on, and some reversal outcomes cause the list to be read again. The
 * click handler finds cells by caption, so the captions set in the constructor are also its keys.
 */
#include "cardservice/windows/frmCardAC_Back.h"

#include "app/windows/frmAffirm.h"
#include "cardservice/CardReversal.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/GridFormat.h"
#include "platform/grid/windows/DataGrid.h"
#include "ui/windows/OwnerWindow.h"

#include <QApplication>
#include <QTableView>
#include <QVBoxLayout>

namespace cardservice {

namespace {

// Must stay equal to the caption in setColumns: the row colouring finds its column by this text.
const QString ReversedColumn = QStringLiteral("撤消时间");
const QColor ReversedColour(255, 140, 140);

} // namespace

frmCardAC_Back::frmCardAC_Back(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCardAC_Back"));
    setWindowTitle(ReversalCaption);
    resize(1000, 560);

    TDBCard = new grid::DataGrid(this);
    TDBCard->setObjectName(QStringLiteral("TDBCard"));
    TDBCard->setColumns({grid::gridColumn("撤消", "", "", 50),
                         grid::gridColumn("重新打印", "", "", 70),
                         grid::gridColumn("卡号", "CardNo"),
                         grid::gridColumn("卡类型", "CardType"),
                         grid::gridColumn("操作类型", "OptType"),
                         grid::gridColumn("收款金额", "Item_Money"),
                         grid::gridColumn("付款方式", "PaymentList"),
                         grid::gridColumn("备注", "Remark"),
                         grid::gridColumn("销售人", "SaleUser"),
                         grid::gridColumn("操作员", "UserCode"),
                         grid::gridColumn("操作时间", "ModiTime", "yy-mm-dd HH:mm"),
                         grid::gridColumn("撤消操作员", "Cancel_UserCode"),
                         grid::gridColumn("撤消时间", "Cancel_Time", "yy-mm-dd HH:mm"),
                         grid::gridColumn("撤消确认人", "Cancel_AffirmUser"),
                         grid::gridColumn("ID", "ID"),
                         grid::gridColumn("Cancel_SourceID", "Cancel_SourceID"),
                         grid::gridColumn("延长有效期", "SetValidity"),
                         grid::gridColumn("升级前卡类型", "OldCardType")});
    TDBCard->setButtonColumn(0, QStringLiteral("撤消"));
    TDBCard->setButtonColumn(1, QStringLiteral("重新打印"));
    const int reversedAt = TDBCard->columnIndex(ReversedColumn);
    // The style ignores the column, so a row with a reversal time is coloured across its whole
    // width.
    TDBCard->setCellStyle([this, reversedAt](int row, int) -> std::optional<QColor> {
        if (TDBCard->displayText(reversedAt, row).isEmpty()) return std::nullopt;
        return ReversedColour;
    });
    // Only the column is passed on; the handler works on the grid's current row.
    connect(TDBCard, &grid::DataGrid::buttonClicked, this, [this](int column, int) { TDBCard_ButtonClick(column); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(TDBCard);

    Affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };
}

void frmCardAC_Back::registerWindow()
{
    // Each opening builds a new window, so loaded_ starts false and the records are read afresh.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCardAC_Back"), [] {
        frmCardAC_Back w(ui::ownerWindow());
        w.exec();
    });
}

void frmCardAC_Back::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (loaded_) return;
    // Set before the read, so a failed first read is not repeated by a later show event.
    loaded_ = true;
    loadShowingErrors();
}

void frmCardAC_Back::loadShowingErrors()
{
    try {
        LoadRecords();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, ReversalCaption);
    }
}

// Database errors are left to the callers, which treat them differently: the first show tells the
// cashier, the refresh after a reversal only logs them.
void frmCardAC_Back::LoadRecords()
{
    db::Database& db = db::AdoConn();
    TDBCard->setRows(LoadReversalRecords(db, CurUserCode, ReversalHours(db)));
    ShowReceivedTotal();
}

void frmCardAC_Back::ShowReceivedTotal()
{
    TDBCard->setFooter(QStringLiteral("收款金额"), ReceivedLast12Hours(db::AdoConn(), CurUserCode).toString());
}

void frmCardAC_Back::TDBCard_ButtonClick(int column)
{
    if (TDBCard->currentRow() < 0) return;
    const auto text = [this](const char* caption) { return TDBCard->cellText(QString::fromUtf8(caption)); };
    ReversalRecord r;
    r.id = text("ID").toLongLong();
    // toLongLong gives 0 for empty or non-numeric text, so a row without a usable ID is ignored.
    if (r.id == 0) return;
    r.cardNo = text("卡号");
    r.optType = text("操作类型");
    r.userCode = text("操作员");
    // Taken from the cell's value, since the column's display format yy-mm-dd HH:mm drops the
    // seconds.
    r.modiTime = grid::plainText(TDBCard->cellValue(QStringLiteral("操作时间")));
    r.cancelTime = text("撤消时间");
    r.setValidity = text("延长有效期");
    r.oldCardType = text("升级前卡类型");

    if (column == 1) {
        ReprintRecord(db::AdoConn(), r, ReversalCaption);
        return;
    }
    // Column 0 comes through to here. The hooks supply the operator, the confirmation and the
    // clock, so ReverseRecord needs nothing from this window.
    ReversalHooks hooks;
    hooks.userCode = CurUserCode;
    hooks.affirm = Affirm;
    hooks.syncClock = [] {
        SyncServerTime();
        QApplication::processEvents();
    };
    const ReversalResult result = ReverseRecord(db::AdoConn(), r, hooks);
    // AlreadyReversed means the rows on screen are out of date, so it reloads too. A Reversed
    // result reloads only with printed set; other outcomes leave the grid as it is.
    const bool reload = result.outcome == ReversalResult::AlreadyReversed ||
                        (result.outcome == ReversalResult::Reversed && result.printed);
    if (!reload) return;
    try {
        LoadRecords();
    } catch (const db::DbError& e) {
        // The reversal stands; the list shows it at its next load.
        WriteErrorLog(QStringLiteral("撤消贵宾卡操作后刷新列表出错：") + e.reason());
    }
}

void RegisterReversalWindow()
{
    frmCardAC_Back::registerWindow();
}

} // namespace cardservice
