#pragma once

// The data grid of the list windows: a read-only table bound to the rows of
// a query, in place of the bound grid control the windows were drawn with.
// A window declares its columns (caption, data field, display format,
// visibility, width, footer, value list), binds a GridData and reacts to the
// header click, the change of the current row and the cell style request.
// The grid also prints itself (a preview with the caption as page header)
// and hands its cells to the export.
#include "platform/grid/GridData.h"

#include <QColor>
#include <QPair>
#include <QVector>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTableView;

namespace grid {

struct GridColumn {
    QString caption;
    QString dataField;      // field of the bound rows; empty: the column has no field
    QString numberFormat;   // display format (GridFormat.h); empty: the value's plain text
    bool visible = true;
    int width = 0;          // pixels; 0: fitted to caption and texts
    // Value list: stored text → shown text, used while `translate` is on.
    bool translate = false;
    QVector<QPair<QString, QString>> valueList;
};

// A column of caption and field (UTF-8 texts as the windows write them),
// with its display format and width.
GridColumn gridColumn(const char* caption, const char* field, const QString& format = {}, int width = 0);

// Page set-up of the grid's print preview; the page header is the grid's
// caption in italics, the footer "Page: n", the column headers repeat on
// every page.
struct GridPrintOptions {
    QString header;          // empty: the grid's caption
    bool landscape = false;
    int marginMm = 10;
};

class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // The caption bar above the rows (hidden while empty).
    void setCaption(const QString& text);
    QString caption() const;

    // Columns. Binding rows to a grid without declared columns gives one
    // column per field, captioned with the field's name; those columns are
    // made anew from the fields of every binding (widths, formats and value
    // lists set on them last until the next setData).
    void setColumns(QVector<GridColumn> columns);
    int columnCount() const;
    const GridColumn& column(int index) const;
    GridColumn& column(int index);            // call refresh() after a change
    int columnIndex(const QString& caption) const;   // -1 when none
    void setColumnVisible(const QString& caption, bool visible);
    void setColumnWidth(const QString& caption, int width);
    void setValueList(const QString& caption, QVector<QPair<QString, QString>> list, bool translate = true);

    // The footer row under the columns (shown once a footer text is set).
    void setFooter(const QString& caption, const QString& text);
    QString footerText(const QString& caption) const;

    // The rows. setData replaces them and makes the first row current.
    void setData(GridData data);
    void setRows(db::RecordSet rows) { setData(GridData(std::move(rows))); }
    const GridData& data() const;
    // Sort and filter work on the bound rows; the grid follows at once and
    // makes the first shown row current (a refused sort changes nothing).
    bool sort(const QString& orderText);                    // GridData::sort
    void setFilter(const QString& text, GridData::Filter filter);
    void clearFilter();
    void refresh();                                         // after a column change

    // The current row: its position among the shown rows, -1 when none.
    int currentRow() const;
    void setCurrentRow(int row);
    int rowCount() const;                                   // shown rows
    // The value of a column (by caption) in the current row: its field's
    // value; a null value when there is no current row or no such column.
    QVariant cellValue(const QString& caption) const;
    // The text the cell shows (display format and value list applied).
    QString cellText(const QString& caption) const;
    // The text column `column` shows in shown row `row` (both 0-based).
    QString displayText(int column, int row) const;

    // Background of a cell: called for every cell drawn; no value keeps the
    // grid's own style. Rows are shown-row positions.
    using CellStyle = std::function<std::optional<QColor>(int row, int column)>;
    void setCellStyle(CellStyle style);

    // A column of buttons: each cell of `column` is drawn as a push button
    // reading `text`, and a click on it makes its row current and raises
    // buttonClicked.
    void setButtonColumn(int column, const QString& text);

    void setEnabled(bool on);
    QTableView* view() const;

    // The print preview of the shown rows as they are sorted.
    void printPreview(const GridPrintOptions& options = {});
    // The shown rows as an HTML table, as the print preview prints them.
    QString printHtml() const;

    // The grid's own delimited-text export: the shown columns in order, a
    // first line of their captions when `header` is set, then every shown
    // row as the grid displays it, the values joined by `separator` without
    // quoting; UTF-8 with a byte-order mark (spreadsheet programs read it),
    // lines ended by CR LF. False when the file cannot be written.
    bool exportText(const QString& path, const QString& separator = QStringLiteral(","), bool header = true) const;

Q_SIGNALS:
    void headerClicked(int column);
    // The current row changed (also after setData); -1 when the grid is empty.
    void currentRowChanged(int row);
    void rowActivated(int row);      // double click or Enter on a row
    void buttonClicked(int column, int row); // a cell of a button column clicked

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;
    class Footer;
    void resetRows(bool newRows);
    void applyColumns();
    void applyWidth(int column);
    Model* model_;
    QTableView* view_;
    QLabel* caption_;
    Footer* footer_;
    CellStyle style_;
    QSet<int> buttonColumns_;
    bool quiet_ = false;
};

// The direction a header click sorts in: the first click on a column sorts
// it ascending, the next click on the same column descending, and so on; a
// click on another column starts ascending again.
struct HeaderSort {
    QString field;
    QString order;   // "Asc" or "Desc"; empty before the first click
    // Records the click on a column with data field `clicked` and returns
    // the sort text ("Field Asc"), or "" when the field is empty.
    QString click(const QString& clicked);
};

} // namespace grid
