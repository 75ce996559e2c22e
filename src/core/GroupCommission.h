#pragma once

#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QString>

// The guide's commission of a group booking: for every item consumed on the
// lines settled in a group checkout (Orders.Group_PayMode 2), the booking's
// guest price minus its guide price.

// Which of the booking's lines to count. Empty fields do not restrict.
struct GroupTCCondition {
    qint64 billId = 0;   // above 0: only the lines of this bill
    QString recvUser;    // only the lines this cashier received
    QString recvFrom;    // RecvTime at or after "yyyy-mm-dd hh:mm:ss"
    QString recvTo;      // RecvTime at or before "yyyy-mm-dd hh:mm:ss"

    static GroupTCCondition bill(qint64 id) { GroupTCCondition c; c.billId = id; return c; }
};

// The progress display of the calling window (a QProgressBar behind it).
class GroupTCProgress {
public:
    virtual ~GroupTCProgress() = default;
    virtual void setVisible(bool visible) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual void setValue(int value) = 0;
};

// The commission of `quantity` units of an item by the booking's price rows
// (Group_Booking_Price) and quantity price rows (Group_Booking_MultiPrice):
// (guest − guide price) × quantity, or, when a quantity price row exists for
// exactly that quantity, that row's guest total minus its guide total.
// 0 when the booking has no price for the item.
Money GetGroupItemTC(const QString& priceId, Money quantity, const db::RecordSet& prices,
                     const db::RecordSet& multiPrices);

// The booking's total commission over its lines that satisfy `condition`.
// Without `save` it only asks and writes nothing. With `save` it rebuilds the
// booking's commission list (Group_TCList detail and summary rows), each
// line's share (Orders.Group_TcMoney) and the booking's account (Group_TC,
// whose paid amount it never changes), all in one transaction (a savepoint
// when the caller has one open): a failure leaves the old commission whole.
// Two workstations recounting one booking wait for each other. `progress`
// (optional) is shown, advanced and hidden while saving. A database error
// reaches the caller.
Money CalcuGroupTC(const QString& bookingNo, const GroupTCCondition& condition = {}, bool save = false,
                   GroupTCProgress* progress = nullptr);
