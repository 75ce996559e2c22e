/*
 * Turns a typed start number and end text into a checked range of coupon numbers, and lists the
 * numbers in it. CheckRange settles the end through ExpandRangeEnd before it tests anything else
 * about the pair; ExpandRange tests nothing itself and relies on digit-only input.
 */
#include "coupons/CouponRange.h"

namespace coupons {

bool IsAllDigits(const QString& text)
{
    // An empty text passes, so CheckRange refuses empty input beforehand.
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

qint64 LeadingNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 v = 0;
    // Typed texts are at most 15 characters, far inside 64 bits; stop
    // before overflowing all the same.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && v < 100'000'000'000'000'000; ++i)
        v = v * 10 + (text[i].unicode() - u'0');
    return negative ? -v : v;
}

QString PadNumber(qint64 value, int width)
{
    // The sign stands outside the width: -5 at width 3 gives "-005".
    if (value < 0) return u'-' + QStringLiteral("%1").arg(-value, width, 10, QChar(u'0'));
    return QStringLiteral("%1").arg(value, width, 10, QChar(u'0'));
}

QString ExpandRangeEnd(const QString& start, const QString& endText)
{
    // Up to three characters are a count, not an end number: start "00120" with "10" gives 120 +
    // 10 - 1, padded to "00129".
    if (endText.size() > 3) return endText;
    return PadNumber(LeadingNumber(start) + LeadingNumber(endText) - 1, int(start.size()));
}

RangeEnds CheckRange(const QString& start, const QString& endText)
{
    RangeEnds r;
    if (start.isEmpty()) return r.refusal = RangeRefusal::EmptyStart, r;
    if (endText.isEmpty()) return r.refusal = RangeRefusal::EmptyEnd, r;
    r.start = start;
    r.end = ExpandRangeEnd(start, endText);
    // Also catches a count that outgrows the start's width: "998" with "5" ends at "1002".
    if (r.start.size() != r.end.size()) r.refusal = RangeRefusal::LengthDiffers;
    else if (!IsAllDigits(r.start)) r.refusal = RangeRefusal::StartNotDigits;
    else if (!IsAllDigits(r.end)) r.refusal = RangeRefusal::EndNotDigits;
    else if (LeadingNumber(r.end) < LeadingNumber(r.start)) r.refusal = RangeRefusal::StartAfterEnd;
    else r.size = LeadingNumber(r.end) - LeadingNumber(r.start) + 1;
    return r;
}

QStringList ExpandRange(const QString& start, const QString& end)
{
    QStringList out;
    const qint64 last = LeadingNumber(end);
    QString no = start;
    for (qint64 v = LeadingNumber(start); v <= last; ++v) {
        out << no;
        no = PadNumber(v + 1, int(no.size()));
    }
    return out;
}

} // namespace coupons
