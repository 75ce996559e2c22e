#pragma once

#include "platform/money/Money.h"

#include <QString>
#include <QVector>
#include <functional>

namespace db { class Database; }

// Time-period prices: a venue prices a timed service by time of day, weekday
// and date range (periods, table Multi_Times, tried in ascending Tno) and by
// how many units fall into a period (quantity tiers, table MultiTime_Prices:
// ItemPrice is the total price of ItemNum units in the period).
//
// The arithmetic lives in plain functions over the structures below; the
// routines at the end read the tables and write the split rows.

// An item's standard price, where no period prices it: the unit price times
// the quantity, with the half-item price as one flat charge for a
// fractional part when it is above 0 (2.5 and 2.3 units cost the same),
// rounded in `roundMode` (see RoundMoney) twice: the unit-price part, then
// the sum. A negative quantity gives the negative of the amount of its
// absolute value. GetItemMoney (ItemPrices.h) prices by it too.
Money StandardItemMoney(Money price, Money halfItemPrice, Money quantity, int roundMode);

// Moments inside the split: seconds since 1970-01-01 00:00:00 of the
// server's wall clock (no time zone, no daylight saving), so that a unit's
// start is tested against the periods without reading any text again.
using MultiTimeMoment = qint64;
// Reads "yyyy-mm-dd hh:mm:ss" (also "yyyy-mm-dd hh:mm" and a bare date,
// anything after the seconds ignored); false when the text is no moment.
bool ParseMultiTimeMoment(const QString& text, MultiTimeMoment* moment);
// "yyyy-mm-dd hh:mm:ss".
QString MultiTimeMomentText(MultiTimeMoment moment);

// One quantity tier: ItemPrice is the total for exactly ItemNum units.
struct MultiTimeTier {
    Money itemNum;
    Money itemPrice;
};
// Tiers of one item in one period, ascending itemNum, each itemNum above 0.
using MultiTimeTiers = QVector<MultiTimeTier>;

// Money of `count` units by the tiers: a tier's own price at its count,
// the straight line between neighbouring tiers (from 0 units at 0) in
// between, and the largest tier's average unit price for units beyond it.
// Four decimal places. Tiers 1:100, 2:180, 4:320 give 3 units 250, half a
// unit 50, 5 units 400.
Money MultiTimeTierMoney(const MultiTimeTiers& tiers, Money count);

// Shares `money` (the period's money for the sum of `counts`) out among lines
// holding counts[i] units each, in order, at the tiers' marginal rates; the
// last line takes what is left and no share exceeds what is left or falls
// below 0.
QVector<Money> ShareMultiTimeMoney(const MultiTimeTiers& tiers, Money money, const QVector<Money>& counts);

// Whether `moment` ("yyyy-mm-dd hh:mm:ss") lies in a period: weekday list
// (",1,3," Monday=1 … Sunday=7, each day followed by a comma; blank = every
// day), date range ("yyyy-mm-dd", empty = open), and time-of-day window
// ("hh:mm:ss", both ends included; a start not before the end crosses
// midnight, equal ends cover the whole day). The weekday and date are the
// moment's own, also after midnight.
bool IsInMultiTime(const QString& weekDay, const QString& startDate, const QString& endDate,
                   const QString& startTime, const QString& endTime, const QString& moment);

// A period as the split sees it.
struct MultiTimePeriod {
    int id = 0;
    QString weekDay;   // as stored; the marker "/次日" is ignored
    QString startDate; // "yyyy-mm-dd" or empty
    QString endDate;
    QString startTime; // "hh:mm:ss"
    QString endTime;
    MultiTimeTiers tiers; // of the price item being split; empty = takes no units
};

// A period with the unit length of an item in it (a one-unit tier with TimeLen).
struct MultiTimeLength {
    MultiTimePeriod period;
    Money minutes;
};

// The minutes of the first length whose period contains `moment`, else
// `standardMinutes` (the item's HourNum).
Money PickPriceTimeLen(Money standardMinutes, const QVector<MultiTimeLength>& lengths, const QString& moment);

// One of a line's three period periodSlots (MTID_n, MTNum_n, MTMoney_n).
struct MultiTimeSlot {
    int periodId = 0; // 0 = free
    Money num;
    Money money;
    bool changed = false;
};

// One line to price (a row of OrderTemp_MT).
struct MultiTimeLine {
    QString priceId;   // the item whose time length cuts the line into units
    QString startTime; // "yyyy-mm-dd hh:mm:ss"
    QString endTime;
    Money itemNum;     // in: quantity; out: 0 once priced
    Money itemMoney;   // money is added to it
    MultiTimeSlot periodSlots[3];
    bool priced = false; // out: the line had a quantity above 0
};

// One unit cut from a line.
struct MultiTimeUnit {
    int line = 0;      // index into the lines
    MultiTimeMoment startAt = 0;
    MultiTimeMoment endAt = 0;
    QString start;     // "yyyy-mm-dd hh:mm:00"; only the text forms below fill these two
    QString end;
    Money size;        // 1, or the last fraction
    int periodId = 0;  // the period that took it, 0 while free
};

// Minutes per unit of an item at a moment.
using UnitLengthFn = std::function<Money(const QString& priceId, const QString& moment)>;
using UnitLengthAtFn = std::function<Money(const QString& priceId, MultiTimeMoment moment)>;
// Standard charge of a quantity of the price item (unit and half-item price, rounded).
using StandardChargeFn = std::function<Money(Money quantity)>;

// Cuts every line with a quantity above 0 into units along its span, one
// unit per length of its item at the unit's start, the last one the
// fraction; units never run past the line's end (later ones start there).
// Throws db::DbError when such a line's start or end is no moment.
QVector<MultiTimeUnit> CutMultiTimeUnits(const QVector<MultiTimeLine>& lines, const UnitLengthFn& unitLength);

// Prices the lines (given in ascending start time): each unit goes to the
// first period (in the given order) with tiers that contains its start;
// each period's count is priced by its tiers and shared out among its
// lines; units in no period are charged by `standardCharge`; a line's money
// with a fraction is rounded in `roundMode`. Slots record the first three
// periods of a line; the money of a fourth still counts in itemMoney.
// Returns the units (with the period that took each).
QVector<MultiTimeUnit> SplitMultiTimeLines(QVector<MultiTimeLine>& lines, const QVector<MultiTimePeriod>& periods,
                                           const UnitLengthFn& unitLength, const StandardChargeFn& standardCharge,
                                           int roundMode);
// The same with the unit length asked by moment: no text is made or read
// per unit (the units' start and end texts stay empty). Each time text of
// the lines and periods is read once.
QVector<MultiTimeUnit> SplitMultiTimeLines(QVector<MultiTimeLine>& lines, const QVector<MultiTimePeriod>& periods,
                                           const UnitLengthAtFn& unitLength, const StandardChargeFn& standardCharge,
                                           int roundMode);

// Database routines. Errors (database errors, a line to price without a
// start or end time) reach the caller.

// Minutes per unit of `priceId` at `moment`: the TimeLen of a one-unit tier
// whose period contains the moment, else Prices.HourNum (0 when missing).
Money GetPriceTimeLen(const QString& priceId, const QString& moment);

// Prices the OrderTemp_MT rows of CurUserCode and `computerName` by the
// periods and tiers of `priceId` and writes each priced row back: ItemNum
// and ItemNumMT 0, ItemMoney the line's money, and its period periodSlots. Rows
// with ItemNum 0 or less are left as they are.
void SplitMultiTimeMoney(const QString& priceId, const QString& computerName);
// The same on a given connection.
void SplitMultiTimeMoney(db::Database& conn, const QString& priceId, const QString& computerName);
