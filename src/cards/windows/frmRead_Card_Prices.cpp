/*
 * Pays lines of one bill with the items held on one card. The constructor fixes the user, computer
 * and card in scope_ and fills both grids; from then on a row number of the lower grid is also the
 * index into lines_. A click on a pick cell sets lineRow_, loads pickItems_ and opens the floating
 * panel, where the item, the quantity and the amount box feed one another through signals.
 * Confirming or cancelling a use goes through the cards functions and then reloads the lines. Both
 * grids are disabled while the panel is open, so lineRow_ keeps pointing at the line it was opened
 * for.
 */
#include "cards/windows/frmRead_Card_Prices.h"

#include "app/AppIdentity.h"
#include "cards/CardPayInfo.h"
#include "checkout/PayBill.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/windows/PanelGrid.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// &H0080C0FF of the older palette: a light orange.
const QColor UsedColour(0xFF, 0xC0, 0x80);

// The view does not take ownership of the model; both callers give the model the window as its
// parent, so it lives as long as the grid.
QTableView* readOnlyGrid(QStandardItemModel* model, QWidget* parent)
{
    auto* g = new QTableView(parent);
    g->setModel(model);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(22);
    return g;
}

// The item has no owner until appendRow hands it to a model, so each cell made here has to end up
// in a row.
QStandardItem* cell(const QString& text, bool amount = false)
{
    auto* i = new QStandardItem(text);
    i->setEditable(false);
    if (amount) i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

} // namespace

// Rows 1 to MaxCards are accepted. Any other row, 0 included, gives an empty CardPayInfo, so the
// window opens with a blank card number instead of indexing PayCards out of range.
frmRead_Card_Prices::frmRead_Card_Prices(db::Database& conn, const checkout::BillFilter& bill, const QString& userCode,
                                         const QString& computerName, int cardRow, QWidget* parent)
    : QDialog(parent), conn_(conn), bill_(bill)
{
    setWindowTitle(cards::CardItemsCaption);
    setFont(mainwin::panels::windowFont());
    resize(980, 620);
    const bool rowOk = cardRow >= 1 && cardRow <= cards::MaxCards;
    const cards::CardPayInfo card = rowOk ? cards::PayCards()[cardRow] : cards::CardPayInfo{};
    // Has to be set before loadItems and loadLines, which both read it; buildControls comes before
    // them because they fill its models.
    scope_ = {userCode, computerName, card.CardNo};
    buildControls();
    Label1->setText(card.CardName + QStringLiteral("（") + card.CardNo + QStringLiteral("） 使用（划卡\\赠送）项目明细"));
    loadItems();
    loadLines();
}

void frmRead_Card_Prices::registerWindow()
{
    // The lambda reads the bill, the user and the card row each time the window is opened, not
    // when it is registered. exec returns only after closing, so the window can live on the stack.
    mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Card_Prices"), [] {
        frmRead_Card_Prices w(db::AdoConn(), checkout::BillFilter{OrderTempWhere}, CurUserCode, ReadComputerName(),
                              cards::CardRowIndex(), ui::ownerWindow());
        w.exec();
    });
}

namespace cards {
void RegisterCardItemsWindow()
{
    frmRead_Card_Prices::registerWindow();
}
} // namespace cards

// Creates everything first and connects the signals last, so that setting up the controls runs
// none of the handlers. The two grids sit in the layout; the entry panel does not and is placed by
// centrePanel.
void frmRead_Card_Prices::buildControls()
{
    Label1 = new QLabel(this);
    QFont heading = font();
    heading.setPointSizeF(heading.pointSizeF() + 3);
    heading.setBold(true);
    Label1->setFont(heading);
    Label1->setAlignment(Qt::AlignCenter);

    itemsModel = new QStandardItemModel(this);
    itemsModel->setHorizontalHeaderLabels({QStringLiteral("项目类别"), QStringLiteral("项目名称"), QStringLiteral("赠送"),
                                           QStringLiteral("发行数"), QStringLiteral("标准单价"), QStringLiteral("帐面金额"),
                                           QStringLiteral("余数"), QStringLiteral("有效期"), QStringLiteral("使用周期")});
    TDBGrid2 = readOnlyGrid(itemsModel, this);
    TDBGrid2->horizontalHeader()->setStretchLastSection(true);

    // The labels have to stay in the order of LineColumn, whose last value LineColumns serves as
    // the column count. showLines builds its rows in the same order, so a new column means a
    // change in all three places.
    linesModel = new QStandardItemModel(0, LineColumns, this);
    linesModel->setHorizontalHeaderLabels({QStringLiteral("OrderID"), QStringLiteral("手牌号"), QStringLiteral("技师"),
                                           QStringLiteral("房号"), QStringLiteral("项目名称"), QStringLiteral("PriceID"),
                                           QStringLiteral("数量"), QStringLiteral("金额"), QStringLiteral("划卡\\赠送"),
                                           QStringLiteral("取消"), QStringLiteral("本卡使用项目"),
                                           QStringLiteral("本卡使用数量"), QStringLiteral("本卡使用金额"),
                                           QStringLiteral("总使用数"), QStringLiteral("总使用金额")});
    TDBGrid1 = readOnlyGrid(linesModel, this);
    auto* buttons = new mainwin::panels::ButtonDelegate(TDBGrid1);
    TDBGrid1->setItemDelegateForColumn(ColPick, buttons);
    TDBGrid1->setItemDelegateForColumn(ColCancel, buttons);
    // Hidden columns keep their index, so the enum values stay valid for the visible ones.
    TDBGrid1->setColumnHidden(ColOrderID, true);
    TDBGrid1->setColumnHidden(ColPriceID, true);
    // Only the two button columns react; a click elsewhere in a row merely selects it.
    connect(TDBGrid1, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == ColPick) pickForLine(i.row());
        else if (i.column() == ColCancel) cancelLine(i.row());
    });

    auto* v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addWidget(TDBGrid2, 2);
    v->addWidget(TDBGrid1, 3);

    // The entry panel floats over the grids, centred, while the cashier picks.
    Picture1 = new QFrame(this);
    Picture1->setFrameShape(QFrame::Panel);
    Picture1->setFrameShadow(QFrame::Raised);
    Picture1->setAutoFillBackground(true);
    Combo1 = new QComboBox(Picture1);
    Combo1->setMinimumWidth(220);
    Label3 = new QLabel(QStringLiteral("可用数："), Picture1);
    Text1 = new QLineEdit(Picture1);
    Text1->setMaximumWidth(90);
    Check1 = new QCheckBox(QStringLiteral("按金额计算"), Picture1);
    Label5 = new QLabel(QStringLiteral("等值金额："), Picture1);
    Text2 = new QLineEdit(Picture1);
    Text2->setMaximumWidth(90);
    Command1[0] = new QPushButton(QStringLiteral("确 认"), Picture1);
    Command1[1] = new QPushButton(QStringLiteral("取 消"), Picture1);
    // An auto-default button in a QDialog is pressed by Enter from other controls. Here the first
    // Enter in the quantity box must only move the focus.
    Command1[0]->setAutoDefault(false);
    Command1[1]->setAutoDefault(false);

    auto* p = new QVBoxLayout(Picture1);
    auto* r1 = new QHBoxLayout;
    r1->addWidget(new QLabel(QStringLiteral("赠送项目："), Picture1));
    r1->addWidget(Combo1, 1);
    p->addLayout(r1);
    p->addWidget(Label3);
    auto* r2 = new QHBoxLayout;
    r2->addWidget(new QLabel(QStringLiteral("使用数量："), Picture1));
    r2->addWidget(Text1);
    r2->addWidget(Label5);
    r2->addWidget(Text2);
    r2->addStretch(1);
    p->addLayout(r2);
    p->addWidget(Check1);
    auto* r3 = new QHBoxLayout;
    r3->addStretch(1);
    r3->addWidget(Command1[0]);
    r3->addWidget(Command1[1]);
    p->addLayout(r3);
    Picture1->adjustSize();
    // Hidden explicitly, otherwise the panel would appear together with the dialog's other
    // children.
    Picture1->hide();
    Label5->hide();
    Text2->hide();

    Text1->installEventFilter(this);
    PressOnEnter(this, {Command1[0], Command1[1]});
    connect(Combo1, &QComboBox::currentIndexChanged, this, [this](int i) { selectItem(i); });
    connect(Check1, &QCheckBox::toggled, this, [this] { amountModeChanged(); });
    connect(Text1, &QLineEdit::textChanged, this, [this] { RunHandler([this] { quantityChanged(); }); });
    connect(Command1[0], &QPushButton::clicked, this, [this] { RunHandler([this] { confirm(); }); });
    connect(Command1[1], &QPushButton::clicked, this, [this] { closePanel(); });
}

bool frmRead_Card_Prices::eventFilter(QObject* o, QEvent* e)
{
    if (o == Text1) {
        if (e->type() == QEvent::FocusIn) {
            SelectAllOnceFocused(Text1);
        } else if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            // Enter moves from the quantity to 确 认; a second Enter presses it.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Command1[0]->setFocus();
                // Consumed, so neither the line edit nor the dialog acts on the same key press.
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

void frmRead_Card_Prices::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    centrePanel();
}

// Resizes the panel to its contents before placing it, since the amount label and box come and go.
// In a window of 980 by 620, a panel of 400 by 140 lands at (290, 240). Does nothing as long as
// the panel has not been created.
void frmRead_Card_Prices::centrePanel()
{
    if (!Picture1) return;
    Picture1->adjustSize();
    Picture1->move((width() - Picture1->width()) / 2, (height() - Picture1->height()) / 2);
}

void frmRead_Card_Prices::reportError(const QString& what, const QString& reason)
{
    box::MsgBox(box::withReason(what, reason), box::vbOKOnly | box::vbCritical, windowTitle());
}

// A failed read is reported and leaves the list empty, so the window still opens with a blank
// upper grid. Runs once, from the constructor; confirm and cancelLine refresh only the lower grid.
void frmRead_Card_Prices::loadItems()
{
    QList<cards::CardItemRow> items;
    try {
        items = cards::LoadCardItemRows(conn_, scope_.cardNo);
    } catch (const db::DbError& e) {
        reportError(QStringLiteral("读取贵宾卡项目时出错！"), CashierReason(e));
    }
    itemsModel->setRowCount(0);
    for (const cards::CardItemRow& i : items) {
        auto* gift = cell({});
        gift->setCheckable(true);
        // Replaces the flags, dropping the user-checkable one that setCheckable has just set: the
        // mark is drawn but cannot be toggled.
        gift->setFlags(Qt::ItemIsEnabled);
        gift->setCheckState(i.gift ? Qt::Checked : Qt::Unchecked);
        itemsModel->appendRow({cell(i.priceType), cell(i.priceName), gift, cell(i.allNum.toString(), true),
                               cell(i.itemMoney.toString(), true), cell(i.accountMoney, true),
                               cell(i.remainNum.toString(), true), cell(i.expireDate),
                               cell(cards::TimesLimitText(i.timesLimit))});
    }
    TDBGrid2->resizeColumnsToContents();
}

void frmRead_Card_Prices::loadLines()
{
    try {
        lines_ = cards::LoadItemLines(conn_, bill_, scope_);
    } catch (const db::DbError& e) {
        // Emptied on failure so that the grid, redrawn below in either case, never shows rows that
        // have no entry in lines_.
        lines_.clear();
        reportError(QStringLiteral("读取结帐单记录时出错！"), CashierReason(e));
    }
    showLines();
}

void frmRead_Card_Prices::showLines()
{
    linesModel->setRowCount(0);
    for (const cards::ItemLine& l : lines_) {
        QList<QStandardItem*> row{cell(QString::number(l.orderId)), cell(l.handCode), cell(l.empCode), cell(l.houseCode),
                                  cell(l.priceName), cell(l.priceId), cell(l.itemNum.toString(), true),
                                  cell(l.recvMoney.toString(), true), cell(QStringLiteral("划卡\\赠送")),
                                  cell(QStringLiteral("取消")), cell(l.cardItemNames),
                                  cell(l.cardCount.toString(), true), cell(l.cardMoney.toString(), true),
                                  cell(l.totalCount.toString(), true), cell(l.totalMoney.toString(), true)};
        // A cell whose leading number is above 0 is drawn in orange; the
        // total amount never is.
        for (int c : {ColCardItems, ColCardCount, ColCardMoney, ColTotalCount})
            if (Money::parse(row.at(c)->text()) > Money()) row.at(c)->setBackground(UsedColour);
        linesModel->appendRow(row);
    }
    TDBGrid1->resizeColumnsToContents();
}

// isVisibleTo ignores whether the dialog itself is on screen and asks only whether the panel has
// been hidden within it.
bool frmRead_Card_Prices::picking() const
{
    return Picture1->isVisibleTo(this);
}

// The combo is filled in the order of pickItems_, so its index selects the entry. The pointer is
// valid only until pickForLine clears or refills the list; null means nothing is selected.
const cards::PickItem* frmRead_Card_Prices::currentItem() const
{
    const int i = Combo1->currentIndex();
    return i >= 0 && i < pickItems_.size() ? &pickItems_.at(i) : nullptr;
}

// Opens the panel for one line. A panel already open, a row outside lines_, a failed read or an
// empty offer all end without showing it.
void frmRead_Card_Prices::pickForLine(int row)
{
    if (picking() || row < 0 || row >= lines_.size()) return;
    {
        // The combo and pickItems_ are emptied in separate steps; blocking the signals keeps
        // selectItem from running between them.
        const QSignalBlocker block(Combo1);
        Combo1->clear();
    }
    pickItems_.clear();
    lineRow_ = row;
    try {
        pickItems_ = cards::OfferItems(conn_, scope_, lines_.at(row));
    } catch (const db::DbError& e) {
        reportError(QStringLiteral("读取贵宾卡项目时出错！"), CashierReason(e));
        return;
    }
    if (pickItems_.isEmpty()) return;
    // The starting value for when the proposal sets no quantity, because selectItem then leaves
    // the box alone.
    Text1->setText(QStringLiteral("0"));
    {
        const QSignalBlocker block(Combo1);
        for (const cards::PickItem& p : pickItems_) Combo1->addItem(p.caption);
        // Adding the first entry to an empty combo selects it. Going back to -1 while blocked
        // makes the later setCurrentIndex(0) a real change, so selectItem runs exactly once, with
        // the list complete.
        Combo1->setCurrentIndex(-1);
    }
    Combo1->setCurrentIndex(0);
    TDBGrid1->setEnabled(false);
    TDBGrid2->setEnabled(false);
    centrePanel();
    Picture1->show();
    Picture1->raise();
    Text1->setFocus();
}

// Shows what is available of the item and takes over the proposed quantity, if there is one.
// Serves both a new choice in the combo and a switch of the amount mode.
void frmRead_Card_Prices::selectItem(int index)
{
    if (index < 0 || index >= pickItems_.size() || lineRow_ < 0 || lineRow_ >= lines_.size()) return;
    const cards::PickItem& item = pickItems_.at(index);
    Label3->setText(QStringLiteral("可用数：") + item.available.toString());
    const cards::Proposal p = cards::ProposeQuantity(lines_.at(lineRow_), item, Check1->isChecked());
    if (!p.setQuantity) return;
    Text1->setText(p.quantity.toString());
    // Must follow the quantity: in amount mode setText triggers quantityChanged, which writes a
    // computed amount that this zero then replaces.
    if (p.zeroAmount) Text2->setText(QStringLiteral("0"));
}

void frmRead_Card_Prices::amountModeChanged()
{
    if (!currentItem()) return;
    const bool amount = Check1->isChecked();
    Label5->setVisible(amount);
    Text2->setVisible(amount);
    // setText emits textChanged only when the text differs. With "2" in the box and 2 proposed
    // again, the amount would not be recomputed; clearing first makes the proposal count as a
    // change.
    if (amount) Text1->clear();
    centrePanel();
    selectItem(Combo1->currentIndex());
}

// Keeps the amount in step with each change of the quantity, but only while the amount mode is
// ticked; otherwise the amount box is left as it is.
void frmRead_Card_Prices::quantityChanged()
{
    const cards::PickItem* item = currentItem();
    if (!Check1->isChecked() || !item || lineRow_ < 0 || lineRow_ >= lines_.size()) return;
    Text2->setText(cards::AmountFor(lines_.at(lineRow_), *item, Money::typed(Text1->text())).toString());
}

void frmRead_Card_Prices::confirm()
{
    if (lineRow_ < 0 || lineRow_ >= lines_.size()) return;
    // ConfirmItemUse works on these copies, and what it changed in them is shown afterwards, even
    // when nothing was written.
    QString quantity = Text1->text();
    QString amount = Text2->text();
    cards::UseOutcome outcome = cards::UseOutcome::Refused;
    try {
        outcome = cards::ConfirmItemUse(conn_, scope_, lines_.at(lineRow_), currentItem(), quantity, Check1->isChecked(),
                                        amount);
    } catch (const db::DbError& e) {
        reportError(QStringLiteral("保存划卡或赠送记录时出错！"), CashierReason(e));
        return;
    }
    if (quantity != Text1->text()) Text1->setText(quantity);
    // Written after the quantity, whose change recomputes the amount box through quantityChanged;
    // the amount from ConfirmItemUse has to win.
    if (Check1->isChecked() && amount != Text2->text()) Text2->setText(amount);
    // Unless the use was written, the panel stays open with its entries so that the cashier can
    // correct them. A database error ends the same way.
    if (outcome != cards::UseOutcome::Written) return;
    loadLines();
    closePanel();
}

// Needs no panel: the row leads straight to its line. The grid is reloaded only when
// CancelLineUses returns true.
void frmRead_Card_Prices::cancelLine(int row)
{
    if (picking() || row < 0 || row >= lines_.size()) return;
    try {
        if (!cards::CancelLineUses(conn_, scope_, lines_.at(row))) return;
    } catch (const db::DbError& e) {
        reportError(QStringLiteral("取消划卡或赠送记录时出错！"), CashierReason(e));
        return;
    }
    loadLines();
}

void frmRead_Card_Prices::closePanel()
{
    // Reset before the check box: unticking runs amountModeChanged and through it selectItem,
    // which returns at once on a negative row instead of writing a new proposal into the closing
    // panel.
    lineRow_ = -1;
    Check1->setChecked(false);
    Label5->hide();
    Text2->hide();
    Picture1->hide();
    TDBGrid1->setEnabled(true);
    TDBGrid2->setEnabled(true);
}
