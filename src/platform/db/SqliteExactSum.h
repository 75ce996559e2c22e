#pragma once

struct sqlite3;

namespace db {

// Replaces SQLite's SUM(x) on the connection with an exact one. The engine's
// own adds doubles, so a sum of many amounts drifts (10,000 amounts near
// 10^7 come out about 0.02 off); this one adds integers as integers and every
// other value as the decimal it stands for (RealDecimal.h) in 10^-18 units
// (finer than money, so that a sum of products such as price × quantity is
// rounded once, at the end, as on PostgreSQL), and answers the double nearest to the exact total, which Money::fromDb
// reads back exactly within Money::maxAmount(). Otherwise it answers as the
// engine's: an integer when every value was one ("integer overflow" past 64
// bits), NULL when there were no values, text counted by its leading number;
// from 10^19 on it falls back to adding doubles. It also serves SUM() OVER.
// TOTAL() is left as it is: PostgreSQL has no such function, so shared SQL
// does not use it.
void registerExactSum(sqlite3* conn);

} // namespace db
