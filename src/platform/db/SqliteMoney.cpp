#include "platform/db/SqliteMoney.h"
#include "platform/db/DbError.h"
#include "platform/money/RealDecimal.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <sqlite3.h>

namespace db {

namespace {

using i128 = __int128;

using money::kExactScale;
using money::kExactUnit;

constexpr qint64 kMaxUnits = 999'999'999'999'999; // Money::MaxUnits, in 1/10,000

// The common case, cheaply: `d` is the double nearest an amount of four
// places within the money range (as SQLite stores a bound amount), whose
// 1/10,000 units are then *units. Division is correctly rounded, so the check
// is exact; anything else takes the decimal route.
bool unitsOfAmount(double d, qint64* units)
{
    if (!(d > -1e12 && d < 1e12)) return false;
    const qint64 u = std::llround(d * 10000.0);
    if (u > kMaxUnits || u < -kMaxUnits || double(u) / 10000.0 != d) return false;
    *units = u;
    return true;
}

// Adds or subtracts the arguments: argument 0 always adds, the others by `sign`.
void combine(sqlite3_context* ctx, int argc, sqlite3_value** argv, int sign)
{
    // Amounts of four places, as stored or bound: summed in 1/10,000 units;
    // within 2^53 the division gives the double nearest the exact result.
    qint64 quick = 0;
    bool anyReal = false;
    int i = 0;
    for (; i < argc; ++i) {
        const int type = sqlite3_value_numeric_type(argv[i]);
        if (type == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        qint64 u = 0;
        if (type == SQLITE_INTEGER) {
            const sqlite3_int64 n = sqlite3_value_int64(argv[i]);
            if (n > kMaxUnits / 10000 || n < -kMaxUnits / 10000) break;
            u = n * 10000;
        } else if (!unitsOfAmount(sqlite3_value_double(argv[i]), &u)) {
            break;
        } else {
            anyReal = true;
        }
        quick += i == 0 ? u : sign * u;
    }
    if (i == argc && quick <= (qint64(1) << 53) && quick >= -(qint64(1) << 53)) {
        if (anyReal) sqlite3_result_double(ctx, double(quick) / 10000.0);
        else sqlite3_result_int64(ctx, quick / 10000);
        return;
    }

    i128 ints = 0;     // the integer arguments
    i128 reals = 0;    // the others, in 10^-kExactScale units
    double plain = 0;  // every argument as a double: the answer past the exact range
    bool real = false;
    bool inexact = false;
    for (int i = 0; i < argc; ++i) {
        const int s = i == 0 ? 1 : sign;
        // Numeric affinity first, as the engine's operators: '0.1000' is 0.1.
        const int type = sqlite3_value_numeric_type(argv[i]);
        if (type == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        if (type == SQLITE_INTEGER) {
            const sqlite3_int64 n = sqlite3_value_int64(argv[i]);
            ints += s * i128(n);
            plain += s * double(n);
            continue;
        }
        const double d = sqlite3_value_double(argv[i]);
        real = true;
        plain += s * d;
        i128 units = 0;
        if (inexact || !money::unitsOfReal(d, kExactScale, &units) || __builtin_add_overflow(reals, s * units, &reals))
            inexact = true;
    }
    if (!real) {
        if (ints > INT64_MAX || ints < INT64_MIN) sqlite3_result_double(ctx, plain);
        else sqlite3_result_int64(ctx, sqlite3_int64(ints));
        return;
    }
    i128 total = 0;
    if (!inexact && !__builtin_mul_overflow(ints, kExactUnit, &total) && !__builtin_add_overflow(total, reals, &total))
        sqlite3_result_double(ctx, money::realOfUnits(total, kExactScale));
    else
        sqlite3_result_double(ctx, plain);
}

void moneyAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) { combine(ctx, argc, argv, 1); }
void moneySub(sqlite3_context* ctx, int argc, sqlite3_value** argv) { combine(ctx, argc, argv, -1); }

i128 pow10(int n)
{
    i128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// `v` (not null) as digits × 10^-places, with the fewest places that hold
// the decimal it stands for: below 10^15 digits for a real. False past
// 10^19, where only the double is left.
bool decimalOf(sqlite3_value* v, int type, i128* digits, int* places)
{
    if (type == SQLITE_INTEGER) {
        *digits = sqlite3_value_int64(v);
        *places = 0;
        return true;
    }
    i128 units = 0;
    if (!money::unitsOfReal(sqlite3_value_double(v), kExactScale, &units)) return false;
    int p = kExactScale;
    while (p > 0 && units % 10 == 0) {
        units /= 10;
        --p;
    }
    *digits = units;
    *places = p;
    return true;
}

// MONEY_MUL(a, b): the exact product brought back to four places, half up
// on the absolute value, as Money's product and PostgreSQL's ROUND(a * b, 4).
void moneyMul(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int ta = sqlite3_value_numeric_type(argv[0]);
    const int tb = sqlite3_value_numeric_type(argv[1]);
    if (ta == SQLITE_NULL || tb == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const double plain = sqlite3_value_double(argv[0]) * sqlite3_value_double(argv[1]);
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
        sqlite3_int64 p = 0;
        if (__builtin_mul_overflow(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]), &p))
            sqlite3_result_double(ctx, plain);
        else
            sqlite3_result_int64(ctx, p);
        return;
    }
    i128 a = 0, b = 0, product = 0;
    int pa = 0, pb = 0;
    if (!decimalOf(argv[0], ta, &a, &pa) || !decimalOf(argv[1], tb, &b, &pb)
        || __builtin_mul_overflow(a, b, &product)) {
        sqlite3_result_double(ctx, plain);
        return;
    }
    const int places = pa + pb;
    i128 units = 0; // of 1/10,000
    if (places > 4) {
        const i128 step = pow10(places - 4);
        const bool negative = product < 0;
        const i128 magnitude = negative ? -product : product;
        units = magnitude / step + ((magnitude % step) * 2 >= step ? 1 : 0);
        if (negative) units = -units;
    } else if (__builtin_mul_overflow(product, pow10(4 - places), &units)) {
        sqlite3_result_double(ctx, plain);
        return;
    }
    sqlite3_result_double(ctx, money::realOfUnits(units, 4));
}

void check(int rc, const char* name)
{
    if (rc != SQLITE_OK)
        throw DbError(QStringLiteral("SQLite: %1 not registered: %2")
                          .arg(QString::fromLatin1(name), QString::fromUtf8(sqlite3_errstr(rc))));
}

} // namespace

void registerMoneyArithmetic(sqlite3* conn)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    check(sqlite3_create_function_v2(conn, "MONEY_ADD", -1, flags, nullptr, moneyAdd, nullptr, nullptr, nullptr),
          "MONEY_ADD");
    check(sqlite3_create_function_v2(conn, "MONEY_SUB", 2, flags, nullptr, moneySub, nullptr, nullptr, nullptr),
          "MONEY_SUB");
    check(sqlite3_create_function_v2(conn, "MONEY_MUL", 2, flags, nullptr, moneyMul, nullptr, nullptr, nullptr),
          "MONEY_MUL");
}

} // namespace db
