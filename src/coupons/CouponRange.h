#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Coupon numbers are digit texts of up to 15 characters whose leading zeros
// belong to the number ("0012" is not "12"). A range counts in 64-bit
// integers, never through double, and every number keeps the width of the
// one before it (so the start's width carries through the range).
namespace coupons {

inline constexpr int MaxNumberLength = 15;

// True when every character is a digit ("" too).
bool IsAllDigits(const QString& text);

// The leading whole number of a typed text, as the cashier's boxes read it:
// blanks skipped, an optional sign, then digits; no digit gives 0.
qint64 LeadingNumber(const QString& text);

// `value` written with leading zeros to at least `width` characters; a
// negative value keeps its sign before the zeros ("-0002").
QString PadNumber(qint64 value, int width);

// An end text of three characters or fewer is a count: the end becomes
// start + count − 1, padded to the start's length. A longer text is the end.
QString ExpandRangeEnd(const QString& start, const QString& endText);

// Why a typed range is refused, in the order the checks run.
enum class RangeRefusal { None, EmptyStart, EmptyEnd, LengthDiffers, StartNotDigits, EndNotDigits, StartAfterEnd };

struct RangeEnds {
    RangeRefusal refusal = RangeRefusal::None;
    QString start;
    QString end;      // after the count was expanded
    qint64 size = 0;  // numbers in the range
};

// Checks a typed start and end (or count) and gives the range's ends.
RangeEnds CheckRange(const QString& start, const QString& endText);

// The numbers from `start` to `end` inclusive (CheckRange's ends).
QStringList ExpandRange(const QString& start, const QString& end);

} // namespace coupons
