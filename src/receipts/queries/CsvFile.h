#pragma once

// Comma-separated text as spreadsheets read it: a header line, fields
// separated by ",", a field holding a comma, a quote, a carriage return or
// a line feed put in quotes with its quotes doubled, every line ended by
// CR LF, UTF-8 after a byte-order mark (without the mark a spreadsheet takes
// the text for the local code page and Chinese turns to noise).
//
// A spreadsheet runs a cell that starts with "=", "+", "-", "@", a tab or a
// carriage return as a formula, so such a text is written after an
// apostrophe, which makes it plain text there. A cell that is a number as a
// whole ("-5.00", "+3", "-1,234.5") stays as it is: it runs nothing.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace receipts {

class CsvText {
public:
    CsvText();
    void addLine(const QStringList& fields);
    const QByteArray& bytes() const { return bytes_; }

    // One field as it is written.
    static QString field(const QString& text);

private:
    QByteArray bytes_;
};

} // namespace receipts
