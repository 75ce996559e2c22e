#pragma once

#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

namespace pricing {

// What the overtime pass tells the selection that ran it.
struct OvertimeResult {
    bool ok = true;
    QString reason; // the database's or run time's reason when !ok

    // The text to show the cashier when !ok.
    QString message() const;
};

// Stay and leave overtime (Prices_Stay_OverTime) of one hand tag in the
// cashier's (CurUserCode) working bill. The selection of a hand tag runs it
// after the entrance tickets, before the repricing; it does nothing while
// the bill holds a line "逗留或离开超时" of the tag, or when the tag is not
// out (no open issue) or no rule is for its type.
//
// Of the rules for the tag's type (rules without a hand-type list first) the
// first of StayType 1 charges temporary leaves of the current visit (the
// issue's ArriveCode), each from leave to return (now while the guest is
// still away); the first of StayType 0 charges the stay segments between
// arrival, leaves, returns and the end of the stay (the LeaveTime
// when the guest is away, else now). A period counts when it lasted at least
// OverTime_Hours; GetOverTimeNum gives its units. Every leave counts, for
// both charges. A rule whose PriceRule test holds for the tag's lines is
// waived. Each charge of at least one unit becomes a line of the rule's item
// labelled "逗留或离开超时" (the leave line first), and one message
// ("提示信息", shown after the lines are stored) lists what was charged.
//
// One transaction (a savepoint inside the caller's): on a failure the bill
// is left as it was, nothing is shown, and the result carries the reason for
// the caller to show.
[[nodiscard]] OvertimeResult CalcuOverTimeMoney(db::Database& conn, const QString& handCode);

// The running unit count after one period of `hours` (at least `threshold`):
// one unit when the period is over the threshold, and one more for every
// whole `maxNum` hours beyond it when 0 < maxNum < 100. Never above 1000.
int GetOverTimeNum(int count, Money hours, Money threshold, Money maxNum);

} // namespace pricing
