#pragma once

#include <QList>
#include <QString>

namespace db {
class Database;
class RecordSet;
}

// The time-period stage of the repricing: items whose price list enables
// time-period prices (Prices.MtPriceEnable, at least one tier in an
// existing period) are priced by the periods and quantity tiers of
// Multi_Times and MultiTime_Prices instead of their regular price. Items
// sharing a non-empty MtPriceGroup are priced together, by the tiers of the
// group's first item (lowest PriceID), so that their quantities count
// together; each hand tag's lines of a group are priced on their own.
//
// The scratch table OrderTemp_MT holds the rows being priced (one per line,
// plus one per room price part, under the workstation's computer name and
// that name followed by "_HP" and the room price); the rows of the last tag
// stay until the next run.
namespace pricing {

// Reference mode (setting 收银 / "分时段优惠标准时间"): which moment a line's
// units start from. 0 the earliest start of the tag's lines in the group,
// 1 each line's own work start and end, 2 the checkout time (now), 3 the
// time the tag was given out. Any other value counts as 1, the default.
struct PeriodStageInput { QString handCode; bool wholeBill = false; int referenceMode = 1; };

// Prices by period the unlocked working lines (of in.handCode unless wholeBill) of items priced by
// period, writing PriceMoney/HousePrice_Money and the period slots into OrderTemp; returns the
// OrderIDs it priced (the regular-price stage skips them).
//
// `workingSet` is the cashier's unlocked lines (SELECT * FROM OrderTemp of
// CurUserCode with Money_Locked 0 or null). Hand codes compare ignoring
// letter case, as the schema compares them. All or nothing: one transaction
// (a savepoint inside the caller's); a database error reaches the caller.
QList<qint64> PriceLinesByPeriod(db::Database& conn, const db::RecordSet& workingSet, const PeriodStageInput& in);

} // namespace pricing
