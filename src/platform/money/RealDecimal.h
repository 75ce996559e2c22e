#pragma once

// SQLite keeps a NUMERIC value that is not a whole number as a binary double.
// A double holds every decimal of at most 15 significant digits closely
// enough that its text of 15 significant digits (printf's "%.15g") gives that
// decimal back exactly; so every amount of four decimals up to
// Money::maxAmount (15 digits) survives the trip. These two routines are the
// only crossings between such doubles and exact decimals.
namespace money {

// The decimal that `d` stands for (its 15 significant digits), as a whole
// number of 10^-scale units, half up on the absolute value. False for NaN and
// infinities, and when the result would reach 10^37 units.
bool unitsOfReal(double d, int scale, __int128* units);

// The double nearest to units × 10^-scale.
double realOfUnits(__int128 units, int scale);

// The scale SQLite's exact sums and money arithmetic work in: finer than
// money, so that an operand with more places (a rate) is not rounded before
// the result is.
constexpr int kExactScale = 18;
constexpr __int128 kExactUnit = __int128(1'000'000'000'000'000'000LL); // 10^kExactScale

} // namespace money
