/*
 * Reads amounts from text and database values and calculates with them as whole units of a
 * ten-thousandth, so no binary fractions enter the sums. Texts go through parseNumber, whose three
 * outcomes the callers treat differently: parse reports failure by a flag, while typed and fromDb
 * throw on amounts that are too large. Products, quotients and roundings are worked out in 128
 * bits, and those that can grow are narrowed by checkedUnits, which throws rather than wraps.
 */
#include "platform/money/Money.h"
#include "platform/money/RealDecimal.h"

#include <limits>

namespace {

using i128 = __int128;

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Gives 1 for zero or less. The result fits up to n = 38; callers stay at 36 or below.
i128 pow10(int n)
{
    i128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Half up on the absolute value: n / d rounded.
i128 divRoundHalfUp(i128 n, i128 d)
{
    // The sign moves to n, so two negatives cancel, and rounding works on the absolute value: -5 /
    // 2 gives 2 with remainder 1, twice 1 reaches 2, so the result is -3. The divisor must not be
    // zero.
    if (d < 0) { n = -n; d = -d; }
    const bool neg = n < 0;
    if (neg) n = -n;
    i128 q = n / d;
    if ((n % d) * 2 >= d)
        ++q;
    return neg ? -q : q;
}

// The range is symmetric and leaves out the lowest qint64, so an accepted value can be negated
// without overflow.
bool fits(i128 v) { return v <= kMax && v >= -kMax; }

Money checkedUnits(i128 v)
{
    if (!fits(v)) throw MoneyOverflow();
    return Money::fromUnits(static_cast<qint64>(v));
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == QChar(0x3000); }

// NoNumber means that no digit was found, TooLarge that there was a number beyond the range;
// callers turn the first into zero, not the second.
enum class Parsed { Number, NoNumber, TooLarge };

// Shared by parse() and fromDb(): sign, digits, point, digits, exponent.
// Blanks anywhere inside the number are skipped, as the boxes' reader does.
// The result is in units, rounded half up to four places.
Parsed parseNumber(const QString& s, i128* result)
{
    int i = 0;
    const int n = s.size();
    auto skip = [&] { while (i < n && isBlank(s[i])) ++i; };
    skip();
    bool neg = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) {
        neg = s[i] == u'-';
        ++i;
    }
    i128 mant = 0;     // all digits read, as an integer
    int fracDigits = 0; // digits after the point
    int digits = 0;
    bool point = false;
    bool overflow = false;
    for (; i < n; ++i) {
        const QChar c = s[i];
        if (isBlank(c)) continue;
        if (c == u'.' && !point) { point = true; continue; }
        // Reading ends at the first other character, a second point included: "1.2.3" gives 1.2
        // and "12.5 kg" gives 12.5.
        if (c < u'0' || c > u'9') break;
        ++digits;
        // Digits beyond what can matter are dropped (after the point only
        // those that cannot change the rounding at four places).
        if (mant > (i128(1) << 100)) {
            if (!point) overflow = true;
            continue;
        }
        mant = mant * 10 + (c.unicode() - u'0');
        if (point) ++fracDigits;
    }
    int exp = 0;
    if (digits > 0 && i < n && (s[i] == u'e' || s[i] == u'E' || s[i] == u'd' || s[i] == u'D')) {
        int j = i + 1;
        bool eneg = false;
        if (j < n && (s[j] == u'-' || s[j] == u'+')) { eneg = s[j] == u'-'; ++j; }
        int e = 0, ed = 0;
        while (j < n && s[j] >= u'0' && s[j] <= u'9') {
            // Stops growing at four digits, so a long exponent cannot overflow the int and is
            // still far outside the accepted range.
            if (e < 1000) e = e * 10 + (s[j].unicode() - u'0');
            ++j; ++ed;
        }
        if (ed > 0) exp = eneg ? -e : e;
    }
    if (digits == 0) return Parsed::NoNumber;
    if (overflow) return Parsed::TooLarge;
    // value = mant * 10^(exp - fracDigits); units = value * 10^4
    const int shift = exp - fracDigits + Money::Decimals;
    i128 units = 0;
    if (shift >= 0) {
        // A zero mantissa skips the test, so "0e99" is 0 and not too large. The limit of 36 keeps
        // pow10 within 128 bits.
        if (mant != 0 && (shift > 36 || __builtin_mul_overflow(mant, pow10(shift), &units)))
            return Parsed::TooLarge;
    } else {
        // "12.34567" has mant 1234567 and five fraction digits, so shift is -1 and the division by
        // 10 gives 123457 units, that is 12.3457. Past 36 places the quotient is below one half
        // and rounds to 0.
        units = -shift > 36 ? 0 : divRoundHalfUp(mant, pow10(-shift));
    }
    *result = neg ? -units : units;
    return Parsed::Number;
}

} // namespace

Money Money::parse(const QString& text, bool* ok)
{
    i128 units = 0;
    const bool good = parseNumber(text, &units) == Parsed::Number && units <= MaxUnits && units >= -MaxUnits;
    if (ok) *ok = good;
    return good ? fromUnits(static_cast<qint64>(units)) : Money();
}

// Text without a number gives zero and sets the flag to false; an amount beyond MaxUnits throws
// instead of being cut to the limit.
Money Money::typed(const QString& text, bool* isNumber)
{
    i128 units = 0;
    const Parsed parsed = parseNumber(text, &units);
    if (isNumber) *isNumber = parsed != Parsed::NoNumber;
    if (parsed == Parsed::NoNumber) return Money();
    if (parsed == Parsed::TooLarge || units > MaxUnits || units < -MaxUnits) throw AmountOutOfRange();
    return fromUnits(static_cast<qint64>(units));
}

Money Money::fromDb(const QVariant& value, bool* isNull)
{
    if (isNull) *isNull = value.isNull();
    if (value.isNull() || !value.isValid())
        return Money();
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::Bool:
        return fromInt(value.toLongLong());
    case QMetaType::ULongLong:
        // Larger values would turn negative in toLongLong.
        if (value.toULongLong() > quint64(kMax)) throw MoneyOverflow();
        return fromInt(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        // SQLite's numerics: the decimal the double stands for, never d × 10^4.
        i128 units = 0;
        if (!money::unitsOfReal(value.toDouble(), Decimals, &units)) throw MoneyOverflow();
        return checkedUnits(units);
    }
    default:
        break;
    }
    // The id of this type is assigned at run time, so it cannot be a case label above.
    if (value.typeId() == qMetaTypeId<Money>())
        return value.value<Money>();
    // Text: PostgreSQL's numerics; no number at all reads as 0.
    i128 units = 0;
    switch (parseNumber(value.toString(), &units)) {
    case Parsed::Number: return checkedUnits(units);
    case Parsed::NoNumber: return Money();
    case Parsed::TooLarge: break;
    }
    throw MoneyOverflow();
}

QString Money::toDbText() const
{
    return toFixed(Decimals);
}

QString Money::toFixed(int decimals) const
{
    if (decimals < 0) decimals = 0;
    if (decimals > Decimals) decimals = Decimals;
    // Rounded first, so cutting the digits below drops only zeros: 12.3456 at two decimals becomes
    // 12.3500 and then "12.35". The sign too comes from the rounded value, so -0.001 gives "0.00"
    // without a minus.
    const Money r = rounded(decimals);
    const qint64 a = r.units_ < 0 ? -r.units_ : r.units_;
    QString s = QString::number(a / Scale);
    if (decimals > 0) {
        QString frac = QString::number(a % Scale).rightJustified(Decimals, u'0');
        s += u'.' + frac.left(decimals);
    }
    return r.units_ < 0 ? u'-' + s : s;
}

QString Money::toString() const
{
    QString s = toFixed(Decimals);
    // The point has to be there, or the zeros of a whole number would be stripped as well.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0')) s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    return s;
}

// Negative places round to tens, hundreds and so on: 1250 at -2 gives 1300. Below -12 the places
// are held at -12, a step of 10^16 units.
Money Money::rounded(int places) const
{
    if (places >= Decimals) return *this;
    if (places < -12) places = -12;
    const i128 step = pow10(Decimals - places);
    return checkedUnits(divRoundHalfUp(units_, step) * step);
}

Money Money::truncated(int places) const
{
    if (places >= Decimals) return *this;
    if (places < -12) places = -12;
    const qint64 step = static_cast<qint64>(pow10(Decimals - places));
    // Integer division cuts towards zero, so -1.29 at one place gives -1.2. The amount can only
    // shrink, so no range check is needed.
    return fromUnits(units_ / step * step);
}

Money Money::roundedUp(int places) const
{
    if (places >= Decimals) return *this;
    if (places < -12) places = -12;
    const i128 step = pow10(Decimals - places);
    i128 q = units_ / step;
    // Away from zero on any remainder: 1.21 at one place gives 1.3, and -1.21 gives -1.3.
    if (units_ % step != 0) q += units_ < 0 ? -1 : 1;
    return checkedUnits(q * step);
}

Money Money::operator*(Money o) const
{
    // The product of two unit counts carries the scale twice, so one is divided out: 1.5 × 2 is
    // 15000 × 20000 / 10000 = 30000 units.
    return checkedUnits(divRoundHalfUp(i128(units_) * o.units_, Scale));
}

Money Money::operator/(Money o) const
{
    if (o.units_ == 0) throw MoneyDivisionByZero();
    // Scaled up before dividing, which keeps the four places: 1 / 3 gives 3333 units.
    return checkedUnits(divRoundHalfUp(i128(units_) * Scale, o.units_));
}

// Rounds once, at the end: 1 × 2 / 3 gives 0.6667, while dividing first and then multiplying would
// give 0.6666.
Money Money::mulDiv(Money a, Money b, Money c)
{
    if (c.units_ == 0) throw MoneyDivisionByZero();
    // |a × b| < 2^126: the product itself cannot overflow.
    return checkedUnits(divRoundHalfUp(i128(a.units_) * b.units_, c.units_));
}
