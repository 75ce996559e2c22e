#pragma once

// The recount of one booking's guide commission: its two views (detail lines
// per bill, tag and item; summary lines per item, quantity and commission)
// with their footers, and the "重新统计" key's rule: a booking that already
// has commission lines is counted again only after the cashier confirms and
// only within 48 hours of its booked arrival. The count itself is
// CalcuGroupTC, one transaction: a failure leaves the old commission whole.
#include "core/GroupCommission.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

namespace groups {

inline const QString RecountCaption = QStringLiteral("团体领队提成统计");

enum class TCView { Detail, Summary };

// A view's rows and its footers. Detail rows: BillCode, HandCode, PriceName,
// ItemNum, Pay_Money, TC_Money; summary rows: PriceName, ItemNum, TC_Money
// (one line's commission) and Amount (ItemNum × TC_Money). `pay` is 0 in
// the summary view.
struct TCViewRows {
    db::RecordSet rows;
    Money num, pay, tc;
};
TCViewRows LoadTCList(db::Database& db, const QString& bookingNo, TCView view);

struct RecountResult {
    enum Outcome {
        Cancelled,   // the question answered No
        Refused,     // no booking, or arrived more than 48 hours ago
        Failed,      // a database error, rolled back (told to the cashier)
        Counted,     // the count ran (also when it found nothing)
    };
    Outcome outcome = Cancelled;
    Money total;
};

// The "重新统计" key on the shared connection, with the server's time for
// the 48-hour rule and the cashier (CurUserCode) as the counter. Messages
// are titled `caption`.
RecountResult RecountGroupTC(const QString& bookingNo, GroupTCProgress* progress,
                             const QString& caption = RecountCaption);

} // namespace groups
