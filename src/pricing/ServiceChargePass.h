#pragma once

#include "platform/money/Money.h"
#include "pricing/Repricing.h"
#include "pricing/RuleTables.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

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

// One rule's arithmetic, apart from the database: CheckServiceMoney reads a
// rule and the bill's lines into these, asks PlanServiceCharge what becomes
// of each group's line, and writes that.
struct ServiceRule {
    QString id; // Prices_ServiceSet.ID, as the labels spell it
    QString priceId;
    Money rate;
    QString priceRule;
    QString handTypeList;
    QString moneyRule;
    MoneyBounds bounds;
    int calcuMode = 0;
    bool perBill = false;
    // The rule's child rows by item code in upper case (the first row of an item).
    QHash<QString, Money> childRates;
};

// A line of the bill with a quantity above 0, as the pass sees it.
struct ServiceLine {
    qint64 orderId = 0;
    QString hand;
    QString handType; // of the hand tag; "" without one
    QString item;
    QString helpStr;
    Money itemNum;
    // What the charge is taken on: RecvMoney at checkout, else PriceMoney
    // plus HousePrice_Money.
    Money amount;
    // For the pass's own lines: the checkout changed it (RecvMoney differs
    // from ShouldMoney, checkout only), Money_Locked 1, and the charge
    // column (RecvMoney at checkout, else PriceMoney; none when null).
    bool changedAtCheckout = false;
    bool locked = false;
    std::optional<Money> charge;
};

// What becomes of one group's line.
struct ServiceStep {
    enum Kind {
        Keep,  // stays as it is
        Write, // gets `charge`, Money_Locked 1
        Add,   // a new line for `tag`, labelled `label`, at `charge`
        Drop,  // goes
    };
    Kind kind = Keep;
    qint64 orderId = 0; // Keep, Write, Drop
    QString tag;        // Add
    QString label;      // Add
    Money charge;       // Write, Add
    bool operator==(const ServiceStep&) const = default;
};

// The steps of one rule over `lines` (in the order the pass reads them), by
// group in the order of their hand tags; a group that neither has a line nor
// is charged has none.
QList<ServiceStep> PlanServiceCharge(const ServiceRule& rule, const QList<ServiceLine>& lines);

// Rounding codes of the service charge (Calcu_Mode), halves away from zero:
// 1 one decimal place, 2 whole units, 3 the largest whole number not above
// it, 4 the smallest whole number not below it, any other two places.
Money RoundServiceCharge(Money charge, int calcuMode);

} // namespace pricing
