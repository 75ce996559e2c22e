#pragma once

#include <QString>

namespace db { class Database; }

namespace pricing {

// What the entrance-ticket pass tells the selection that ran it.
struct TicketResult {
    bool ok = true;
    QString reason; // the database's or run time's reason when !ok

    // The text to show the cashier when !ok.
    QString message() const;
};

// Entrance tickets (Prices_TicketSet) of one hand tag in the cashier's
// (CurUserCode) working bill. The selection of a hand tag runs it after the
// tag's lines were merged into the bill, before the overtime and the
// repricing.
//
// The rule is the first ticket rule (a PriceID, RecvType 0 or null) for the
// tag's type, rules without a hand-type list first. Its PriceRule is a
// waiver: when it holds for the tag's lines no ticket is charged, and a
// ticket line "门票" charged earlier goes, giving back the units its grants
// made free (the lines are priced again for their paid quantity). Otherwise
// the ticket line is added when missing: from the tag's issue (or now) to
// now, one unit of the rule's item. A tag without any line is asked about
// first ("未找到手牌号…", No by default, titled `caption`); Yes adds the
// ticket alone. Then each child row of the rule makes up to Free_Num units
// of its Free_PriceList items free on the tag's lines (in rooms of
// Free_HouseTypeList, when set), less what the ticket line already granted,
// and prices the lines for what is left to pay.
//
// One transaction (a savepoint inside the caller's): on a failure the bill
// is left as it was and the result carries the reason for the caller to
// show. The question is asked before the transaction begins.
[[nodiscard]] TicketResult CalcuTicketMoney(db::Database& conn, const QString& handCode,
                                            const QString& caption = {});

} // namespace pricing
