/*
 * Turns cell values into sign, whole digits and fraction digits, then compares and prints them by
 * working on those digit strings alone. parseDecimal() is the one place that builds a Decimal, and
 * decimalOf() reaches it by way of text. It strips outer zeros and the sign of zero, and the
 * comparison and zero tests rely on that form, so a Decimal made by other means must keep to it.
 */
#include "platform/grid/Decimal.h"

#include <cmath>

namespace grid::detail {

// Collects the digits without their point and remembers where the point stood, so an exponent only
// has to shift that position. "1.5e3" gives digits "15" and point 1, moved to 4, padded to "1500".
// "25e-3" gives point -1, so one zero goes in front: whole part empty, fraction "025". "5." and
// ".5" are accepted; a lone sign, a second point or a grouping comma is not.
std::optional<Decimal> parseDecimal(QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    QString digits;
    qsizetype point = -1;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128) digits += c;
        else if (c == u'.' && point < 0) point = digits.size();
        else break;
    }
    if (digits.isEmpty()) return std::nullopt;
    if (point < 0) point = digits.size();
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'-' || text[i] == u'+')) expNegative = text[i++] == u'-';
        qsizetype start = i;
        long exp = 0;
        for (; i < n && text[i].isDigit() && text[i].unicode() < 128; ++i) {
            exp = exp * 10 + (text[i].unicode() - '0');
            // Checked after each digit, so exp cannot overflow however long the exponent is, and
            // the zero padding below stays bounded.
            if (exp > 4000) return std::nullopt;
        }
        if (i == start) return std::nullopt;
        point += expNegative ? -exp : exp;
    }
    if (i != n) return std::nullopt;
    // Move the point within the digits, padding with zeros either side.
    if (point < 0) {
        digits.prepend(QString(-point, u'0'));
        point = 0;
    } else if (point > digits.size()) {
        digits.append(QString(point - digits.size(), u'0'));
    }
    Decimal d;
    d.whole = digits.left(point);
    d.frac = digits.mid(point);
    qsizetype lead = 0;
    while (lead < d.whole.size() && d.whole[lead] == u'0') ++lead;
    d.whole.remove(0, lead);
    qsizetype end = d.frac.size();
    while (end > 0 && d.frac[end - 1] == u'0') --end;
    d.frac.truncate(end);
    // Zero never carries a sign, otherwise "-0.00" would sort below "0" in compare().
    d.negative = negative && !d.isZero();
    return d;
}

std::optional<Decimal> decimalOf(const QVariant& value)
{
    if (value.isNull()) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::Long: case QMetaType::LongLong: case QMetaType::Short:
        return parseDecimal(QString::number(value.toLongLong()));
    case QMetaType::UInt: case QMetaType::ULong: case QMetaType::ULongLong: case QMetaType::UShort:
        return parseDecimal(QString::number(value.toULongLong()));
    case QMetaType::Double: case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        // Fifteen digits drop the binary noise: 0.1 + 0.2 becomes "0.3". Large values come out as
        // "1e+20", which the exponent branch of parseDecimal() reads.
        return parseDecimal(QString::number(d, 'g', 15));
    }
    case QMetaType::QString: case QMetaType::QByteArray:
        return parseDecimal(value.toString());
    default:
        return std::nullopt;
    }
}

namespace {

int compareMagnitude(const Decimal& a, const Decimal& b)
{
    // Without leading zeros the longer whole part is the larger number, so 100 beats 99 before any
    // digit is looked at; at equal length, text order is numeric order.
    if (a.whole.size() != b.whole.size()) return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int c = a.whole.compare(b.whole); c != 0) return c < 0 ? -1 : 1;
    // Fractions compare digit by digit; the shorter is padded with zeros,
    // and neither ends in a zero, so the plain comparison is right.
    if (const int c = a.frac.compare(b.frac); c != 0) return c < 0 ? -1 : 1;
    return 0;
}

QString groupThousands(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += u',';
        out += digits[i];
    }
    return out;
}

} // namespace

int compare(const Decimal& a, const Decimal& b)
{
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    const int m = compareMagnitude(a, b);
    // Both signs are equal here. Among negatives the larger magnitude is the smaller number, so -3
    // comes before -2.
    return a.negative ? -m : m;
}

QString plainText(const Decimal& d)
{
    QString s = d.negative ? QStringLiteral("-") : QString();
    s += d.whole.isEmpty() ? QStringLiteral("0") : d.whole;
    if (!d.frac.isEmpty()) s += u'.' + d.frac;
    return s;
}

QString fixedText(const Decimal& d, int places, int minPlaces, bool grouped)
{
    // Digits of the amount at `places` decimals, rounded half up.
    QString digits = d.whole + d.frac.left(places).leftJustified(places, u'0');
    // Only the first dropped digit decides. For 9.995 at 2 places, digits is "999" and the dropped
    // 5 rounds up; the carry turns every nine to zero and runs off the front, so a 1 is prepended:
    // "1000", split again into "10" and "00". An empty string works too: 0.5 at 0 places becomes
    // "1".
    const bool up = d.frac.size() > places && d.frac[places] >= u'5';
    if (up) {
        qsizetype i = digits.size() - 1;
        for (; i >= 0; --i) {
            if (digits[i] == u'9') {
                digits[i] = u'0';
            } else {
                digits[i] = QChar(digits[i].unicode() + 1);
                break;
            }
        }
        if (i < 0) digits.prepend(u'1');
    }
    QString whole = digits.left(digits.size() - places);
    QString frac = digits.right(places);
    while (frac.size() > minPlaces && frac.endsWith(u'0')) frac.chop(1);
    qsizetype lead = 0;
    while (lead < whole.size() && whole[lead] == u'0') ++lead;
    whole.remove(0, lead);
    if (whole.isEmpty()) whole = QStringLiteral("0");
    // Tested on the rounded digits, not on d: -0.004 at 2 places prints "0.00" without a minus.
    bool zero = whole == QLatin1StringView("0");
    for (QChar c : frac) zero = zero && c == u'0';
    QString s = d.negative && !zero ? QStringLiteral("-") : QString();
    s += grouped ? groupThousands(whole) : whole;
    if (!frac.isEmpty()) s += u'.' + frac;
    return s;
}

} // namespace grid::detail
