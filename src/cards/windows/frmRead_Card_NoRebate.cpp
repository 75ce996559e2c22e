/*
 * Lets the cashier mark how many of each bill item are to be left out of the discount. The lines
 * are read once at construction, and a click in the button column opens Picture1, a small entry
 * panel floating over the grid. Confirming writes the quantity into NoRebateList of the first pay
 * card, and ShowNoRebateList redraws the marks from that string. The string is thus the sole store
 * of the choices: each takes effect when confirmed, and closing the window neither saves nor
 * undoes anything. PayCards() must have its first entry before the window is built.
 */
#include "cards/windows/frmRead_Card_NoRebate.h"

#include "cards/CardPayInfo.h"
#include "cards/NoRebateList.h"
#include "core/Failures.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/windows/PanelGrid.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using mainwin::panels::GridColumn;

const QList<GridColumn>& columns()
{
    // The Col constants address these columns by position, so adding or moving one means adjusting
    // them as well. The button column and the kept quantity name no field of the row;
    // ShowNoRebateList writes the latter.
    static const QList<GridColumn> c{
        {QStringLiteral("OrderID"), QStringLiteral("OrderID"), {}, {}},
        {QStringLiteral("手牌号"), QStringLiteral("HandCode"), {}, {}},
        {QStringLiteral("房号"), QStringLiteral("HouseCode"), {}, {}},
        {QStringLiteral("技师"), QStringLiteral("EmpCode"), {}, {}},
        {QStringLiteral("项目名称"), QStringLiteral("PriceName"), {}, {}},
        {QStringLiteral("数量"), QStringLiteral("ItemNum"), {}, {}},
        {QStringLiteral("金额"), QStringLiteral("RecvMoney"), QStringLiteral("money"), {}},
        {QStringLiteral("上钟时间"), QStringLiteral("WorkStartTime"), QStringLiteral("MM-dd HH:mm"), {}},
        {QStringLiteral("下钟时间"), QStringLiteral("WorkEndTime"), QStringLiteral("MM-dd HH:mm"), {}},
        {QStringLiteral("取消折扣"), {}, {}, QStringLiteral("取消折扣")},
        {QStringLiteral("已取消折扣的数量"), {}, {}, {}},
        {QStringLiteral("PriceID"), QStringLiteral("PriceId"), {}, {}},
    };
    return c;
}

// The background of a line with a kept quantity.
const QColor KeptColour(255, 192, 128);

} // namespace

frmRead_Card_NoRebate::frmRead_Card_NoRebate(db::Database& conn, const checkout::BillFilter& bill, QWidget* parent)
    : QDialog(parent), conn_(conn)
{
    setWindowTitle(QStringLiteral("定义不折扣的项目及数量"));
    setFont(mainwin::panels::windowFont());
    resize(820, 460);

    model = new QStandardItemModel(this);
    TDBGrid1 = new QTableView(this);
    TDBGrid1->setModel(model);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    TDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBGrid1->verticalHeader()->setDefaultSectionSize(22);
    TDBGrid1->setItemDelegateForColumn(ColButton, new mainwin::panels::ButtonDelegate(TDBGrid1));
    TDBGrid1->installEventFilter(this);
    connect(TDBGrid1, &QTableView::clicked, this, [this](const QModelIndex& i) {
        // The signal comes for a click on any cell; the other columns merely select the row.
        if (i.column() == ColButton) TDBGrid1_ButtonClick(i.row());
    });

    Picture1 = new QFrame(this);
    Picture1->setFrameShape(QFrame::Panel);
    Picture1->setFrameShadow(QFrame::Raised);
    Picture1->setAutoFillBackground(true);
    Label1 = new QLabel(QStringLiteral("取消折扣的数量"), Picture1);
    Text1 = new QLineEdit(QStringLiteral("0"), Picture1);
    Command1[0] = new QPushButton(QStringLiteral("确 认"), Picture1);
    Command1[1] = new QPushButton(QStringLiteral("取 消"), Picture1);
    auto* entry = new QHBoxLayout;
    entry->addWidget(Label1);
    entry->addWidget(Text1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    auto* pv = new QVBoxLayout(Picture1);
    pv->addLayout(entry);
    pv->addLayout(buttons);
    Picture1->resize(300, 90);
    // The panel is outside any layout. It stays hidden until TDBGrid1_ButtonClick opens it, and
    // closePanel hides it again.
    Picture1->hide();
    for (int i = 0; i < 2; ++i) connect(Command1[i], &QPushButton::clicked, this, [this, i] { RunHandler([&] { Command1_Click(i); }); });
    // Enter in the quantity box does the same as the confirm button, index 0.
    connect(Text1, &QLineEdit::returnPressed, this, [this] { RunHandler([&] { Command1_Click(0); }); });

    try {
        lines_ = cards::NoRebateLines(conn_, bill);
    } catch (const db::DbError& e) {
        // After a failed read lines_ stays empty, so the window opens with no rows and the loops
        // below do nothing.
        box::MsgBox(box::withReason(QStringLiteral("读取结帐项目时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    mainwin::panels::fillGrid(model, columns(), lines_);
    for (int r = 0; r < lines_.size(); ++r) {
        // Rewritten through Money so that the quantity has the same text form as the kept quantity
        // shown beside it. Model row r stands for lines_.at(r) throughout this class, so the model
        // must not be sorted or filtered on its own.
        model->item(r, ColItemNum)->setText(lines_.at(r).money(QStringLiteral("ItemNum")).toString());
        for (int c : {ColItemNum, ColRecvMoney, ColKept}) model->item(r, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    TDBGrid1->resizeColumnsToContents();
    ShowNoRebateList();
}

void frmRead_Card_NoRebate::ShowNoRebateList()
{
    const QString& list = cards::PayCards()[0].NoRebateList;
    for (int r = 0; r < lines_.size(); ++r) {
        // The kept quantity is found by OrderID, not by row, so choices made in an earlier opening
        // of the window show up again as long as the string still holds them.
        const Money kept = cards::KeptQuantity(list, lines_.at(r).toInt(QStringLiteral("OrderID")));
        // Zero counts as nothing kept: the cell is emptied, and the invalid QVariant below removes
        // a colour set earlier, so a mark disappears once its quantity is gone.
        model->item(r, ColKept)->setText(kept > Money() ? kept.toString() : QString());
        for (int c = 0; c < model->columnCount(); ++c)
            model->item(r, c)->setData(kept > Money() ? QVariant(KeptColour) : QVariant(), Qt::BackgroundRole);
    }
}

void frmRead_Card_NoRebate::TDBGrid1_ButtonClick(int row)
{
    if (row < 0 || row >= lines_.size()) return;
    const db::Row& line = lines_.at(row);
    const qint64 orderId = line.toInt(QStringLiteral("OrderID"));
    // A line whose OrderID is 0 gets no panel, as the list could not tell it from others by that
    // number.
    if (orderId == 0) return;
    TDBGrid1->selectRow(row);
    // Remembers the line for Command1_Click. The grid is disabled below while the panel is open,
    // so no other row can be chosen before closePanel resets this to -1.
    panelRow_ = row;
    const Money kept = cards::KeptQuantity(cards::PayCards()[0].NoRebateList, orderId);
    // Proposes the quantity already kept, or else the whole quantity of the line. For a line of 3
    // with nothing kept the box offers 3; once 1 has been kept it offers 1.
    Text1->setText((kept > Money() ? kept : line.money(QStringLiteral("ItemNum"))).toString());
    Picture1->move((width() - Picture1->width()) / 2, (height() - Picture1->height()) / 2);
    Picture1->show();
    Picture1->raise();
    TDBGrid1->setEnabled(false);
    // Focus is set after the grid is disabled, because disabling a widget that has the focus makes
    // Qt pass it on elsewhere. The text is then selected so that typing replaces the proposal.
    Text1->setFocus();
    Text1->selectAll();
}

void frmRead_Card_NoRebate::Command1_Click(int index)
{
    // Index 0 confirms and any other index just closes the panel. The row test keeps a
    // confirmation without an open panel from indexing lines_ with -1.
    if (index == 0 && panelRow_ >= 0) {
        const db::Row& line = lines_.at(panelRow_);
        const Money q = Money::typed(Text1->text());
        const QString refusal = cards::CheckKeptQuantity(q, line.money(QStringLiteral("ItemNum")));
        if (!refusal.isEmpty()) {
            box::MsgBox(refusal, box::vbInformation, windowTitle());
            // Returns with the panel still open, the row remembered and the list unchanged, so the
            // entry can be corrected.
            return;
        }
        // A reference to the shared string, so the assignment below changes what the rest of the
        // program sees at once.
        QString& list = cards::PayCards()[0].NoRebateList;
        list = cards::WithKeptQuantity(list, line.toInt(QStringLiteral("OrderID")), q);
    }
    closePanel();
}

void frmRead_Card_NoRebate::closePanel()
{
    Picture1->hide();
    TDBGrid1->setEnabled(true);
    panelRow_ = -1;
    // Runs after a cancel too, where it repaints the same marks because the list has not changed.
    ShowNoRebateList();
}

void frmRead_Card_NoRebate::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // 30 twips are two pixels.
    const int margin = 2;
    TDBGrid1->setGeometry(margin, margin, width() - 2 * margin, height() - 2 * margin);
    // Centred even while hidden. In the initial 820 by 460 window the 300 by 90 panel lands at
    // 260, 185.
    Picture1->move((width() - Picture1->width()) / 2, (height() - Picture1->height()) / 2);
}

bool frmRead_Card_NoRebate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TDBGrid1 && event->type() == QEvent::FocusIn) Text1->selectAll();
    return QDialog::eventFilter(watched, event);
}

namespace cards {

void RegisterNoRebateWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Card_NoRebate"), [] {
        // OrderTempWhere is read each time the window is opened, not at registration, so it has to
        // describe the current bill by then.
        frmRead_Card_NoRebate w(db::AdoConn(), checkout::BillFilter{OrderTempWhere});
        w.exec();
    });
}

} // namespace cards
