#pragma once

// What the export of a data grid writes, without the grid's widgets: the
// plan of the worksheet's columns, the text of each cell, and the rows of
// the workbook and of the comma-separated text. The window layer hands in
// a copy of the grid's rows (sorted and filtered as shown), its columns and
// the display text of a cell.
#include "platform/grid/GridData.h"
#include "receipts/queries/XlsWorkbook.h"

#include <QString>
#include <QVector>
#include <functional>

namespace receipts {

// What the export reads of a grid column.
struct ExportSourceColumn {
    QString caption;
    QString dataField;
    QString numberFormat;
    bool visible = true;
    bool translate = false;   // its value list shows names in place of the stored values
};

// One worksheet column: entry k of the plan is column k of the sheet.
struct ExportColumn {
    QString ColName;
    int ColIndex = 0;        // the grid column
    int FieldIndex = -1;     // the field of the rows; -1: the grid's display text
    QString FieldType = QStringLiteral("Char");   // "Float" for a numeric field
    QString NumFormat;       // the column's format when it has a field
};

// The display text of grid column `column` in shown row `row` (0-based).
using ExportDisplayText = std::function<QString(int column, int row)>;

// The widest text cell of the workbook, in display columns.
constexpr int ExportTextWidth = 255;

// The worksheet column name of a caption: its digits, Latin letters and
// characters of two bytes in GBK; a single blank when none is left.
QString ExportColumnName(const QString& caption);

// One entry for each visible column, in the grid's column order. A column
// with a translating value list, or whose data field names no field of the
// rows, is exported as its display text.
QVector<ExportColumn> ExportColumnPlan(const grid::GridData& rows, const QVector<ExportSourceColumn>& columns);

// The longest leading part of `text` whose display width is at most
// `width`: a character of two bytes in GBK counts 2, any other 1.
QString CutExportText(const QString& text, int width);

// The number a text begins with (leading blanks skipped, "." the decimal
// point, an exponent allowed) in plain decimal form without trailing zeros:
// " 12.50kg" gives "12.5", "1e3" "1000", "abc" "0".
QString ExportNumberText(const QString& text);

// The cell of plan entry `column` for the text `raw` (a field's text, ""
// for NULL, or a display text): text cut to ExportTextWidth, numbers read
// by their leading numeric part, then the column's format applied. A number
// column's format is kept as the cell's display format; a format whose
// text is no number leaves the value unformatted.
XlsCell ExportCell(const ExportColumn& column, const QString& raw);

// The text of a field's value: "" for NULL.
QString ExportFieldText(const QVariant& value);

// The workbook's rows: the column names, then one row for each of `rows`,
// every cell of a row taken from the same record (display texts by the
// same shown-row position). False when the sheet cannot hold them.
bool FillExportWorkbook(XlsWorkbook& book, const grid::GridData& rows, const QVector<ExportColumn>& plan,
                        const ExportDisplayText& displayText);

// The comma-separated text: the visible columns' captions, then the
// display text of each visible column in each of `rowCount` rows.
QByteArray ExportCsv(const QVector<ExportSourceColumn>& columns, int rowCount, const ExportDisplayText& displayText);

} // namespace receipts
