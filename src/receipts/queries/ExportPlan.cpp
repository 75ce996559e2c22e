/*
 * Turns grid rows into worksheet cells or comma-separated bytes. For a worksheet, ExportColumnPlan
 * first settles for each visible column whether its cells come from a record's field or from the
 * display-text callback; FillExportWorkbook then walks the rows and sends each raw text through
 * ExportCell. ExportCsv skips the plan and the number handling and passes captions and display
 * texts to CsvText. Both paths give the callback a column's position in the full grid, hidden
 * columns counted, so that index must not be renumbered.
 */
#include "receipts/queries/ExportPlan.h"

#include "core/TextCodes.h"
#include "platform/grid/GridFormat.h"
#include "receipts/queries/CsvFile.h"

namespace receipts {

namespace {

// The character starting at `i` (a surrogate pair stays whole).
int charLength(const QString& text, int i)
{
    // A lone half of a pair counts as 1, so a loop adding this length still moves forward on
    // damaged text.
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}

bool isAsciiAlnum(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

QString ExportColumnName(const QString& caption)
{
    QString name;
    for (int i = 0; i < caption.size();) {
        const int n = charLength(caption, i);
        const QStringView ch = QStringView(caption).mid(i, n);
        // "单价(元)" becomes "单价元": the ASCII brackets are neither letters, digits nor two bytes
        // wide.
        if ((n == 1 && isAsciiAlnum(ch.at(0))) || GbkCharWidth(ch) == 2) name += ch;
        i += n;
    }
    return name.isEmpty() ? QStringLiteral(" ") : name;
}

QVector<ExportColumn> ExportColumnPlan(const grid::GridData& rows, const QVector<ExportSourceColumn>& columns)
{
    QVector<ExportColumn> plan;
    for (int i = 0; i < columns.size(); ++i) {
        const ExportSourceColumn& c = columns.at(i);
        if (!c.visible) continue;
        ExportColumn e;
        e.ColIndex = i;
        e.ColName = ExportColumnName(c.caption);
        // A translated column must not read its field, which holds the stored value and not the
        // name shown for it.
        const int field = c.translate || c.dataField.isEmpty() ? -1 : rows.fieldIndex(c.dataField);
        if (field >= 0) {
            e.FieldIndex = field;
            if (rows.isNumericField(field)) e.FieldType = QStringLiteral("Float");
            // Set only beside a field index, so ExportCell applies no format to a display text.
            e.NumFormat = c.numberFormat;
        }
        plan.append(e);
    }
    return plan;
}

// With width 255, a text of exactly 255 columns stays whole, while a two-column character starting
// in the last column is dropped whole.
QString CutExportText(const QString& text, int width)
{
    // CutTextWidth keeps what stays below its width; here the width itself may be reached.
    return CutTextWidth(text, width + 1);
}

// Works on the digits as text, so no binary rounding creeps in. "-12.50e1" gives digits "1250" and
// point 2, the exponent moves the point to 3, and "125" with fraction "0" ends as "-125".
QString ExportNumberText(const QString& text)
{
    int i = 0;
    const int end = int(text.size());
    while (i < end && text.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < end && (text.at(i) == u'+' || text.at(i) == u'-')) negative = text.at(i++) == u'-';
    QString digits;        // every digit, the point taken out
    int point = 0;         // digits before the point
    while (i < end && isDigit(text.at(i))) digits += text.at(i++);
    point = int(digits.size());
    if (i < end && text.at(i) == u'.') {
        ++i;
        while (i < end && isDigit(text.at(i))) digits += text.at(i++);
    }
    if (digits.isEmpty()) return QStringLiteral("0");
    // The exponent counts only when a digit follows, so "12em" stays 12.
    if (i < end && (text.at(i) == u'e' || text.at(i) == u'E')) {
        int j = i + 1;
        bool expNegative = false;
        if (j < end && (text.at(j) == u'+' || text.at(j) == u'-')) expNegative = text.at(j++) == u'-';
        if (j < end && isDigit(text.at(j))) {
            // The cap also keeps the int from overflowing on a long exponent and bounds the zeros
            // added below.
            int exponent = 0;
            // Far beyond a double's range either way: the value is 0 or too large.
            while (j < end && isDigit(text.at(j))) exponent = qMin(exponent * 10 + text.at(j++).digitValue(), 400);
            point += expNegative ? -exponent : exponent;
        }
    }
    // Place the point, then drop the zeros that carry nothing.
    if (point < 0) {
        // "5e-3" arrives as digits "5" with point -2; two zeros in front make "005", read as
        // 0.005.
        digits = QString(-point, u'0') + digits;
        point = 0;
    } else if (point > digits.size()) {
        digits += QString(point - digits.size(), u'0');
    }
    QString whole = digits.left(point);
    QString fraction = digits.mid(point);
    while (whole.size() > 1 && whole.startsWith(u'0')) whole.remove(0, 1);
    if (whole.isEmpty()) whole = QStringLiteral("0");
    while (fraction.endsWith(u'0')) fraction.chop(1);
    QString result = fraction.isEmpty() ? whole : whole + u'.' + fraction;
    // "-0.00" has shrunk to "0" by now and gets no minus sign.
    if (negative && result != QLatin1String("0")) result.prepend(u'-');
    return result;
}

QString ExportFieldText(const QVariant& value)
{
    return grid::plainText(value);
}

XlsCell ExportCell(const ExportColumn& column, const QString& raw)
{
    // Must come before the number branch, where a text without digits would turn into 0 and a NULL
    // would look like a real zero.
    if (raw.isEmpty()) return XlsCell::empty();
    if (column.FieldType == QLatin1String("Float")) {
        const QString number = ExportNumberText(raw);
        if (column.NumFormat.isEmpty()) return XlsCell::number(number);
        // The format may round ("0.00"); the cell keeps the rounded value
        // and shows it in the same format. Digit grouping is read through.
        QString shown = grid::formatValue(QVariant(number), column.NumFormat).trimmed();
        // Reading stops at the first character that is no part of a number: "1,234.50" would give
        // 1.
        shown.remove(u',');
        const QString kept = ExportNumberText(shown);
        // The first character has to be tested because ExportNumberText answers "0" for a text
        // such as "¥12.00", which would replace the value.
        const bool isNumber = !shown.isEmpty() && (shown.at(0).isDigit() || shown.at(0) == u'-'
                                                   || shown.at(0) == u'+' || shown.at(0) == u'.');
        // A format whose text is no number keeps the value as it is.
        return isNumber ? XlsCell::number(kept, column.NumFormat) : XlsCell::number(number);
    }
    QString s = CutExportText(raw, ExportTextWidth);
    if (!column.NumFormat.isEmpty()) s = grid::formatValue(QVariant(s), column.NumFormat);
    return s.isEmpty() ? XlsCell::empty() : XlsCell::textCell(s);
}

bool FillExportWorkbook(XlsWorkbook& book, const grid::GridData& rows, const QVector<ExportColumn>& plan,
                        const ExportDisplayText& displayText)
{
    // The 1 is the header row. Testing before the first addRow leaves the workbook untouched on
    // refusal, and rows already in it count against the limit.
    if (plan.size() > XlsWorkbook::MaxColumns || rows.count() + 1 > XlsWorkbook::MaxRows - book.rowCount())
        return false;
    QVector<XlsCell> cells;
    for (const ExportColumn& c : plan) cells.append(XlsCell::textCell(c.ColName));
    book.addRow(cells);
    for (int r = 0; r < rows.count(); ++r) {
        const db::Row& record = rows.row(r);
        cells.clear();
        for (const ExportColumn& c : plan) {
            // `r` picks both the record and the shown row, so `rows` must be in the order the grid
            // shows.
            const QString raw = c.FieldIndex >= 0 ? ExportFieldText(record.value(c.FieldIndex))
                                                  : displayText(c.ColIndex, r);
            cells.append(ExportCell(c, raw));
        }
        book.addRow(cells);
    }
    return true;
}

QByteArray ExportCsv(const QVector<ExportSourceColumn>& columns, int rowCount, const ExportDisplayText& displayText)
{
    // CsvText starts with its byte-order mark, so the result is not empty even without rows.
    CsvText csv;
    QStringList line;
    for (const ExportSourceColumn& c : columns)
        if (c.visible) line.append(c.caption);
    csv.addLine(line);
    for (int r = 0; r < rowCount; ++r) {
        line.clear();
        for (int i = 0; i < columns.size(); ++i)
            if (columns.at(i).visible) line.append(displayText(i, r));
        csv.addLine(line);
    }
    return csv.bytes();
}

} // namespace receipts
