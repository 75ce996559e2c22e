#include "cardservice/windows/frmCardAC_Back.h"

#include "app/windows/frmAffirm.h"
#include "cardservice/CardReversal.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/ErrorLog.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/GridFormat.h"
#include "platform/grid/windows/DataGrid.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace cardservice {

namespace {

const QString ReversedColumn = QStringLiteral("撤消时间");
const QColor ReversedColour(255, 140, 140);

// A column of buttons, each showing the column's caption.
class ButtonColumn : public QStyledItemDelegate {
public:
    ButtonColumn(QString text, QObject* parent) : QStyledItemDelegate(parent), text_(std::move(text)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        QStyleOptionButton button;
        button.rect = option.rect.adjusted(1, 1, -1, -1);
        button.text = text_;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        button.fontMetrics = option.fontMetrics;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    }

private:
    QString text_;
};

grid::GridColumn column(const char* caption, const char* field, const char* format = "", int width = 0)
{
    grid::GridColumn c;
    c.caption = QString::fromUtf8(caption);
    c.dataField = QString::fromLatin1(field);
    c.numberFormat = QString::fromLatin1(format);
    c.width = width;
    return c;
}

} // namespace

frmCardAC_Back::frmCardAC_Back(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCardAC_Back"));
    setWindowTitle(ReversalCaption);
    resize(1000, 560);

    TDBCard = new grid::DataGrid(this);
    TDBCard->setObjectName(QStringLiteral("TDBCard"));
    TDBCard->setColumns({column("撤消", "", "", 50),
                         column("重新打印", "", "", 70),
                         column("卡号", "CardNo"),
                         column("卡类型", "CardType"),
                         column("操作类型", "OptType"),
                         column("收款金额", "Item_Money"),
                         column("付款方式", "PaymentList"),
                         column("备注", "Remark"),
                         column("销售人", "SaleUser"),
                         column("操作员", "UserCode"),
                         column("操作时间", "ModiTime", "yy-mm-dd HH:mm"),
                         column("撤消操作员", "Cancel_UserCode"),
                         column("撤消时间", "Cancel_Time", "yy-mm-dd HH:mm"),
                         column("撤消确认人", "Cancel_AffirmUser"),
                         column("ID", "ID"),
                         column("Cancel_SourceID", "Cancel_SourceID"),
                         column("延长有效期", "SetValidity"),
                         column("升级前卡类型", "OldCardType")});
    QTableView* view = TDBCard->view();
    view->setItemDelegateForColumn(0, new ButtonColumn(QStringLiteral("撤消"), view));
    view->setItemDelegateForColumn(1, new ButtonColumn(QStringLiteral("重新打印"), view));
    const int reversedAt = TDBCard->columnIndex(ReversedColumn);
    TDBCard->setCellStyle([this, reversedAt](int row, int) -> std::optional<QColor> {
        if (TDBCard->displayText(reversedAt, row).isEmpty()) return std::nullopt;
        return ReversedColour;
    });
    connect(view, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() > 1) return;
        TDBCard->setCurrentRow(i.row());
        TDBCard_ButtonClick(i.column());
    });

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
    mainwin::RegisterTaskWindow(QStringLiteral("frmCardAC_Back"), [] {
        frmCardAC_Back w(QApplication::activeWindow());
        w.exec();
    });
}

void frmCardAC_Back::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (loaded_) return;
    loaded_ = true;
    loadShowingErrors();
}

void frmCardAC_Back::loadShowingErrors()
{
    try {
        LoadRecords();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), e.reason()), box::vbExclamation, ReversalCaption);
    }
}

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
    if (r.id == 0) return;
    r.cardNo = text("卡号");
    r.optType = text("操作类型");
    r.userCode = text("操作员");
    r.modiTime = grid::plainText(TDBCard->cellValue(QStringLiteral("操作时间")));
    r.cancelTime = text("撤消时间");
    r.setValidity = text("延长有效期");
    r.oldCardType = text("升级前卡类型");

    if (column == 1) {
        ReprintRecord(db::AdoConn(), r, ReversalCaption);
        return;
    }
    ReversalHooks hooks;
    hooks.userCode = CurUserCode;
    hooks.affirm = Affirm;
    hooks.syncClock = [] {
        SyncServerTime();
        QApplication::processEvents();
    };
    const ReversalResult result = ReverseRecord(db::AdoConn(), r, hooks);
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
