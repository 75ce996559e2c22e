#pragma once

#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

// What an order station does when a waiter charges an item to a guest's hand
// tag: a new order sheet with one pending line (Center_Orders, OrderID 0,
// BillID 0) at the item's price. Lets a person try the cashier's window by
// hand, and tests and benchmarks fill a venue the same way.
namespace venue {

struct StationOrder {
    QString handCode;
    QString priceId;
    Money quantity = Money::fromInt(1); // not 0; negative for a return
    QString empCode;   // technician, "" none: a technician's line is timed from now
    QString houseCode; // room, "" none
    // No amount, as an order station leaves a service priced by time period
    // to the cashier station: its repricing prices the line (a line with an
    // amount keeps it).
    bool unpriced = false;
};

struct StationResult {
    qint64 lineId = 0;     // the new line's Center_Orders ID; 0 when refused
    bool issued = false;   // the tag was not out and was given to the guest first
    QString refusal;       // why nothing was written
};

// Checks the codes against the venue (the tag, the item, the technician and
// the room must exist; codes are trimmed) and writes the sheet, the line and,
// for a tag not yet given out, its issue, in one transaction. A database
// error reaches the caller with nothing written.
StationResult addStationOrder(db::Database& db, const StationOrder& order);

} // namespace venue
