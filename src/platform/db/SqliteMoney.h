#pragma once

struct sqlite3;

namespace db {

// Registers MONEY_ADD(a, b, ...) and MONEY_SUB(a, b) on the connection: the
// sum of the arguments, and the first less the second, computed on the
// decimals the values stand for (RealDecimal.h) rather than on SQLite's
// doubles, where 0.1 + 0.2 is not 0.3 and 1 - 0.9 is not 0.1. The answer is
// the double nearest the exact result: the very value SQLite stores for that
// amount bound as text, so a computed amount and a bound one compare equal,
// as on PostgreSQL. Like the engine's operators they answer NULL when an
// argument is NULL, an integer when every argument is one (a real past 64
// bits), and count text by its leading number; past 10^19 they fall back to
// the engine's double arithmetic. MONEY_ADD(x) of one value gives x's
// decimal as that double. Statements reach them through
// Dialect::moneyAdd / moneySub.
void registerMoneyArithmetic(sqlite3* conn);

} // namespace db
