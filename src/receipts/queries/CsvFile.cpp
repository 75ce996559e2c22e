#include "receipts/queries/CsvFile.h"

namespace receipts {

CsvText::CsvText()
    : bytes_("\xEF\xBB\xBF")
{
}

QString CsvText::field(const QString& text)
{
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
