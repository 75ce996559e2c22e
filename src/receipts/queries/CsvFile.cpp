#include "receipts/queries/CsvFile.h"

#include <QRegularExpression>

namespace receipts {

namespace {

bool startsLikeFormula(const QString& text)
{
    if (text.isEmpty()) return false;
    const QChar c = text.at(0);
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// A signed number, digits grouped or not, with a fraction, exponent or percent sign.
bool isPlainNumber(const QString& text)
{
    // The mantissa has a digit: "-e5" is a cell reference, not a number.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?((\\d{1,3}(,\\d{3})+|\\d+)(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?%?$"));
    return number.match(text).hasMatch();
}

} // namespace

CsvText::CsvText()
    : bytes_("\xEF\xBB\xBF")
{
}

QString CsvText::field(const QString& raw)
{
    const QString text = startsLikeFormula(raw) && !isPlainNumber(raw) ? u'\'' + raw : raw;
    for (QChar c : text) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            QString quoted = text;
            quoted.replace(u'"', QStringLiteral("\"\""));
            return u'"' + quoted + u'"';
        }
    }
    return text;
}

void CsvText::addLine(const QStringList& fields)
{
    QString line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i) line += u',';
        line += field(fields.at(i));
    }
    line += QStringLiteral("\r\n");
    bytes_.append(line.toUtf8());
}

} // namespace receipts
