#pragma once

#include "platform/db/RecordSet.h"
#include "pricing/PeriodStage.h"

#include <QList>
#include <QString>
#include <functional>

namespace db { class Database; }

namespace pricing {

// The passes the repricing runs, in its order. The program uses the
// defaults; a test may stand in for any of them.
struct RepricingPasses {
    std::function<bool(db::Database&)> housePack;                   // room packages
    std::function<void(db::Database&, const QString&)> pricePack;   // item packages
    std::function<QList<qint64>(db::Database&, const db::RecordSet&, const PeriodStageInput&)> periodStage;
    std::function<void(db::Database&)> houseTypeLeast;              // room-type minimum
    std::function<bool(db::Database&, const QString&)> freePack;    // reduction packages; true: lines changed
    std::function<void(db::Database&, const QString&)> restFee;     // rest fee
    std::function<void(db::Database&, const QString&)> handLeast;   // hand-tag minimum
    std::function<void(db::Database&, int)> serviceCharge;          // service charge

    RepricingPasses(); // the program's passes
};

// What a repricing tells its caller.
struct RepriceResult {
    bool ok = true;
    QString reason; // the database's or run time's reason when !ok

    // The text to show the cashier when !ok.
    QString message() const;
};

// The reference mode of the time-period stage from the setting
// "收银"/"分时段优惠标准时间": its leading number (none gives 0) rounded to a
// whole number, halves to the even neighbour (2.5 is 2, 3.5 is 4); a mode
// outside 0 to 3 is the default mode 1.
int ReferenceModeOf(const QString& setting);

// Reprices the cashier's (CurUserCode) working bill after a change: room
// packages, item packages, the time-period prices and the regular prices of
// the unlocked lines, the room-type minimum, then with a hand tag its
// reductions, rest fee and minimum (without one the minimum of every hand tag
// of the bill), the service charge, and last the totals of every line. When
// the reductions changed lines, the price stages and the room-type minimum
// run again over what they left before the rest fee, so that a repricing
// ends where the next one of the unchanged bill would. Totals:
// ShouldMoney = PriceMoney + HousePrice_Money, RecvMoney = ShouldMoney and
// PriceRecvMoney = PriceMoney, nulls counting as 0.
//
// `handCode` is the hand tag whose lines changed, or "" when no single tag
// did. The price stages touch only that tag's unlocked lines (letter case
// ignored) unless the room packages changed the bill or no tag is given; an
// unlocked line that has never been priced (null PriceMoney) is priced in
// any case. The regular price of a line is its item's price for ItemNum
// (GetItemMoney, no periods; 0 for ItemNum 0 or less) and the room price part
// that of HousePriceID for the smaller of ItemNum and HousePrice_Num, split by
// the room price's periods over the line's work times.
//
// One transaction (a savepoint inside the caller's): when anything fails the
// bill is left exactly as it was and the result carries the reason. The
// caller then reloads the working-bill grid, or tells the cashier.
[[nodiscard]] RepriceResult CalcuOrderMoney(db::Database& conn, const QString& handCode,
                                            const RepricingPasses& passes = RepricingPasses());

} // namespace pricing
