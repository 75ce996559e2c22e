#pragma once

#include "platform/money/Money.h"
#include "pricing/Repricing.h"

#include <QString>

namespace db { class Database; }

namespace pricing {

// The service charge (Prices_ServiceSet) of the working bill. Every rule row
// (SourceID null), in Tno order, keeps one line of its item per hand tag
// (RecvType not 1; lines without a tag form a group of their own), labelled
// "附加费用-" ID "-" tag, or one per bill (RecvType 1), labelled
// "附加费用-" ID, fixed at the group's charge (Money_Locked 1):
//  - the charge base is the amount of the group's counted lines (not
//    service-charge lines, of a hand type in HandTypeList, of a tag that
//    PriceRule does not waive) whose item has no child row of the rule; a
//    child row adds its Rate for each counted line of its item when the Rate
//    is above 1, else that share of the line's amount;
//  - the charge is 0 unless base plus child charges is above 0; then the
//    rule's Rate when above 1, else base × Rate plus the child charges;
//  - when both MoneyRule bounds are set, the amount of the group's lines
//    whose item is in MoneyRule (every line when it is empty; counted or
//    not) must lie between them, both included, else the charge is 0;
//  - rounded by Calcu_Mode (RoundServiceCharge).
// A group whose charge is not above 0 loses its line; lines of a rule that
// is gone, or of a group that is no longer charged, go too.
//
// `mode` 0 (the repricing) prices from PriceMoney + HousePrice_Money and
// writes the charge into PriceMoney; -1 (the checkout window, after a card
// discount or a price kind) prices from RecvMoney and writes RecvMoney, and
// leaves alone a group whose own line has RecvMoney different from
// ShouldMoney. Any other value works as 0. Nothing is charged while no line
// of the bill has a hand tag.
//
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CheckServiceMoney(db::Database& conn, int mode);

// The checkout window's call: the pass alone, on the shared connection, as
// one transaction (a savepoint inside the caller's). When anything fails the
// bill is left as it was and the result carries the reason.
[[nodiscard]] RepriceResult CheckServiceMoney(int payReCalBL);

// Rounding codes of the service charge (Calcu_Mode), halves away from zero:
// 1 one decimal place, 2 whole units, 3 the largest whole number not above
// it, 4 the smallest whole number not below it, any other two places.
Money RoundServiceCharge(Money charge, int calcuMode);

} // namespace pricing
