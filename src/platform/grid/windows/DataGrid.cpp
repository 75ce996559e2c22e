/*
 * Shows bound rows in a read-only table with a caption bar above and a footer below, and turns the
 * same cell texts into HTML for printing and into a delimited file. The model holds rows, columns
 * and footer texts, and its text function feeds the screen, the print table and the export alike.
 * Changes of rows, order or filter go through resetRows, changes of columns mostly through
 * refresh; both reset the model, apply widths and visibility again and restore a current row while
 * quiet_ mutes the signals in between. Columns find their fields by an index looked up at each
 * reset, so a changed data field counts only after one. Cell colours are asked for at paint time,
 * and the footer repaints whenever the header or the scroll bar moves.
 */
#include "platform/grid/windows/DataGrid.h"

#include "platform/grid/Decimal.h"
#include "platform/grid/GridFormat.h"
#include "platform/printing/Printing.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace grid {

namespace {

// Compares from the strictest test to the loosest: the exact text, then the text without outer
// blanks and without regard to case, then the numeric value. Texts that are not numbers end with
// the second test, since parseDecimal then gives no value.
bool sameStored(const QString& stored, const QVariant& value, const QString& text)
{
    if (stored == text) return true;
    if (stored.trimmed().compare(text.trimmed(), Qt::CaseInsensitive) == 0) return true;
    // 1 stored as "1" matches a numeric 1.0000.
    const auto a = detail::parseDecimal(stored);
    const auto b = detail::decimalOf(value);
    return a && b && detail::compare(*a, *b) == 0;
}

// Cells with a style of their own keep their colour in the current row; the
// current row shows by a frame in the selection colour instead.
class StyleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A cell without a colour of its own, or outside the selected row, is painted as usual.
    // Otherwise the selected state is taken away before the base class paints, because the
    // selection colour would cover the cell's own background. The current row is then marked by
    // lines on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The whole row is current: no cell of it gets a focus frame.
        QStyleOptionViewItem opt(option);
        opt.state &= ~QStyle::State_HasFocus;
        const QVariant bg = index.data(Qt::BackgroundRole);
        if (!bg.isValid() || !(option.state & QStyle::State_Selected)) {
            QStyledItemDelegate::paint(painter, opt, index);
            return;
        }
        opt.state &= ~QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, opt, index);
        painter->save();
        QPen pen(option.palette.color(QPalette::Highlight));
        pen.setWidth(2);
        painter->setPen(pen);
        // The pen is two pixels wide, so the lines move one pixel inwards to stay within the cell.
        // Only the top and bottom edges are drawn: side by side the cells then form one band
        // across the row instead of separate boxes.
        const QRect r = option.rect.adjusted(0, 1, 0, -1);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

} // namespace

// Serves the bound rows to the view. The grid writes data_ and columns_ directly and then calls
// reset, which brings the lookup tables back in step; until then fields_ may still describe the
// old columns.
class DataGrid::Model : public QAbstractTableModel {
public:
    explicit Model(DataGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : data_.count(); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(columns_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        switch (role) {
        case Qt::DisplayRole: return text(index.column(), index.row());
        case Qt::TextAlignmentRole:
            return numeric(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                           : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        // The style callback gets the shown row and column. Without a callback or a colour the
        // result is an invalid value, which StyleDelegate takes as the sign to paint the cell
        // normally.
        case Qt::BackgroundRole:
            if (grid_->style_) {
                if (const auto c = grid_->style_(index.row(), index.column())) return *c;
            }
            return {};
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) return {};
        if (role == Qt::DisplayRole) return columns_.at(section).caption;
        return {};
    }

    // Right-aligned: a number shown as a number. A code shown through its
    // value list reads as text.
    bool numeric(int column) const
    {
        // Positions outside the table give -1 or false here, so columns_.at below is reached only
        // for a column that is bound to a field.
        const int f = fields_.value(column, -1);
        if (f < 0 || !numericFields_.value(f, false)) return false;
        const GridColumn& c = columns_.at(column);
        return !(c.translate && !c.valueList.isEmpty());
    }

    QString text(int column, int row) const
    {
        // The bounds test lets callers pass -1 for an unknown column or a missing current row and
        // get an empty text back.
        if (column < 0 || column >= columns_.size() || row < 0 || row >= data_.count()) return {};
        const int f = fields_.at(column);
        if (f < 0) return {};
        const QVariant v = data_.row(row).value(f);
        const GridColumn& c = columns_.at(column);
        if (c.translate && !v.isNull()) {
            const QString stored = plainText(v);
            // The first matching entry wins, so the order of the list matters when two entries are
            // equal apart from case or blanks. A value that matches none goes on to the number
            // formatting below. A null value is not looked up at all.
            for (const auto& [from, to] : c.valueList)
                if (sameStored(from, v, stored)) return to;
        }
        // PostgreSQL's numerics arrive as text ("12.5000"): shown as numbers.
        if (c.numberFormat.isEmpty() && numeric(column)) {
            // Done only without a display format, which would otherwise decide the number of
            // decimals itself. A value that cannot be read as a decimal falls through to
            // formatValue.
            if (const auto d = detail::decimalOf(v)) return detail::plainText(*d);
        }
        return formatValue(v, c.numberFormat);
    }

    // Columns or rows changed: the field of each column looked up again.
    // Columns made from the fields follow new rows' fields.
    void bind(bool newRows)
    {
        // An empty column list counts as a request for automatic columns, even when it was set
        // through setColumns. Automatic columns are rebuilt only for new rows, so a sort, a filter
        // or a refresh keeps the widths and value lists set on them.
        if ((autoColumns_ && newRows) || columns_.isEmpty()) {
            autoColumns_ = true;
            columns_.clear();
            for (const QString& f : data_.fields()) {
                GridColumn c;
                c.caption = f;
                c.dataField = f;
                columns_.append(c);
            }
        }
        // One entry per column, in the same order as columns_; -1 marks a column that has no field
        // name.
        fields_.clear();
        for (const GridColumn& c : columns_)
            fields_.append(c.dataField.isEmpty() ? -1 : data_.fieldIndex(c.dataField));
        numericFields_.clear();
        for (int i = 0; i < data_.fields().size(); ++i) numericFields_.append(data_.isNumericField(i));
    }

    // The view forgets its current index and selection in a model reset, so the callers have to
    // set the current row again afterwards.
    void reset(bool newRows)
    {
        beginResetModel();
        bind(newRows);
        endResetModel();
    }

    DataGrid* grid_;
    GridData data_;
    QVector<GridColumn> columns_;
    // True while the columns were made from the field names of the rows; bind then replaces them
    // with those of the next rows.
    bool autoColumns_ = false;
    // By column: the index of its field in data_, or -1.
    QVector<int> fields_;
    // By field index, not by column: numeric has to go through fields_ first.
    QVector<bool> numericFields_;
    QHash<QString, QString> footers_;   // by caption
};

// The footer row: one cell under each shown column, following the header's
// sections as they are resized and scrolled.
class DataGrid::Footer : public QWidget {
public:
    explicit Footer(DataGrid* grid) : QWidget(grid), grid_(grid)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The height is one text line plus eight pixels, so a font 16 pixels high gives 24. With the
    // fixed vertical policy the layout neither stretches nor squeezes it. The width of 100 is only
    // a preference.
    QSize sizeHint() const override { return {100, fontMetrics().height() + 8}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        const QTableView* view = grid_->view_;
        const QHeaderView* header = view->horizontalHeader();
        const QWidget* viewport = view->viewport();
        // The left edge of the rows' area in the footer's own coordinates: both positions are
        // taken relative to the grid and subtracted. Section positions count from that edge and
        // already include the horizontal scrolling, so adding the two puts a footer cell right
        // under its column.
        const int origin = viewport->mapTo(grid_, QPoint(0, 0)).x() - x();
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        const Model* m = grid_->model_;
        for (int i = 0; i < m->columns_.size(); ++i) {
            if (header->isSectionHidden(i)) continue;
            const QRect cell(origin + header->sectionViewportPosition(i), 1, header->sectionSize(i), height() - 1);
            // Sections scrolled wholly out of sight are skipped; those partly visible are cut by
            // the clip rectangle below.
            if (cell.right() < origin || cell.left() > origin + viewport->width()) continue;
            p.save();
            // Nothing spills left of the rows' area or past its right edge.
            p.setClipRect(QRect(origin, 0, viewport->width(), height()).intersected(cell));
            p.setPen(palette().color(QPalette::Mid));
            p.drawLine(cell.topRight(), cell.bottomRight());
            const QString text = m->footers_.value(m->columns_.at(i).caption);
            if (!text.isEmpty()) {
                p.setPen(palette().color(QPalette::ButtonText));
                const QRect inner = cell.adjusted(4, 0, -4, 0);
                const Qt::Alignment align = (m->numeric(i) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
                p.drawText(inner, int(align), fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
            }
            p.restore();
        }
    }

private:
    DataGrid* grid_;
};

// Model and footer are created in the body, before the view gets its model and before the signals
// are connected, since those steps use them. They are children of the grid, which deletes them.
DataGrid::DataGrid(QWidget* parent)
    : QWidget(parent), model_(nullptr), view_(new QTableView(this)), caption_(new QLabel(this)), footer_(nullptr)
{
    model_ = new Model(this);
    footer_ = new Footer(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setAutoFillBackground(true);
    caption_->setBackgroundRole(QPalette::Button);
    caption_->setContentsMargins(4, 3, 4, 3);
    caption_->hide();
    footer_->hide();
    layout->addWidget(caption_);
    layout->addWidget(view_, 1);
    layout->addWidget(footer_);

    // Has to come before the connection to selectionModel() below: setModel gives the view a new
    // selection model, and a connection made to an earlier one would not follow it.
    view_->setModel(model_);
    view_->setItemDelegate(new StyleDelegate(view_));
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSortingEnabled(false);
    view_->setWordWrap(false);
    // Tab leaves the list for the window's next control, as in any form.
    view_->setTabKeyNavigation(false);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 8);
    view_->horizontalHeader()->setSectionsClickable(true);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setStretchLastSection(false);
    view_->installEventFilter(this);

    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::headerClicked);
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Muted while refresh and resetRows work; they report the final row themselves.
                if (!quiet_) Q_EMIT currentRowChanged(current.isValid() ? current.row() : -1);
            });
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) Q_EMIT rowActivated(index.row());
    });
    // The footer itself, not the grid, is captured: the header still signals
    // while ~QWidget hides the children, when the grid part is already gone.
    const auto follow = [footer = footer_] { footer->update(); };
    connect(view_->horizontalHeader(), &QHeaderView::sectionResized, footer_, follow);
    connect(view_->horizontalHeader(), &QHeaderView::sectionMoved, footer_, follow);
    connect(view_->horizontalHeader(), &QHeaderView::geometriesChanged, footer_, follow);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, footer_, follow);
}

DataGrid::~DataGrid() = default;

bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter counts as activation only while there is a current row, and the event is then
        // consumed so that it does not also reach the view or the window's default button. Without
        // a current row the key goes its normal way.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && currentRow() >= 0) {
            Q_EMIT rowActivated(currentRow());
            return true;
        }
    }
    if (watched == view_ && event->type() == QEvent::Resize) footer_->update();
    // A row made current before the grid was shown comes into sight now.
    if (watched == view_ && event->type() == QEvent::Show && currentRow() >= 0)
        view_->scrollTo(view_->selectionModel()->currentIndex());
    return QWidget::eventFilter(watched, event);
}

void DataGrid::setCaption(const QString& text)
{
    caption_->setText(text);
    caption_->setVisible(!text.isEmpty());
}

QString DataGrid::caption() const
{
    return caption_->text();
}

void DataGrid::setColumns(QVector<GridColumn> columns)
{
    // Cleared first, so that declared columns survive later bindings. An empty list makes bind set
    // it again and build columns from the fields.
    model_->autoColumns_ = false;
    model_->columns_ = std::move(columns);
    refresh();
}

int DataGrid::columnCount() const
{
    return int(model_->columns_.size());
}

const GridColumn& DataGrid::column(int index) const
{
    return model_->columns_.at(index);
}

// The reference points into the column vector and must not be kept across setColumns, or across
// setData with automatic columns, which replace its contents. The index has to be valid.
GridColumn& DataGrid::column(int index)
{
    return model_->columns_[index];
}

// Two passes, so that an exact caption wins over one that differs in case: with the columns "no"
// and "No", asking for "No" gives 1, and asking for "NO" gives 0.
int DataGrid::columnIndex(const QString& caption) const
{
    const auto& cols = model_->columns_;
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).caption == caption) return i;
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).caption.compare(caption, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Applied straight to the view without a model reset, so the current row stays and no signal is
// sent. An unknown caption is ignored.
void DataGrid::setColumnVisible(const QString& caption, bool visible)
{
    const int i = columnIndex(caption);
    if (i < 0) return;
    column(i).visible = visible;
    view_->setColumnHidden(i, !visible);
    footer_->update();
}

void DataGrid::setColumnWidth(const QString& caption, int width)
{
    const int i = columnIndex(caption);
    if (i < 0) return;
    column(i).width = width;
    applyWidth(i);
}

void DataGrid::setValueList(const QString& caption, QVector<QPair<QString, QString>> list, bool translate)
{
    const int i = columnIndex(caption);
    if (i < 0) return;
    column(i).valueList = std::move(list);
    column(i).translate = translate;
    // Shown texts, alignment and fitted widths can all change with the list, so the whole model is
    // reset; the current row is kept.
    refresh();
}

void DataGrid::setFooter(const QString& caption, const QString& text)
{
    // Kept by caption, not by position, so the text stays with its column when rows are bound
    // again or columns are reordered.
    model_->footers_.insert(caption, text);
    footer_->show();
    const int i = columnIndex(caption);
    // Only a fitted column can grow to hold the new text; a fixed width stays as it was set.
    if (i >= 0 && model_->columns_.at(i).width <= 0) applyWidth(i);
    footer_->update();
}

QString DataGrid::footerText(const QString& caption) const
{
    return model_->footers_.value(caption);
}

void DataGrid::setData(GridData data)
{
    model_->data_ = std::move(data);
    resetRows(true);
}

const GridData& DataGrid::data() const
{
    return model_->data_;
}

bool DataGrid::sort(const QString& orderText)
{
    // A refused sort returns before the reset, so the current row stays and no signal goes out.
    if (!model_->data_.sort(orderText)) return false;
    resetRows(false);
    return true;
}

void DataGrid::setFilter(const QString& text, GridData::Filter filter)
{
    model_->data_.setFilter(text, std::move(filter));
    resetRows(false);
}

void DataGrid::clearFilter()
{
    model_->data_.clearFilter();
    resetRows(false);
}

// Keeps the current row by position, not by record. The position is read before the reset, which
// loses it, and limited to the rows there are: row 7 with five rows left becomes 4. The signal is
// sent only if the position changed; with no current row it stays -1 and nothing is sent.
void DataGrid::refresh()
{
    const int row = currentRow();
    quiet_ = true;
    model_->reset(false);
    applyColumns();
    const int keep = qMin(row, rowCount() - 1);
    if (keep >= 0) setCurrentRow(keep);
    quiet_ = false;
    if (keep != row) Q_EMIT currentRowChanged(keep);
}

// New rows (or a new order of them): the first row becomes current and the
// change is told once, whatever row was current before.
void DataGrid::resetRows(bool newRows)
{
    quiet_ = true;
    model_->reset(newRows);
    applyColumns();
    const int row = rowCount() > 0 ? 0 : -1;
    if (row >= 0) setCurrentRow(row);
    quiet_ = false;
    // Sent even if row 0 was current before, because another record may now stand there and
    // listeners must read it again.
    Q_EMIT currentRowChanged(row);
}

// Needs a finished model reset: the header has sections for the new columns only then.
void DataGrid::applyColumns()
{
    for (int i = 0; i < model_->columns_.size(); ++i) {
        view_->setColumnHidden(i, !model_->columns_.at(i).visible);
        applyWidth(i);
    }
    footer_->update();
}

// A width above zero is taken as it is. Zero or less fits the column to its contents and then
// widens it if the footer text needs more: a text of 80 pixels asks for at least 92. Eight of the
// twelve extra pixels are the margins the footer paints with.
void DataGrid::applyWidth(int i)
{
    const int w = model_->columns_.at(i).width;
    if (w > 0) {
        view_->setColumnWidth(i, w);
    } else {
        view_->resizeColumnToContents(i);
        // The footer's text fits too.
        const QString f = model_->footers_.value(model_->columns_.at(i).caption);
        if (!f.isEmpty())
            view_->setColumnWidth(i, qMax(view_->columnWidth(i), footer_->fontMetrics().horizontalAdvance(f) + 12));
    }
    footer_->update();
}

int DataGrid::currentRow() const
{
    const QModelIndex i = view_->selectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void DataGrid::setCurrentRow(int row)
{
    QItemSelectionModel* sel = view_->selectionModel();
    // A row outside the shown ones means no current row, which is told as -1 if one was current
    // before.
    if (row < 0 || row >= rowCount()) {
        sel->clear();
        return;
    }
    // The current cell goes into the first visible column, because the view does not scroll to a
    // hidden one. With columns 0 and 1 hidden it is column 2; if all are hidden, the search stops
    // at the last.
    int col = 0;
    while (col < columnCount() - 1 && view_->isColumnHidden(col)) ++col;
    const QModelIndex index = model_->index(row, col);
    sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A grid not yet on screen is not scrolled here; eventFilter does it when the view is shown.
    if (view_->isVisible()) view_->scrollTo(index);
}

int DataGrid::rowCount() const
{
    return model_->data_.count();
}

// Gives the stored value of the field, without display format or value list; cellText gives what
// the user sees.
QVariant DataGrid::cellValue(const QString& caption) const
{
    const int i = columnIndex(caption);
    const int row = currentRow();
    if (i < 0 || row < 0) return {};
    const int f = model_->fields_.value(i, -1);
    return f < 0 ? QVariant() : model_->data_.row(row).value(f);
}

QString DataGrid::cellText(const QString& caption) const
{
    return displayText(columnIndex(caption), currentRow());
}

QString DataGrid::displayText(int column, int row) const
{
    return model_->text(column, row);
}

void DataGrid::setCellStyle(CellStyle style)
{
    style_ = std::move(style);
    // A repaint is enough, since colours are asked for anew at each painting and change neither
    // widths nor texts.
    view_->viewport()->update();
}

GridColumn gridColumn(const char* caption, const char* field, const QString& format, int width)
{
    GridColumn c;
    c.caption = QString::fromUtf8(caption);
    c.dataField = QString::fromUtf8(field);
    c.numberFormat = format;
    c.width = width;
    return c;
}

namespace {

// Draws every cell of its column as a push button with one text.
class ButtonDelegate : public QStyledItemDelegate {
public:
    ButtonDelegate(QString text, QObject* parent) : QStyledItemDelegate(parent), text_(std::move(text)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        QStyleOptionButton button;
        button.rect = option.rect.adjusted(1, 1, -1, -1);
        button.text = text_;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        button.fontMetrics = option.fontMetrics;
        const QWidget* w = option.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &button, painter, w);
    }

private:
    QString text_;
};

} // namespace

// The column's own delegate takes the place of StyleDelegate there, so colours from the cell style
// do not show in it. The view does not own its delegates; having the view as parent gets this one
// deleted.
void DataGrid::setButtonColumn(int column, const QString& text)
{
    view_->setItemDelegateForColumn(column, new ButtonDelegate(text, view_));
    // Connected once, for the first button column only. The handler looks the column up in
    // buttonColumns_ and so serves later ones too; a second connection would raise buttonClicked
    // twice per click.
    if (buttonColumns_.isEmpty())
        connect(view_, &QTableView::clicked, this, [this](const QModelIndex& i) {
            if (!buttonColumns_.contains(i.column())) return;
            // Before the signal, so that a listener calling cellValue reads the row that was
            // clicked.
            setCurrentRow(i.row());
            emit buttonClicked(i.column(), i.row());
        });
    buttonColumns_.insert(column);
}

void DataGrid::setEnabled(bool on)
{
    QWidget::setEnabled(on);
}

QTableView* DataGrid::view() const
{
    return view_;
}

QString DataGrid::printHtml() const
{
    const auto& cols = model_->columns_;
    QVector<int> shown;
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).visible) shown.append(i);
    QString html = QStringLiteral(
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" "
        "style=\"border-collapse:collapse; border-color:#000000\"><thead><tr>");
    for (int i : shown) html += QStringLiteral("<th>%1</th>").arg(report::escape(cols.at(i).caption));
    html += QStringLiteral("</tr></thead><tbody>");
    for (int r = 0; r < rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int i : shown) {
            const QString align = model_->numeric(i) ? QStringLiteral(" align=\"right\"") : QString();
            // Both arguments go in with one call: a cell text that itself contains "%1" is then
            // left alone, which chained calls would not do. The text is escaped so that "<" in the
            // data does not act as markup.
            html += QStringLiteral("<td%1>%2</td>").arg(align, report::escape(displayText(i, r)));
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</tbody></table>");
    return html;
}

bool DataGrid::exportText(const QString& path, const QString& separator, bool header) const
{
    const auto& cols = model_->columns_;
    QVector<int> shown;
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).visible) shown.append(i);
    QString text;
    // Writes one line for the visible columns, taking each text from the function passed in.
    // Caption line and rows share it, so their columns always agree.
    const auto line = [&](const auto& cell) {
        for (int k = 0; k < shown.size(); ++k) {
            if (k > 0) text += separator;
            text += cell(shown.at(k));
        }
        text += QStringLiteral("\r\n");
    };
    if (header) line([&](int i) { return cols.at(i).caption; });
    for (int r = 0; r < rowCount(); ++r) line([&](int i) { return displayText(i, r); });
    // QSaveFile writes to a temporary file and puts it in place only on commit. After a failed
    // write commit returns false and an existing file at the path keeps its contents.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write("\xEF\xBB\xBF");
    file.write(text.toUtf8());
    return file.commit();
}

void DataGrid::printPreview(const GridPrintOptions& options)
{
    // The options' own header wins over the caption. If both are empty, the page gets no header
    // paragraph.
    const QString header = options.header.isEmpty() ? caption() : options.header;
    report::PrintTarget target;
    target.destination = report::Destination::Preview;
    target.title = header;
    target.pageWidthMm = 0;
    target.landscape = options.landscape;
    target.marginMm = options.marginMm;
    if (!header.isEmpty())
        target.pageHeaderHtml = QStringLiteral("<p align=\"center\"><i>%1</i></p>").arg(report::escape(header));
    target.pageFooterHtml = QStringLiteral("<p align=\"center\">Page: {page}</p>");
    target.previewZoom = 1;
    report::printHtml(printHtml(), target);
}

// Clicks on "Name" give "Name Asc", "Name Desc", "Name Asc" in turn; a click on "City" after that
// gives "City Asc". An empty field returns early and leaves the remembered column and direction as
// they are.
QString HeaderSort::click(const QString& clicked)
{
    if (clicked.isEmpty()) return {};
    // Worked out before field and order are overwritten below, since it compares the click with
    // the previous one.
    const bool again = clicked.compare(field, Qt::CaseInsensitive) == 0 && order == QLatin1StringView("Asc");
    field = clicked;
    order = again ? QStringLiteral("Desc") : QStringLiteral("Asc");
    return field + u' ' + order;
}

} // namespace grid
