/*
 * Renders a cell as text, either plainly or through a format string. formatValue() decides from
 * the format's characters whether it describes a date or a number, converts the value to match,
 * and falls back to plainText() when the value does not convert. plainText() also supplies the
 * text the grid sorts by, so changing its output changes the sort order of non-numeric fields.
 */
#include "platform/grid/GridFormat.h"

#include "platform/grid/Decimal.h"

#include <QDateTime>
#include <optional>

namespace grid {

namespace {

using detail::Decimal;

bool isDateLetter(QChar c)
{
    return c == u'y' || c == u'M' || c == u'd' || c == u'H' || c == u'h' || c == u'm' || c == u's';
}

// One such letter anywhere is enough, and formatValue() asks this before looking for "0" or "#",
// so a format with both is treated as a date.
bool isDateFormat(const QString& format)
{
    for (QChar c : format)
        if (isDateLetter(c)) return true;
    return false;
}

bool isNumberFormat(const QString& format)
{
    return format.contains(u'0') || format.contains(u'#');
}

std::optional<QDateTime> dateTimeOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: return value.toDateTime();
    case QMetaType::QDate: return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::QString: break;
    default: return std::nullopt;
    }
    QString text = value.toString().trimmed();
    // Database text parts date and time with a blank, ISO with a T: "2024-03-05 14:30:00" is
    // changed at index 10 before parsing. Text with a date alone gets midnight.
    if (text.size() > 10 && text[10] == u' ') text[10] = u'T';
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (dt.isValid()) return dt;
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (d.isValid()) return QDateTime(d, QTime(0, 0));
    return std::nullopt;
}

QString pad(int n, int width)
{
    return QString::number(n).rightJustified(width, u'0');
}

// Date-time format: runs of y, M, d, H/h, m, s; "mm" is the minute after an
// hour or before seconds and the month elsewhere; anything else is copied.
QString formatDateTime(const QDateTime& dt, const QString& format)
{
    QString out;
    bool afterHour = false;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < n && format[i + run] == c) ++run;
        // Runs longer than two still give two digits, so "MMM" prints 03 for March and not a name.
        // Only the year differs: "yy" prints 24 for 2024, any other run the full year.
        const int width = run >= 2 ? 2 : 1;
        if (c == u'y') {
            out += run == 2 ? pad(dt.date().year() % 100, 2) : QString::number(dt.date().year());
        } else if (c == u'M') {
            out += pad(dt.date().month(), width);
        } else if (c == u'd') {
            out += pad(dt.date().day(), width);
        } else if (c == u'H' || c == u'h') {
            out += pad(dt.time().hour(), width);
            afterHour = true;
        } else if (c == u'm') {
            // Seconds next (past separators) make it a minute too.
            qsizetype j = i + run;
            while (j < n && !format[j].isLetter()) ++j;
            // In "HH:mm" the hour came first, and in "mm:ss" the scan skips the colon and finds s,
            // so both print minutes. In "mm/dd/yyyy" neither holds and mm is the month.
            const bool minute = afterHour || (j < n && format[j] == u's');
            out += pad(minute ? dt.time().minute() : dt.date().month(), width);
        } else if (c == u's') {
            out += pad(dt.time().second(), width);
        } else {
            out += QString(run, c);
        }
        i += run;
    }
    return out;
}

// Number format: "0", "0.00", "#,##0.00"; the zeros after the point are
// always shown, the hashes only when not zero; a comma groups thousands.
QString formatNumber(const Decimal& d, const QString& format)
{
    const qsizetype point = format.indexOf(u'.');
    const QString whole = point < 0 ? format : format.left(point);
    const QString frac = point < 0 ? QString() : format.mid(point + 1);
    // With "0.0#" there are 2 places, 1 of them always shown: 12.345 prints "12.35" and 12.5
    // prints "12.5". Of the whole part only the comma matters; its zeros and hashes do not pad the
    // number.
    const int places = int(frac.count(u'0') + frac.count(u'#'));
    const int minPlaces = int(frac.count(u'0'));
    return detail::fixedText(d, places, minPlaces, whole.contains(u','));
}

} // namespace

QString plainText(const QVariant& value)
{
    if (value.isNull()) return {};
    switch (value.typeId()) {
    // Year first with fixed widths, so dates sorted as text by GridData fall in time order.
    case QMetaType::QDateTime: return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Double: case QMetaType::Float:
        // Going through Decimal avoids exponents: the double 1e20 prints as a 1 and twenty zeros.
        // NaN and infinities have no Decimal and take the line below.
        if (const auto d = detail::decimalOf(value)) return detail::plainText(*d);
        return value.toString();
    default:
        return value.toString();
    }
}

QString formatValue(const QVariant& value, const QString& format)
{
    if (value.isNull()) return {};
    if (format.isEmpty()) return plainText(value);
    if (isDateFormat(format)) {
        if (const auto dt = dateTimeOf(value)) return formatDateTime(*dt, format);
        return plainText(value);
    }
    if (isNumberFormat(format)) {
        // Text cells holding a number are formatted as well; text such as "n/a" is shown
        // unchanged.
        if (const auto d = detail::decimalOf(value)) return formatNumber(*d, format);
        return plainText(value);
    }
    return plainText(value);
}

} // namespace grid
