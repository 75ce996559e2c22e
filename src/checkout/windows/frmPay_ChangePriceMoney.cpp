/*
 * Lets the cashier type new amounts against the lines of a bill and hands them over for writing in
 * one go. The constructor reads the change mode and the lines, fills the grid and makes one entry
 * in changes_ for each row. From then on cellEdited keeps an entry in step with its cell, and the
 * confirm button passes the whole list to WriteChangedAmounts. Row number is the only link between
 * grid and list, so rows must not be sorted, added or removed while the window is open.
 */
#include "checkout/windows/frmPay_ChangePriceMoney.h"

#include "core/Failures.h"
#include "mainwin/windows/PanelGrid.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using mainwin::panels::GridColumn;

// Both the column's heading and the key changeColumn() finds it by, so the two cannot drift apart.
const QString Change = QStringLiteral("更改金额");

const QList<GridColumn>& columns()
{
    // The order matters: the constructor right-aligns 数量 and the two columns after it by position.
    // Here 数量 is at index 7, so 8 and 9 must stay the two amounts.
    static const QList<GridColumn> c{
        {QStringLiteral("OrderID"), QStringLiteral("OrderID"), {}, {}},
        {QStringLiteral("手牌号"), QStringLiteral("HandCode"), {}, {}},
        {QStringLiteral("房号"), QStringLiteral("HouseCode"), {}, {}},
        {QStringLiteral("技师"), QStringLiteral("EmpCode"), {}, {}},
        {QStringLiteral("项目名称"), QStringLiteral("PriceName"), {}, {}},
        {QStringLiteral("上钟时间"), QStringLiteral("WorkStartTime"), QStringLiteral("MM-dd HH:mm"), {}},
        {QStringLiteral("下钟时间"), QStringLiteral("WorkEndTime"), QStringLiteral("MM-dd HH:mm"), {}},
        {QStringLiteral("数量"), QStringLiteral("ItemNum"), {}, {}},
        {QStringLiteral("应收金额"), QStringLiteral("ShouldMoney"), QStringLiteral("money"), {}},
        {QStringLiteral("实收金额"), QStringLiteral("RecvMoney"), QStringLiteral("money"), {}},
        {Change, QStringLiteral("ChangeMoney"), {}, {}},
    };
    return c;
}

} // namespace

frmPay_ChangePriceMoney::frmPay_ChangePriceMoney(db::Database& conn, const QList<qint64>& orderIds,
                                                 QWidget* parent)
    : QDialog(parent), conn_(conn)
{
    setWindowTitle(QStringLiteral("更改项目款金额"));
    setFont(mainwin::panels::windowFont());
    resize(860, 420);

    model = new QStandardItemModel(this);
    TDBGrid1 = new QTableView(this);
    TDBGrid1->setModel(model);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    TDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    TDBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                              | QAbstractItemView::AnyKeyPressed);
    TDBGrid1->verticalHeader()->setDefaultSectionSize(22);
    Command1[0] = new QPushButton(QStringLiteral("确认更改"), this);
    Command1[1] = new QPushButton(QStringLiteral("取 消"), this);
    for (QPushButton* b : Command1) {
        // A push button in a QDialog is auto-default unless told otherwise, and Enter in the grid
        // could then press 确认更改.
        b->setAutoDefault(false);
        b->setMinimumWidth(100);
    }
    PressOnEnter(this, {Command1[0], Command1[1]});
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addSpacing(20);
    buttons->addWidget(Command1[1]);
    buttons->addStretch();
    auto* v = new QVBoxLayout(this);
    v->addWidget(TDBGrid1, 1);
    v->addLayout(buttons);

    db::RecordSet lines;
    // If either read fails, lines stays empty: the window still opens, with no rows and no entries
    // to change.
    try {
        mode_ = checkout::ChangeAmountModeOf(checkout::ChangeAmountSetting(conn_));
        lines = checkout::ChangeableLines(conn_, orderIds);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取结帐明细时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    mainwin::panels::fillGrid(model, columns(), lines);
    const int num = mainwin::panels::columnOf(model, QStringLiteral("数量"));
    const int change = changeColumn();
    for (int r = 0; r < model->rowCount(); ++r) {
        const db::Row& line = lines.at(r);
        model->item(r, num)->setText(line.money(QStringLiteral("ItemNum")).toString());
        for (int c : {num, num + 1, num + 2, change})
            model->item(r, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model->item(r, change)->setEditable(true);
        // No amount yet: the entry stays empty until the cashier types one.
        changes_.append({line.toInt(QStringLiteral("OrderID")), std::nullopt});
    }
    TDBGrid1->resizeColumnsToContents();
    // The cells of this column start out empty, so fitting to contents leaves little more than the
    // heading's width; 90 is the least it gets.
    TDBGrid1->setColumnWidth(change, qMax(TDBGrid1->columnWidth(change), 90));
    if (model->rowCount() > 0) TDBGrid1->setCurrentIndex(model->index(0, change));

    // Connected only after the rows are filled, because setting text or alignment also emits
    // itemChanged and would run cellEdited during the filling.
    connect(model, &QStandardItemModel::itemChanged, this, &frmPay_ChangePriceMoney::cellEdited);
    connect(Command1[0], &QPushButton::clicked, this, [this] { Command1_Click(0); });
    connect(Command1[1], &QPushButton::clicked, this, [this] { Command1_Click(1); });
}

int frmPay_ChangePriceMoney::changeColumn() const
{
    return mainwin::panels::columnOf(model, Change);
}

void frmPay_ChangePriceMoney::cellEdited(QStandardItem* item)
{
    if (item->column() != changeColumn() || item->row() >= changes_.size()) return;
    std::optional<Money>& amount = changes_[item->row()].amount;
    bool ok = false;
    std::optional<Money> typed;
    try {
        typed = checkout::ReadChangedAmount(item->text(), &ok);
    } catch (const AmountOutOfRange& e) {
        box::MsgBox(QString::fromUtf8(e.what()), box::vbExclamation, windowTitle());
        // typed is still empty after the throw, so with ok true the stored amount would be wiped.
        // With false, a cell that held 50 goes back to 50.
        ok = false;
    }
    // An empty cell is no amount; text that is not a number keeps what was there.
    if (ok) amount = typed;
    // Setting the same text again changes nothing, so this ends here.
    const QString shown = amount ? amount->toString() : QString();
    if (item->text() != shown) item->setText(shown);
}

void frmPay_ChangePriceMoney::Command1_Click(int index)
{
    if (index == 1) {
        reject();
        return;
    }
    try {
        // The window closes only on Written; after another outcome or an error it stays open with
        // the typed amounts still in changes_.
        if (checkout::WriteChangedAmounts(conn_, mode_, changes_, windowTitle()) == checkout::ChangeOutcome::Written)
            accept();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("更改金额未成功，所有更改均未保存。"), CashierReason(e)), box::vbCritical,
                    windowTitle());
    }
}
