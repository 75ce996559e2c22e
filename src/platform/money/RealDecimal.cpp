/*
 * Converts between SQLite doubles and whole counts of 10^-scale units by way of decimal text, so
 * no binary arithmetic touches an amount. unitsOfReal prints 15 significant digits and shifts them
 * as an integer; realOfUnits writes the integer with an exponent and lets from_chars find the
 * nearest double.
 */
#include "platform/money/RealDecimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace money {

namespace {

using i128 = __int128;

i128 pow10(int n)
{
    i128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

} // namespace

bool unitsOfReal(double d, int scale, i128* units)
{
    if (!std::isfinite(d)) return false;
    if (d == 0) {
        *units = 0;
        return true;
    }
    // "d.dddddddddddddde±x": 15 significant digits, independent of the locale.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 14);
    if (r.ec != std::errc()) return false;
    const char* p = buf;
    const bool neg = *p == '-';
    if (neg) ++p;
    i128 mant = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') mant = mant * 10 + (*p - '0');
    int exp = 0;
    // from_chars accepts a minus but no plus, so the '+' of "e+05" is stepped over.
    if (p < r.ptr && std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp).ec != std::errc()) return false;
    // value = mant × 10^(exp - 14), mant < 10^15
    const int shift = exp - 14 + scale;
    i128 u;
    if (shift >= 0) {
        // mant is below 10^15, so a shift of at most 22 keeps the product below 10^37, which fits
        // 128 bits.
        if (shift > 22) return false;
        u = mant * pow10(shift);
    } else if (-shift > 16) {
        u = 0; // below half a unit
    } else {
        const i128 div = pow10(-shift);
        u = mant / div;
        // 1.25 at scale 1: mant 125000000000000, shift -13, quotient 12, remainder 5×10^12;
        // doubled it equals div, so 13.
        if ((mant % div) * 2 >= div) ++u;
    }
    *units = neg ? -u : u;
    return true;
}

double realOfUnits(i128 units, int scale)
{
    // Exact decimal text, then the library's correctly rounded reading.
    char buf[64];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool neg = units < 0;
    unsigned __int128 a = neg ? -static_cast<unsigned __int128>(units) : static_cast<unsigned __int128>(units);
    do {
        *--p = char('0' + int(a % 10));
        a /= 10;
    } while (a != 0);
    if (neg) *--p = '-';
    char text[96];
    char* t = std::copy(p, end, text);
    *t++ = 'e';
    t = std::to_chars(t, text + sizeof text, -scale).ptr;
    double d = 0;
    std::from_chars(text, t, d);
    return d;
}

} // namespace money
