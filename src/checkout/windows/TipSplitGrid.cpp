/*
 * Feeds a tip's split lines to a table view and takes typed amounts back. The model holds the
 * lines and the fields to show, and hands a typed amount to an editor callback that converts and
 * writes it. When the callback returns amounts, setData stores both in the line, announces the
 * changed row and then calls the edited callback. The view's commitPending sends an open cell
 * editor down the same path, so pending text is stored or refused like any other edit.
 */
#include "checkout/windows/TipSplitGrid.h"

#include "core/Failures.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QColor>
#include <QHeaderView>
#include <exception>

namespace checkout {

TipSplitModel::TipSplitModel(QList<Field> fields, QObject* parent) : QAbstractTableModel(parent), fields_(std::move(fields)) {}

void TipSplitModel::setLines(QList<TipSplitLine> lines)
{
    // The reset makes an attached view drop its current cell, its selection and an open editor
    // together with the old rows.
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

Money TipSplitModel::homeTotal() const
{
    Money total;
    for (const TipSplitLine& l : lines_) total += l.home;
    return total;
}

int TipSplitModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(lines_.size()); }

int TipSplitModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(fields_.size()); }

QVariant TipSplitModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= lines_.size()) return {};
    const TipSplitLine& l = lines_.at(index.row());
    const Field f = fields_.at(index.column());
    // Tests the same SourceID as flags(), so the rows drawn red are those whose amounts cannot be
    // edited.
    if (role == Qt::BackgroundRole) return l.sourceId == 1 ? QVariant(QColor(255, 192, 192)) : QVariant();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (f == Currency || f == Home ? Qt::AlignRight : Qt::AlignLeft));
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (f) {
    case Id: return l.id;
    // A method not among the names keeps its code as stored.
    case PayMent: return role == Qt::DisplayRole ? names_.value(l.payMentCode, l.payMentCode) : l.payMentCode;
    case Currency: return l.currency.toString();
    case Emp: return l.empCode;
    case Home: return l.home.toString();
    case Source: return l.sourceId;
    }
    return {};
}

QVariant TipSplitModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class answers for the vertical header, which gives the rows their numbers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= fields_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (fields_.at(section)) {
    case Id: return QStringLiteral("ID");
    case PayMent: return QStringLiteral("付款方式");
    case Currency: return QStringLiteral("付款金额");
    case Emp: return QStringLiteral("工号");
    case Home: return QStringLiteral("本位币金额");
    case Source: return QStringLiteral("SourceID");
    }
    return {};
}

Qt::ItemFlags TipSplitModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Field field = fields_.at(index.column());
    if ((field == Currency || field == Home) && lines_.at(index.row()).sourceId != 1) f |= Qt::ItemIsEditable;
    return f;
}

bool TipSplitModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // This also stops an invalid index, since flags() gives it no editable bit. Until setEditor is
    // called, each edit ends here.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !editor_) return false;
    TipSplitLine& l = lines_[index.row()];
    const SplitColumn column = fields_.at(index.column()) == Currency ? SplitColumn::Currency : SplitColumn::Home;
    // Stays empty when the editor refuses or throws; both cases then return false with the line
    // untouched.
    std::optional<SplitAmounts> amounts;
    try {
        amounts = editor_(l, column, value.toString());
    } catch (const std::exception& e) {
        // A failed write leaves the cell as it was; the editors report their
        // own database failures, so what reaches here is an amount out of range.
        box::MsgBox(box::withReason(QStringLiteral("金额未保存，"), CashierReason(e)), box::vbExclamation);
    }
    if (!amounts) return false;
    // One typed amount decides both cells, so the pair is taken over together and the whole row is
    // announced. edited_ runs last, so a homeTotal() read in it already counts the new amount.
    l.currency = amounts->currency;
    l.home = amounts->home;
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    if (edited_) edited_();
    return true;
}

void EditGrid::showSplit(TipSplitModel* split)
{
    // The model has to be set first: without it the header has no sections to hide.
    setModel(split);
    setColumnHidden(split->columnOf(TipSplitModel::Id), true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setStretchLastSection(true);
}

void EditGrid::commitPending()
{
    if (state() != EditingState) return;
    // The text goes through setData before the editor closes. A refused amount is lost with the
    // editor and the cell shows its old value again. NoHint keeps the view from moving on to a
    // neighbouring cell.
    if (QWidget* e = indexWidget(currentIndex())) {
        commitData(e);
        closeEditor(e, QAbstractItemDelegate::NoHint);
    }
}

} // namespace checkout
