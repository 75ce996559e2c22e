#pragma once

struct sqlite3;

namespace db {

// Registers MONEY_ADD(a, b, ...), MONEY_SUB(a, b) and MONEY_MUL(a, b) on the
// connection: the sum of the arguments, the first less the second, and the
// product brought back to four places half up on the absolute value (as
// Money's product and PostgreSQL's ROUND(a * b, 4)), computed on the decimals
// the values stand for (RealDecimal.h) rather than on SQLite's doubles, where
// 0.1 + 0.2 is not 0.3, 1 - 0.9 is not 0.1 and 1.0001 × 12345678.1235 is
// 12346912.6913124. The answer is the double nearest the exact result: the
// very value SQLite stores for that amount bound as text, so a computed
// amount and a bound one compare equal, as on PostgreSQL. Like the engine's
// operators they answer NULL when an argument is NULL, an integer when every
// argument is one (a real past 64 bits), and count text by its leading
// number; past 10^19 they fall back to the engine's double arithmetic.
// MONEY_ADD(x) of one value gives x's decimal as that double. Statements
// reach them through Dialect::moneyAdd / moneySub / moneyMul.
void registerMoneyArithmetic(sqlite3* conn);

} // namespace db
