/*
 * Shows one checkout's split over payment methods as an editable grid and keeps the host informed
 * of its total. The lines live in MultiPayment; the table model reads them in place and sends
 * typed amounts back through editCell. MultiPayment's callbacks leave the control as the signals
 * ChangeValue and AutoCal. The host sets the till's computer and user on the control, and they are
 * copied to MultiPayment before it loads, checks, totals or fills. When focus leaves the grid for
 * another control of the same window, the open edit is written first and the total is then worked
 * out.
 */
#include "checkout/windows/MulitiPC_Control.h"

#include "core/Failures.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <exception>
#include <utility>

namespace checkout {

// The grid's rows: the split's lines as MultiPayment holds them. Amount
// cells take typed text through MultiPayment::editCell, so a refused edit
// leaves the cell as it was.
class MulitiPC_Model : public QAbstractTableModel {
public:
    MulitiPC_Model(MultiPayment& payment, QObject* parent) : QAbstractTableModel(parent), payment_(payment) {}

    // The lines have already changed in payment_ when this runs, so it only makes the view reread
    // them. A reset also loses the current cell, which is why showRowsKeeping sets it again
    // afterwards.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    // Reports the whole row, not just the edited cell, so that the other amount is redrawn if it
    // moved too.
    void rowChanged(int row) { Q_EMIT dataChanged(index(row, 0), index(row, MulitiPC_Control::ColumnCount - 1)); }

    // The one rule for which cells take input, shared by flags, setData and the "+" fill: an
    // amount column of an unlocked line whose ID is not 0.
    bool isEditableCell(const QModelIndex& i) const
    {
        if (!i.isValid() || i.row() >= payment_.lines().size()) return false;
        const MultiPayment::Line& l = payment_.lines().at(i.row());
        return l.id != 0 && !l.locked
               && (i.column() == MulitiPC_Control::ColRecv || i.column() == MulitiPC_Control::ColExchange);
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(payment_.lines().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : MulitiPC_Control::ColumnCount;
    }

    QVariant data(const QModelIndex& i, int role) const override
    {
        // An index may still point past the end when the lines have shrunk and the view has not
        // been reset yet.
        if (!i.isValid() || i.row() >= payment_.lines().size()) return {};
        const MultiPayment::Line& l = payment_.lines().at(i.row());
        if (role == Qt::BackgroundRole) return l.locked ? QVariant(QColor(255, 192, 192)) : QVariant();
        if (role == Qt::TextAlignmentRole) {
            const bool amount = i.column() == MulitiPC_Control::ColRecv || i.column() == MulitiPC_Control::ColExchange;
            return QVariant::fromValue(Qt::AlignVCenter | (amount ? Qt::AlignRight : Qt::AlignLeft));
        }
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        switch (i.column()) {
        case MulitiPC_Control::ColId: return l.id;
        case MulitiPC_Control::ColPayMent:
            // The cell shows the method's name, while the edit role gives the bare code.
            return role == Qt::DisplayRole ? payment_.payMentName(l.payMentCode) : l.payMentCode;
        case MulitiPC_Control::ColRecv: return l.recvMoney.toString();
        case MulitiPC_Control::ColLock: return l.locked ? 1 : 0;
        case MulitiPC_Control::ColExchange: return l.exchangeMoney.toString();
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
        static const QStringList captions{QStringLiteral("ID"), QStringLiteral("付款方式"), QStringLiteral("付款金额"),
                                          QStringLiteral("LockBL"), QStringLiteral("本位币金额")};
        // Captions are found by position, so the list must stay in the order of the column
        // numbers; a section outside it gives an empty text.
        return captions.value(section);
    }

    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        if (!i.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (isEditableCell(i)) f |= Qt::ItemIsEditable;
        return f;
    }

    bool setData(const QModelIndex& i, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !isEditableCell(i)) return false;
        try {
            if (!payment_.editCell(i.row(), i.column(), value.toString())) return false;
        } catch (const AmountOutOfRange& e) {
            // The cell keeps its amount; the cashier is told why.
            box::MsgBox(QString::fromUtf8(e.what()), box::vbExclamation);
            return false;
        }
        rowChanged(i.row());
        return true;
    }

private:
    MultiPayment& payment_;
};

} // namespace checkout

namespace {

// 15 twips to a pixel at 96 dots per inch.
constexpr int px(int twips) { return (twips + 7) / 15; }

// The grid with its pending edit reachable: TDBRefresh writes it, the "+"
// fill drops it.
class SplitGrid : public QTableView {
public:
    using QTableView::QTableView;

    // Null unless a cell is being edited, so commitPending and dropPending do nothing on an idle
    // grid.
    QWidget* openEditor() const
    {
        return state() == EditingState ? indexWidget(currentIndex()) : nullptr;
    }
    void commitPending()
    {
        if (QWidget* e = openEditor()) {
            // Writing comes before closing because the typed text lives in the editor. It travels
            // through the model's setData; a refused amount still closes the editor and the cell
            // shows its old value.
            commitData(e);
            closeEditor(e, QAbstractItemDelegate::NoHint);
        }
    }
    void dropPending()
    {
        // Closes without commitData, so the typed text never reaches the model.
        if (QWidget* e = openEditor()) closeEditor(e, QAbstractItemDelegate::RevertModelCache);
    }
};

// Editors of the amount cells pass their keys through the control first,
// so that "+" typed while a cell is being edited fills it as well.
class SplitDelegate : public QStyledItemDelegate {
public:
    SplitDelegate(QObject* keyFilter, QObject* parent) : QStyledItemDelegate(parent), keyFilter_(keyFilter) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* e = QStyledItemDelegate::createEditor(parent, option, index);
        if (e) e->installEventFilter(keyFilter_);
        return e;
    }

private:
    QObject* keyFilter_;
};

} // namespace

QString MulitiPC_Control::defaultTipTxt()
{
    return QStringLiteral("说明：如果要用此方式付款，结帐时请将“多种付款方式”选项打上钩。");
}

MulitiPC_Control::MulitiPC_Control(db::Database& db, QWidget* parent)
    : QWidget(parent), payment_(std::make_unique<checkout::MultiPayment>(db))
{
    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAutoFillBackground(true);
    QPalette back = Picture1->palette();
    back.setColor(QPalette::Window, QColor(255, 192, 128));
    Picture1->setPalette(back);

    for (int i = 0; i < 2; ++i) {
        Label2[i] = new QLabel(Picture1);
        Label2[i]->setObjectName(QStringLiteral("Label2_%1").arg(i));
        QPalette p = Label2[i]->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 128));
        Label2[i]->setPalette(p);
    }
    QFont bold = Label2[0]->font();
    bold.setBold(true);
    Label2[0]->setFont(bold);
    Label2[0]->setAlignment(Qt::AlignCenter);
    Label2[1]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2[1]->setWordWrap(true);

    auto* grid = new SplitGrid(Picture1);
    TDBCu = grid;
    TDBCu->setObjectName(QStringLiteral("TDBCu"));
    // The model keeps a reference to this payment object, so payment_ must not be replaced while
    // the grid is in use.
    model_ = new checkout::MulitiPC_Model(*payment_, this);
    TDBCu->setModel(model_);
    // A view does not take ownership of its delegate, so the grid is also made its parent; the
    // first argument is the control whose eventFilter sees the editors' keys.
    TDBCu->setItemDelegate(new SplitDelegate(this, TDBCu));
    TDBCu->setSelectionMode(QAbstractItemView::SingleSelection);
    TDBCu->setSelectionBehavior(QAbstractItemView::SelectItems);
    TDBCu->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                           | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Hidden columns stay in the model, so the column numbers used here and in the model remain
    // the same.
    TDBCu->setColumnHidden(ColId, true);
    TDBCu->setColumnHidden(ColLock, true);
    TDBCu->verticalHeader()->setDefaultSectionSize(22);
    TDBCu->verticalHeader()->setFixedWidth(16);
    TDBCu->horizontalHeader()->setStretchLastSection(true);
    TDBCu->setColumnWidth(ColPayMent, 110);
    TDBCu->setColumnWidth(ColRecv, 90);
    // Catches "+" while no editor is open; the delegate does the same for each editor it creates.
    TDBCu->installEventFilter(this);

    payment_->ChangeValue = [this](Money total) { Q_EMIT ChangeValue(total); };
    // The host's slot puts the amount into left, and whatever is there after the signal is
    // returned. The slot therefore has to run directly; a queued one would come too late.
    payment_->AutoCal = [this] {
        Money left;
        Q_EMIT AutoCal(left);
        return left;
    };

    connect(qApp, &QApplication::focusChanged, this, &MulitiPC_Control::focusMoved);

    SetTipTxt(defaultTipTxt());
    SetShowAutoCal(false);
    setMinimumSize(200, 120);
    resize(360, 240);
}

MulitiPC_Control::~MulitiPC_Control()
{
    // Focus moving while the children go must not reach a half-destroyed control.
    disconnect(qApp, nullptr, this, nullptr);
}

void MulitiPC_Control::SetTipTxt(const QString& text)
{
    tipTxt_ = text;
    Label2[1]->setText(text);
}

void MulitiPC_Control::SetEnabled(bool EnBL)
{
    enabled_ = EnBL;
    // Only the inner frame is switched, which takes the grid and both labels with it; the control
    // itself stays enabled.
    Picture1->setEnabled(EnBL);
}

void MulitiPC_Control::SetShowAutoCal(bool ShowBL)
{
    showAutoCal_ = ShowBL;
    // The flag is held twice: plusKey reads the control's copy and MultiPayment its own, so both
    // are set here together with the title that tells the cashier about "+".
    payment_->ShowAutoCal = ShowBL;
    Label2[0]->setText(ShowBL ? QStringLiteral("多种付款方式分配表 (输入 + 为自动分配)")
                              : QStringLiteral("多种付款方式分配表"));
}

void MulitiPC_Control::syncKeys()
{
    payment_->C_Computer_Name = C_Computer_Name;
    payment_->C_UserCode = C_UserCode;
}

void MulitiPC_Control::TdbOnInit()
{
    payment_->TdbOnInit();
    model_->reset();
}

void MulitiPC_Control::TdbLoad()
{
    // A second call leaves loaded lines alone; TdbLoadAfresh is the way to load them again
    // regardless.
    if (payment_->isLoaded()) return;
    syncKeys();
    payment_->TdbLoad();
    showRowsKeeping(CurrentCell{});
}

void MulitiPC_Control::TdbLoadAfresh()
{
    syncKeys();
    payment_->TdbLoadAfresh();
    showRowsKeeping(CurrentCell{});
}

bool MulitiPC_Control::CheckData()
{
    syncKeys();
    // Noted before the check, since the lines may be different ones afterwards and a row number
    // would then point elsewhere.
    const CurrentCell at = currentCell();
    const bool same = payment_->CheckData();
    showRowsKeeping(at);
    return same;
}

void MulitiPC_Control::TDBReQuery()
{
    syncKeys();
    const CurrentCell at = currentCell();
    // The grid shows the rows before ChangeValue reaches the host.
    const auto raise = std::exchange(payment_->ChangeValue, nullptr);
    try {
        payment_->TDBReQuery();
    } catch (...) {
        // The callback is put back on failure as well, otherwise the host would hear of no later
        // total.
        payment_->ChangeValue = raise;
        showRowsKeeping(at);
        throw;
    }
    payment_->ChangeValue = raise;
    showRowsKeeping(at);
    // Raises the total held back during the requery, now that the callback is restored and the
    // grid shows the new rows.
    payment_->CaluExchangeMoney(true);
}

MulitiPC_Control::CurrentCell MulitiPC_Control::currentCell() const
{
    // By its row's ID: locked lines added above it move the line.
    const QModelIndex at = TDBCu->currentIndex();
    if (!at.isValid() || at.row() >= payment_->lines().size()) return {};
    return {payment_->lines().at(at.row()).id, at.column()};
}

void MulitiPC_Control::showRowsKeeping(const CurrentCell& at)
{
    const qint64 id = at.id;
    const int column = at.column;
    model_->reset();
    const auto& lines = payment_->lines();
    // Example: the cursor is on ID 12 in row 0 and a locked line is added above it; ID 12 is found
    // in row 1 and the cursor follows, in the same column. ID 0 stands for no cell and matches
    // nothing.
    for (int row = 0; row < lines.size(); ++row)
        if (id != 0 && lines.at(row).id == id) {
            TDBCu->setCurrentIndex(model_->index(row, column));
            return;
        }
    // Otherwise the first line the cashier may fill.
    for (int row = 0; row < lines.size(); ++row)
        if (!lines.at(row).locked) {
            TDBCu->setCurrentIndex(model_->index(row, ColRecv));
            return;
        }
    // With nothing but locked lines the cursor goes to the first of them; with no lines there is
    // no current cell.
    if (!lines.isEmpty()) TDBCu->setCurrentIndex(model_->index(0, ColRecv));
}

Money MulitiPC_Control::CaluExchangeMoney(bool RaiseEventBL)
{
    syncKeys();
    const bool wasEmpty = payment_->lines().isEmpty();
    const Money total = payment_->CaluExchangeMoney(RaiseEventBL);
    // The calculation can bring in lines when there were none, and the view has to learn of them.
    // Otherwise no reset is made, as it would throw away the current cell and an open editor.
    if (wasEmpty && !payment_->lines().isEmpty()) model_->reset();
    return total;
}

void MulitiPC_Control::TDBRefresh()
{
    try {
        static_cast<SplitGrid*>(TDBCu)->commitPending();
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("保存付款方式的金额时出错，"), CashierReason(e)), box::vbCritical,
                    TDBCu->window()->windowTitle());
    }
}

void MulitiPC_Control::TdbSetFouc()
{
    TDBCu->setFocus(Qt::OtherFocusReason);
}

void MulitiPC_Control::focusMoved(QWidget* old, QWidget* now)
{
    const auto inGrid = [this](QWidget* w) { return w && (w == TDBCu || TDBCu->isAncestorOf(w)); };
    // Focus moving to another control of the host's window; a window of
    // its own opening over it (a box, a dialog) takes no focus from the grid.
    if (!inGrid(old) || !now || inGrid(now) || now->window() != TDBCu->window()) return;
    // The pending amount is written first, so that the total sent to the host includes it.
    TDBRefresh();
    try {
        CaluExchangeMoney(true);
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("计算多种付款方式的合计时出错，"), CashierReason(e)), box::vbCritical,
                    TDBCu->window()->windowTitle());
    }
}

bool MulitiPC_Control::eventFilter(QObject* watched, QEvent* event)
{
    // Comparing the text rather than the key code accepts "+" from the main keys and the number
    // pad alike. Returning true keeps the character out of the editor.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == QStringLiteral("+")
        && plusKey(watched))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool MulitiPC_Control::plusKey(QObject* watched)
{
    if (watched != TDBCu && !TDBCu->isAncestorOf(qobject_cast<QWidget*>(watched))) return false;
    const QModelIndex at = TDBCu->currentIndex();
    // False lets "+" go on as an ordinary key, when the fill is switched off or the cell takes no
    // input.
    if (!showAutoCal_ || !model_->isEditableCell(at)) return false;
    // What was being typed in the cell gives way to the fill.
    static_cast<SplitGrid*>(TDBCu)->dropPending();
    syncKeys();
    // The key counts as used even when the fill changes nothing; only a real change redraws the
    // row.
    if (payment_->AutoFillRow(at.row(), at.column())) model_->rowChanged(at.row());
    TDBCu->setFocus(Qt::OtherFocusReason);
    return true;
}

void MulitiPC_Control::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void MulitiPC_Control::layoutParts()
{
    Picture1->setGeometry(rect());
    const int top = px(330);
    const int left = px(90);
    const int titleHeight = Label2[0]->sizeHint().height();
    const int width = qMax(0, Picture1->width() - px(225));
    // Example: at a height of 240 with a title 16 high, the grid gets 240 - 22 - 16 - 7 = 195. The
    // note then starts at 22 + 195 + 5 = 222 and has 18 left. On a very small control the sizes
    // stop at 0 instead of going negative.
    const int height = qMax(0, Picture1->height() - top - titleHeight - px(100));
    TDBCu->setGeometry(left, top, width, height);
    Label2[0]->setGeometry(left, qMax(0, (top - titleHeight) / 2), width, titleHeight);
    Label2[1]->setGeometry(left, top + height + px(75), width, qMax(titleHeight, Picture1->height() - top - height - px(75)));
}
