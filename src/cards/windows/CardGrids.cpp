/*
 * Shows fetched rows in a read-only table whose columns are addressed by caption. The model holds
 * the rows and turns a stored field into shown text according to the column's kind; the view and
 * callers both get that text through cellText. New rows or a new value list make the model signal,
 * and the grid answers by refitting its column widths. Footer texts are kept by column index in
 * the grid, and the footer bar reads them, with the header's geometry, whenever it paints.
 */
#include "cards/windows/CardGrids.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace cards {

namespace {

QString numberText(const db::Row& r, const QString& field)
{
    // NULL shows as an empty cell, which keeps it apart from a stored 0.
    return r.isNull(field) ? QString() : r.money(field).toString();
}

// "2026-03-05 14:07:00" as "26-03-05 14:07".
QString shortTime(const QString& t)
{
    // Skips the two century digits and takes 14 characters, which drops the seconds; a text under
    // 16 characters is shown unchanged.
    return t.size() >= 16 ? t.mid(2, 14) : t;
}

QString dateText(const QString& t)
{
    // Nine is the length of " 00:00:00": "2026-03-05 00:00:00" becomes "2026-03-05", while a date
    // with another time keeps it.
    return t.endsWith(QStringLiteral(" 00:00:00")) ? t.left(t.size() - 9) : t;
}

} // namespace

// ---- model ---------------------------------------------------------------

CardRowsModel::CardRowsModel(QVector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns))
{
}

int CardRowsModel::column(const QString& caption) const
{
    // The first match wins, so captions within one grid have to differ for lookups by caption to
    // reach the right column.
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).caption == caption) return i;
    return -1;
}

void CardRowsModel::setRows(db::RecordSet rows)
{
    // The reset makes the view drop its current cell and the grid refit its columns. Value lists
    // are kept, since they belong to columns and not to rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void CardRowsModel::setValueList(const QString& caption, QHash<QString, QString> list)
{
    const int c = column(caption);
    if (c < 0) return;
    valueLists_.insert(c, std::move(list));
    // Without rows the last index would be row -1, so nothing is signalled; the list then takes
    // effect with the next setRows.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0, c), index(rows_.size() - 1, c));
}

QString CardRowsModel::cellText(int row, const QString& caption) const
{
    const int c = column(caption);
    // Bad rows and unknown captions give an empty text, so callers may pass the -1 of currentRow()
    // straight in.
    if (row < 0 || row >= rows_.size() || c < 0) return {};
    const GridColumn& col = columns_.at(c);
    const db::Row& r = rows_.at(row);
    switch (col.kind) {
    case GridColumn::Text: return r.text(col.field);
    case GridColumn::Number: return numberText(r, col.field);
    case GridColumn::Check: return r.toBool(col.field) ? QStringLiteral("1") : QStringLiteral("0");
    case GridColumn::Time: return shortTime(r.text(col.field));
    case GridColumn::Date: return dateText(r.text(col.field));
    case GridColumn::Mapped: {
        const QString stored = r.text(col.field);
        const auto list = valueLists_.constFind(c);
        // Until a value list is set for the column, the stored text is shown.
        if (list == valueLists_.constEnd()) return stored;
        // Asks contains() first, so that a value mapped to an empty text shows empty and is not
        // mistaken for an unmatched one.
        return list->contains(stored) ? list->value(stored) : stored;
    }
    case GridColumn::Button: return col.caption;
    }
    return {};
}

int CardRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : rows_.size();
}

int CardRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_.size();
}

QVariant CardRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const GridColumn& col = columns_.at(index.column());
    // Handled before the display role: otherwise the "0" or "1" of cellText would be drawn beside
    // the check box.
    if (col.kind == GridColumn::Check) {
        if (role == Qt::CheckStateRole)
            return rows_.at(index.row()).toBool(col.field) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole) return cellText(index.row(), col.caption);
    if (role == Qt::TextAlignmentRole && col.kind == GridColumn::Number)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CardRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
        return columns_.at(section).caption;
    // Row headers land here and get Qt's default, the row number counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---- button column -------------------------------------------------------

void ButtonColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Paints the look of a button without creating a widget, so presses arrive as ordinary cell
    // clicks, which CardGrid turns into buttonClicked.
    QStyleOptionButton b;
    b.rect = option.rect.adjusted(1, 1, -1, -1);
    b.text = index.data().toString();
    b.state = QStyle::State_Enabled | QStyle::State_Raised;
    b.fontMetrics = option.fontMetrics;
    // The option may carry no widget; the application's style draws the button then.
    const QWidget* w = option.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &b, painter, w);
}

// ---- footer --------------------------------------------------------------

// The footer line: each text drawn under its column, following the
// columns' widths and the horizontal scrolling.
class FooterBar : public QWidget {
public:
    explicit FooterBar(CardGrid* grid) : QWidget(grid), grid_(grid)
    {
        setFixedHeight(fontMetrics().height() + 8);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const QHeaderView* h = grid_->view_->horizontalHeader();
        // Section positions count from the header's own viewport, so the view's frame and the
        // row-number header are added. With a frame of 1 and a row header of 30, a column at 100
        // has its footer cell at 131.
        const int x0 = grid_->view_->frameWidth() + grid_->view_->verticalHeader()->width();
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette().color(QPalette::ButtonText));
        for (auto it = grid_->footers_.cbegin(); it != grid_->footers_.cend(); ++it) {
            // The text of a hidden column stays stored but is not drawn.
            if (h->isSectionHidden(it.key())) continue;
            const QRect cell(x0 + h->sectionViewportPosition(it.key()), 0, h->sectionSize(it.key()), height());
            p.drawLine(cell.right(), 0, cell.right(), height());
            p.drawText(cell.adjusted(2, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, it.value());
        }
    }

private:
    // Also the parent widget. As a friend of CardGrid the bar reads view_ and footers_ directly.
    CardGrid* grid_;
};

// ---- grid ----------------------------------------------------------------

CardGrid::CardGrid(const QString& caption, QVector<GridColumn> columns, bool withFooter, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    caption_ = new QLabel(caption, this);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setAutoFillBackground(true);
    caption_->setStyleSheet(QStringLiteral("QLabel { background: #1f4e8c; color: white; font-weight: bold; padding: 2px; }"));
    layout->addWidget(caption_);

    view_ = new QTableView(this);
    // The columns are moved into the model here, so the code below has to ask gridColumns() for
    // them.
    model_ = new CardRowsModel(std::move(columns), this);
    view_->setModel(model_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSortingEnabled(false);
    view_->horizontalHeader()->setSectionsClickable(false);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->setAlternatingRowColors(true);
    // A view does not own its delegates; giving each one the view as parent is what deletes it.
    for (int c = 0; c < model_->gridColumns().size(); ++c)
        if (model_->gridColumns().at(c).kind == GridColumn::Button)
            view_->setItemDelegateForColumn(c, new ButtonColumnDelegate(view_));
    layout->addWidget(view_, 1);
    // Mouse presses go to the viewport and not to the table view itself, so the filter has to sit
    // there.
    view_->viewport()->installEventFilter(this);
    // Each new set of rows fits the columns to their captions and texts.
    connect(model_, &QAbstractItemModel::modelReset, this, &CardGrid::fitColumns);
    connect(model_, &QAbstractItemModel::dataChanged, this, &CardGrid::fitColumns);

    // The view signals clicks on cells of every kind; those outside a Button column are ignored
    // here.
    connect(view_, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (model_->gridColumns().at(i.column()).kind == GridColumn::Button) Q_EMIT buttonClicked(i.row());
    });
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { Q_EMIT rowDoubleClicked(i.row()); });

    if (withFooter) {
        footer_ = new FooterBar(this);
        layout->addWidget(footer_);
        // Captures the footer, not the grid: the header still signals while
        // ~QWidget hides the children, when the grid part is already gone.
        auto repaint = [footer = footer_] { footer->update(); };
        connect(view_->horizontalHeader(), &QHeaderView::sectionResized, footer_, repaint);
        connect(view_->horizontalHeader(), &QHeaderView::geometriesChanged, footer_, repaint);
        // Scrolling moves the columns without resizing them, so the footer needs this signal as
        // well to stay aligned.
        connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, footer_, repaint);
    }
}

void CardGrid::fitColumns()
{
    view_->resizeColumnsToContents();
    // Adds 12 pixels of room and keeps at least 64: a fitted width of 40 becomes 64, one of 90
    // becomes 102.
    for (int c = 0; c < model_->columnCount(); ++c) view_->setColumnWidth(c, std::max(view_->columnWidth(c) + 12, 64));
}

void CardGrid::setFooter(const QString& caption, const QString& text)
{
    const int c = model_->column(caption);
    if (c < 0) return;
    // Stored even when the grid has no footer bar, so footerText still answers.
    footers_.insert(c, text);
    if (footer_) footer_->update();
}

QString CardGrid::footerText(const QString& caption) const
{
    // An unknown caption looks up -1, a key setFooter never stores, and so gives an empty text.
    return footers_.value(model_->column(caption));
}

void CardGrid::hideColumn(const QString& caption)
{
    const int c = model_->column(caption);
    // Hidden in the view alone: the model keeps the column and cellText can still read it.
    if (c >= 0) view_->hideColumn(c);
}

int CardGrid::currentRow() const
{
    const QModelIndex i = view_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

bool CardGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonPress) Q_EMIT clicked();
    // The press is only observed; passing it on lets the view go on to select the row.
    return QWidget::eventFilter(watched, event);
}

} // namespace cards
