#include "platform/db/SqliteExactSum.h"
#include "platform/db/DbError.h"
#include "platform/money/RealDecimal.h"

#include <cstdint>
#include <cstring>
#include <sqlite3.h>

namespace db {

namespace {

using i128 = __int128;

using money::kExactScale;
using money::kExactUnit;

struct SumState {
    i128 ints;      // sum of the integer values
    i128 reals;     // sum of the other values, in 10^-kExactScale units
    double plain;   // every value added as a double: the answer past the exact range
    sqlite3_int64 count; // values that were not NULL
    bool real;      // some value was not an integer: the answer is a real
    bool inexact;   // the exact range was left
};

// The aggregate context is zeroed memory aligned for 8 bytes only; the state
// is copied in and out rather than accessed there.
bool load(sqlite3_context* ctx, SumState* s, bool create)
{
    void* mem = sqlite3_aggregate_context(ctx, create ? int(sizeof(SumState)) : 0);
    if (!mem) {
        std::memset(s, 0, sizeof *s);
        return false;
    }
    std::memcpy(s, mem, sizeof *s);
    return true;
}

void store(sqlite3_context* ctx, const SumState& s)
{
    std::memcpy(sqlite3_aggregate_context(ctx, int(sizeof(SumState))), &s, sizeof s);
}

void add(sqlite3_context* ctx, sqlite3_value* v, int sign)
{
    // Numeric affinity first, as the engine's SUM: '12' counts as an integer.
    const int type = sqlite3_value_numeric_type(v);
    if (type == SQLITE_NULL) return;
    SumState s;
    if (!load(ctx, &s, true)) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    s.count += sign;
    if (type == SQLITE_INTEGER) {
        const sqlite3_int64 n = sqlite3_value_int64(v);
        s.ints += sign * i128(n);
        s.plain += sign * double(n);
    } else {
        // Reals, and text or blobs that are no number (their leading number).
        const double d = sqlite3_value_double(v);
        s.real = true;
        s.plain += sign * d;
        i128 units = 0;
        if (s.inexact || !money::unitsOfReal(d, kExactScale, &units)
            || __builtin_add_overflow(s.reals, sign * units, &s.reals))
            s.inexact = true;
    }
    store(ctx, s);
}

void sumStep(sqlite3_context* ctx, int, sqlite3_value** argv) { add(ctx, argv[0], 1); }
void sumInverse(sqlite3_context* ctx, int, sqlite3_value** argv) { add(ctx, argv[0], -1); }

void sumValue(sqlite3_context* ctx)
{
    SumState s;
    if (!load(ctx, &s, false) || s.count == 0) {
        sqlite3_result_null(ctx);
        return;
    }
    if (!s.real) {
        if (s.ints > INT64_MAX || s.ints < INT64_MIN) sqlite3_result_error(ctx, "integer overflow", -1);
        else sqlite3_result_int64(ctx, sqlite3_int64(s.ints));
        return;
    }
    i128 total = 0;
    if (!s.inexact && !__builtin_mul_overflow(s.ints, kExactUnit, &total)
        && !__builtin_add_overflow(total, s.reals, &total))
        sqlite3_result_double(ctx, money::realOfUnits(total, kExactScale));
    else
        sqlite3_result_double(ctx, s.plain);
}

} // namespace

void registerExactSum(sqlite3* conn)
{
    // A function defined on the connection takes precedence over the
    // built-in of the same name and argument count.
    const int rc = sqlite3_create_window_function(conn, "SUM", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                                  nullptr, sumStep, sumValue, sumValue, sumInverse, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(QStringLiteral("SQLite: SUM not registered: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

} // namespace db
