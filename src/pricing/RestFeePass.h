#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// The rest fee (Prices_XiuXiFei) of the hand tag being repriced (never
// empty). A rule, tried in Tno order, charges the tag once: it adds its
// item (and its after-time item, for every started stretch of AfterMinute
// since the after time) on lines labelled "休息费" + rule ID when
//  - no line of the tag carries that label yet, whatever its quantity;
//  - the reference time R is at least TimeOut minutes after the end of the
//    tag's latest technician service;
//  - R lies in the checkout window, a technician service began in the
//    service window, the rule's PriceRule does not waive the tag, and the
//    amount (or quantity, MoneyType not 0) spent in the money window lies
//    between StartMoney and EndMoney, both included.
// Windows run from their start, included, to their end, excluded. R is the
// server's time, or for a tag on an open boss-tag record that is away, the
// time it left. When lines were added the cashier is told in one box.
//
// Works on the lines of CurUserCode inside the caller's transaction; a
// database error reaches the caller.
void CalcuXiuXiFeiMoney(db::Database& conn, const QString& handCode);
// The same with the server's time given ("yyyy-mm-dd hh:mm:ss").
void CalcuXiuXiFeiMoneyAt(db::Database& conn, const QString& handCode, const QString& now);

// A bound of a rule's window: the date of `reference` ("yyyy-mm-dd ...")
// less one day for code 0, itself for code 1, plus one day for any other
// code, with the time of day of `timeOfDay` (a date-time whose date is
// ignored, or "hh:mm:ss"), as "yyyy-mm-dd hh:mm:ss".
QString GetXiuXiFeiTime(int dayCode, const QString& timeOfDay, const QString& reference);

} // namespace pricing
