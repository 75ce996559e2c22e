#pragma once

#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>
#include <stdexcept>

// Thrown where an amount leaves the range Money can hold (a product,
// quotient, sum or database value past about ±922 trillion), instead of
// wrapping round to a wrong figure. A std::runtime_error: the transaction
// around the work rolls back as for a database failure.
class MoneyOverflow : public std::overflow_error {
public:
    MoneyOverflow() : std::overflow_error("金额超出范围") {}

protected:
    explicit MoneyOverflow(const char* what) : std::overflow_error(what) {}
};

// Thrown by a quotient whose divisor is 0. It has no amount to give, and 0
// would pass for one; being a MoneyOverflow, it reaches every handler that
// already refuses an amount out of range.
class MoneyDivisionByZero : public MoneyOverflow {
public:
    MoneyDivisionByZero() : MoneyOverflow("金额除数为零") {}
};

// Thrown where an amount or a quantity the cashier typed is beyond what the
// program accepts (Money::typed): the operation is refused with these words,
// never carried on with the number read as 0. Being a MoneyOverflow, it
// ends where any amount out of range does.
class AmountOutOfRange : public MoneyOverflow {
public:
    AmountOutOfRange() : MoneyOverflow("金额超出范围，输入的金额或数量不能超过 99999999999.9999") {}
};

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
// Range: the largest amount the program accepts is maxAmount(),
// 99,999,999,999.9999 (15 significant digits). parse() refuses more, so no
// typed amount goes past it. Arithmetic holds up to ±922,337,203,685,477.5807
// (a 64-bit count of units); a result past that throws MoneyOverflow.
//
// Money is never computed in double: text in, text out. PostgreSQL hands
// numerics back as text. SQLite keeps them as doubles; fromDb() reads those
// through their 15-digit decimal text (platform/money/RealDecimal.h), exact
// for every amount within maxAmount(), and SUM on SQLite is replaced by an
// exact one (platform/db/SqliteExactSum.h).
class Money {
public:
    static constexpr int Decimals = 4;
    static constexpr qint64 Scale = 10000;

    constexpr Money() = default;
    // Largest amount the program accepts, in units and as an amount; the
    // smallest is its negative.
    static constexpr qint64 MaxUnits = 999'999'999'999'999;
    static constexpr Money maxAmount();

    static constexpr Money fromUnits(qint64 units) { Money m; m.units_ = units; return m; }
    static constexpr Money fromInt(qint64 whole) { return fromUnits(checkedMul(whole, Scale)); }

    // Reads typed text the way the cashier's boxes are read: blanks are
    // skipped, then a leading number (sign, digits, decimal point, exponent)
    // is taken and the rest ignored; no number gives 0. *ok is false (and
    // the result 0) when no digit was found or the amount, rounded to four
    // places, is beyond maxAmount() either way.
    static Money parse(const QString& text, bool* ok = nullptr);
    // Reads what the cashier typed (a box, an input box, a label showing
    // such an amount) as parse() does, no number giving 0 (*isNumber
    // false); but a number beyond maxAmount() either way is refused: it
    // throws AmountOutOfRange. Every typed amount and quantity is read so.
    static Money typed(const QString& text, bool* isNumber = nullptr);

    // Reads a value fetched from the database: text (PostgreSQL's numerics),
    // an integer, a double (SQLite's numerics, read by their 15 significant
    // digits), or null (0, *isNull set). A value beyond Money's range throws
    // MoneyOverflow.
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

    // Every operation below throws MoneyOverflow when its result is beyond
    // Money's range.
    Money abs() const { return units_ < 0 ? -*this : *this; }
    Money operator-() const { return fromUnits(checkedSub(0, units_)); }
    Money operator+(Money o) const { return fromUnits(checkedAdd(units_, o.units_)); }
    Money operator-(Money o) const { return fromUnits(checkedSub(units_, o.units_)); }
    Money& operator+=(Money o) { return *this = *this + o; }
    Money& operator-=(Money o) { return *this = *this - o; }
    // Product and quotient of two amounts (price × quantity, amount ÷ rate),
    // exact, then brought back to four places half up. A divisor of 0
    // throws MoneyDivisionByZero: callers check a divisor that may be 0.
    Money operator*(Money o) const;
    Money operator/(Money o) const;
    Money operator*(qint64 n) const { return fromUnits(checkedMul(units_, n)); }
    // a × b ÷ c with one rounding at the end; c of 0 throws as operator/.
    static Money mulDiv(Money a, Money b, Money c);

    constexpr auto operator<=>(const Money&) const = default;

private:
    // The most negative count is left out, so that every amount has its
    // negative.
    static constexpr qint64 checked(bool overflow, qint64 v)
    {
        if (overflow || v == INT64_MIN) throw MoneyOverflow();
        return v;
    }
    static constexpr qint64 checkedAdd(qint64 a, qint64 b)
    {
        qint64 r = 0;
        const bool overflow = __builtin_add_overflow(a, b, &r);
        return checked(overflow, r);
    }
    static constexpr qint64 checkedSub(qint64 a, qint64 b)
    {
        qint64 r = 0;
        const bool overflow = __builtin_sub_overflow(a, b, &r);
        return checked(overflow, r);
    }
    static constexpr qint64 checkedMul(qint64 a, qint64 b)
    {
        qint64 r = 0;
        const bool overflow = __builtin_mul_overflow(a, b, &r);
        return checked(overflow, r);
    }

    qint64 units_ = 0;
};

constexpr Money Money::maxAmount() { return fromUnits(MaxUnits); }

Q_DECLARE_METATYPE(Money)
