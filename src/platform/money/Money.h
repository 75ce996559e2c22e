#pragma once

#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>

// An exact amount of money (or a money-typed quantity) held as a whole number
// of 1/10,000 units, the precision of the venue's money columns.
//
// Rounding policy, the only one this type knows:
//  - half up on the exact decimal amount: 12.345 to two places is 12.35 and
//    12.445 is 12.45, never the even neighbour;
//  - a negative amount is rounded as its absolute value and the sign is put
//    back (-12.5 to no places is -13);
//  - a product or quotient that has more than four decimal places is brought
//    back to four by the same rule.
// Rounding to coarser units (tens, hundreds) takes negative place counts.
//
// Money never passes through double: text in, text out, and numeric database
// values are read as text.
class Money {
public:
    static constexpr int Decimals = 4;
    static constexpr qint64 Scale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(qint64 units) { Money m; m.units_ = units; return m; }
    static constexpr Money fromInt(qint64 whole) { return fromUnits(whole * Scale); }

    // Reads typed text the way the cashier's boxes are read: blanks are
    // skipped, then a leading number (sign, digits, decimal point, exponent)
    // is taken and the rest ignored; no number gives 0. *ok is false when no
    // digit was found or the amount is out of range.
    static Money parse(const QString& text, bool* ok = nullptr);

    // Reads a value fetched from the database: text (numerics are fetched as
    // text), an integer, or null (0, *isNull set). Never through double.
    static Money fromDb(const QVariant& value, bool* isNull = nullptr);

    constexpr qint64 units() const { return units_; }
    bool isZero() const { return units_ == 0; }
    bool isNegative() const { return units_ < 0; }

    // Fixed text with four decimals, e.g. "12.3400": the form bound into SQL.
    QString toDbText() const;
    QVariant toDb() const { return toDbText(); }
    // Shortest text: "12.34", "12", "-0.5".
    QString toString() const;
    // Text with exactly `decimals` places (0..4), rounded by the policy above.
    QString toFixed(int decimals) const;

    // Rounded to `places` decimal places (4 down to -12), half up on the
    // absolute value.
    Money rounded(int places) const;
    // Cut towards zero to `places`.
    Money truncated(int places) const;
    // Away from zero to `places` whenever anything is cut off.
    Money roundedUp(int places) const;

    // Whole units towards zero (for quantities and counts).
    qint64 wholePart() const { return units_ / Scale; }

    Money abs() const { return fromUnits(units_ < 0 ? -units_ : units_); }
    Money operator-() const { return fromUnits(-units_); }
    Money operator+(Money o) const { return fromUnits(units_ + o.units_); }
    Money operator-(Money o) const { return fromUnits(units_ - o.units_); }
    Money& operator+=(Money o) { units_ += o.units_; return *this; }
    Money& operator-=(Money o) { units_ -= o.units_; return *this; }
    // Product and quotient of two amounts (price × quantity, amount ÷ rate),
    // exact, then brought back to four places half up. Division by zero
    // gives 0: callers check the divisor where it matters to the cashier.
    Money operator*(Money o) const;
    Money operator/(Money o) const;
    Money operator*(qint64 n) const { return fromUnits(units_ * n); }
    // a × b ÷ c with one rounding at the end.
    static Money mulDiv(Money a, Money b, Money c);

    constexpr auto operator<=>(const Money&) const = default;

private:
    qint64 units_ = 0;
};

Q_DECLARE_METATYPE(Money)
