/*
 * Shows the bills sent by other subsystems in an upper grid and the lines of the current one in a
 * lower grid. The constructor reads the bills once into orders_; after that each change of the
 * current row makes showLinesOf query that bill's lines. Grid rows are used directly as indexes
 * into orders_, so the upper grid must keep the record set's order: sorting it would show the
 * wrong bill's lines.
 */
#include "checkout/windows/frmPay_OtherOrders.h"

#include "checkout/OtherOrders.h"
#include "core/Failures.h"
#include "mainwin/windows/PanelGrid.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using mainwin::panels::GridColumn;

// Column positions matter: the constructor right-aligns column 1, which is RecvMoney here. Moving
// a column means changing that number too.
const QList<GridColumn>& orderColumns()
{
    static const QList<GridColumn> c{
        {QStringLiteral("手牌号"), QStringLiteral("HandCode"), {}, {}},
        {QStringLiteral("付款金额"), QStringLiteral("RecvMoney"), QStringLiteral("money"), {}},
        {QStringLiteral("类别"), QStringLiteral("SendType"), {}, {}},
        {QStringLiteral("发送人"), QStringLiteral("RecvUser"), {}, {}},
        {QStringLiteral("发送时间"), QStringLiteral("SendTime"), QStringLiteral("MM-dd HH:mm:ss"), {}},
        {QStringLiteral("原单流水号"), QStringLiteral("SendBillCode"), {}, {}},
        {QStringLiteral("SendBillID"), QStringLiteral("SendBillID"), {}, {}},
    };
    return c;
}

// Positions are used by number in showLinesOf: 1 is ItemNum, whose text is rewritten there, and 1
// and 2 are right-aligned.
const QList<GridColumn>& lineColumns()
{
    static const QList<GridColumn> c{
        {QStringLiteral("项目名称"), QStringLiteral("PriceName"), {}, {}},
        {QStringLiteral("数量"), QStringLiteral("ItemNum"), {}, {}},
        {QStringLiteral("收款金额"), QStringLiteral("RecvMoney"), QStringLiteral("money"), {}},
        {QStringLiteral("备注"), QStringLiteral("BG"), {}, {}},
    };
    return c;
}

QTableView* readOnlyGrid(QStandardItemModel* model, QWidget* parent)
{
    auto* g = new QTableView(parent);
    g->setModel(model);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(22);
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// Alignment is stored in each item, so this runs again after a fill. Each cell of the given
// columns must already have its item, as the pointer is used without a check.
void alignAmounts(QStandardItemModel* model, const QList<int>& columns)
{
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c : columns) model->item(r, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace

frmPay_OtherOrders::frmPay_OtherOrders(db::Database& conn, const QList<qint64>& orderIds, QWidget* parent)
    : QDialog(parent), conn_(conn)
{
    setWindowTitle(QStringLiteral("查询其它子系统开单明细"));
    setFont(mainwin::panels::windowFont());
    resize(760, 520);

    ordersModel = new QStandardItemModel(this);
    linesModel = new QStandardItemModel(this);
    TdbOtherOrders = readOnlyGrid(ordersModel, this);
    ListFrame = new QGroupBox(this);
    TdbOtherOrders_List = readOnlyGrid(linesModel, ListFrame);
    auto* lf = new QVBoxLayout(ListFrame);
    lf->setContentsMargins(4, 4, 4, 4);
    lf->addWidget(TdbOtherOrders_List);
    auto* v = new QVBoxLayout(this);
    v->addWidget(TdbOtherOrders, 1);
    v->addWidget(ListFrame, 1);

    // Filled from an empty record set, so the lower grid starts with no lines.
    mainwin::panels::fillGrid(linesModel, lineColumns(), {});
    try {
        // If this fails, orders_ stays empty and the dialog opens without bills.
        orders_ = checkout::OtherOrdersOfBill(conn_, orderIds);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取子系统开单记录时出错！"), CashierReason(e)), box::vbCritical,
                    windowTitle());
    }
    mainwin::panels::fillGrid(ordersModel, orderColumns(), orders_);
    alignAmounts(ordersModel, {1});
    TdbOtherOrders->resizeColumnsToContents();
    // Connected before the first row is made current below, so that this selection already loads
    // its lines. The selection model belongs to the model set in readOnlyGrid; another setModel
    // would replace it and lose this connection.
    connect(TdbOtherOrders->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) { showLinesOf(now.row()); });
    if (ordersModel->rowCount() > 0) TdbOtherOrders->setCurrentIndex(ordersModel->index(0, 0));
}

void frmPay_OtherOrders::showLinesOf(int row)
{
    // An invalid index, when no row is current, has row -1 and ends here.
    if (row < 0 || row >= orders_.size()) return;
    const db::Row& o = orders_.at(row);
    const QString hand = o.text(QStringLiteral("HandCode"));
    // A submitted bill without a hand tag leaves the lines shown before.
    if (hand.isEmpty()) return;
    try {
        // A bill is looked up by its type together with its id, both taken from the stored row.
        const db::RecordSet lines =
            checkout::OtherOrderLines(conn_, o.text(QStringLiteral("SendType")), o.toInt(QStringLiteral("SendBillID")));
        mainwin::panels::fillGrid(linesModel, lineColumns(), lines);
        // The quantity is shown as Money writes it, replacing the text fillGrid put there. Row r
        // of the grid is row r of lines.
        for (int r = 0; r < lines.size(); ++r)
            linesModel->item(r, 1)->setText(lines.at(r).money(QStringLiteral("ItemNum")).toString());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取子系统开单明细时出错！"), CashierReason(e)), box::vbCritical,
                    windowTitle());
        // When the query fails, the grid and its caption both stay as they were, so they still
        // belong to the same bill.
        return;
    }
    alignAmounts(linesModel, {1, 2});
    TdbOtherOrders_List->resizeColumnsToContents();
    ListFrame->setTitle(hand + QStringLiteral(" 手牌消费明细表"));
}
