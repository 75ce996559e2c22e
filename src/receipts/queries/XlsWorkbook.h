#pragma once

// A small writer of the Excel 97-2003 workbook (BIFF8 records in a compound
// document file) with one worksheet: rows of text, number and empty cells,
// each added in order from the first row on. Text is kept as UTF-16, so
// Chinese stays as typed; numbers are IEEE doubles read from their exact
// decimal text and may carry a display format ("0.00", "#,##0.00").
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace receipts {

struct XlsCell {
    enum Kind { Empty, Text, Number };
    Kind kind = Empty;
    QString text;     // Text: the text; Number: the value as decimal text ("12.5", "-3")
    QString format;   // Number: the display format; empty: the sheet's general format

    static XlsCell empty() { return {}; }
    static XlsCell textCell(const QString& text) { return {Text, text, {}}; }
    static XlsCell number(const QString& decimal, const QString& format = {}) { return {Number, decimal, format}; }
};

class XlsWorkbook {
public:
    // What one worksheet of the format holds.
    static constexpr int MaxRows = 65536;
    static constexpr int MaxColumns = 256;
    // The longest text a cell holds; longer texts are cut.
    static constexpr int MaxTextLength = 32767;

    explicit XlsWorkbook(const QString& sheetName = QStringLiteral("Sheet1"));

    // Appends the next row. False, nothing added, when the sheet already
    // holds MaxRows rows or the row has more than MaxColumns cells. A number
    // cell whose text is no number is left empty.
    bool addRow(const QVector<XlsCell>& cells);
    int rowCount() const { return rows_; }

    // The whole file.
    QByteArray bytes() const;

private:
    quint16 formatXf(const QString& format);
    quint32 stringIndex(const QString& text);
    QByteArray globals(quint32 sheetOffset) const;
    QByteArray sheet() const;

    QString sheetName_;
    QByteArray cells_;                 // the cell records of the sheet, in row order
    int rows_ = 0;
    int columns_ = 0;                  // widest row so far
    QStringList strings_;              // the shared strings, in order of first use
    QHash<QString, quint32> stringIds_;
    quint32 stringUses_ = 0;
    QStringList formats_;              // display formats of number cells, in order of first use
};

// The compound document file holding one stream named `streamName`.
QByteArray CompoundFile(const QString& streamName, const QByteArray& stream);

} // namespace receipts
