#pragma once

#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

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

// What the commission of a booking is counted from, as CalcuGroupTC reads it.
struct GroupTCLine {          // an Orders line settled in a group checkout
    qint64 orderId = 0;
    qint64 billId = 0;
    QString billCode;
    QString handCode;
    QString houseCode;        // "" when the line is not in a room
    QString priceId;
    Money quantity;           // ItemNum
    Money received;           // PriceRecvMoney
};
struct GroupTCRoom {          // Houses
    QString houseCode;
    QString houseType;
};
struct GroupTCInclusion {     // a room type whose price includes an item (HouseType_Prices, merged)
    QString houseCode;        // every room of the type
    QString itemPriceId;      // the included item
    QString typePriceId;      // the room type's own price item
};
struct GroupTCInput {
    QVector<GroupTCLine> lines;           // by bill, hand tag, room, item and line
    db::RecordSet prices;                 // Group_Booking_Price, a price group's rows together
    db::RecordSet multiPrices;            // Group_Booking_MultiPrice
    QHash<QString, QString> itemNames;    // Prices.PriceName by lower-case PriceID
    QVector<GroupTCRoom> rooms;           // the rooms, by type and code
    QVector<GroupTCInclusion> inclusions;
    Money deducted;                       // paid with the booking's deduction method
    Money free;                           // paid with its free method
};

// What a recount writes, worked out from a GroupTCInput.
struct GroupTCDetail {        // a Group_TCList detail row: one item of one bill and hand tag
    QString billCode;
    QString handCode;
    QString priceId;
    QString priceName;
    Money quantity;
    Money received;
    Money commission;
};
struct GroupTCShare {         // Orders.Group_TcMoney of one line
    qint64 orderId = 0;
    Money share;
};
struct GroupTCSummary {       // a Group_TCList summary row: detail rows alike in item, quantity and commission
    QString priceName;        // "name(quantity)"
    int count = 0;
    Money commission;
};
struct GroupTCFigures {
    Money total;                          // every bill and tag's commission, also below 0
    Money payable;                        // total less what was deducted
    QVector<GroupTCDetail> detail;        // commissions above 0 only
    QVector<GroupTCShare> shares;         // every line
    QVector<GroupTCSummary> summary;      // by item code and quantity
};
GroupTCFigures ComputeGroupTC(const GroupTCInput& input);

// How the commission of a bill and tag's item is shared among its `lines`
// lines: the first ones carry up to the item's own commission each, the
// last takes what is left, so the shares add up to `commission`. A
// commission of 0 or less goes to the first line.
QList<Money> SplitGroupTC(Money commission, Money itemCommission, int lines);

// The booking's total commission over its lines that satisfy `condition`.
// Without `save` it only asks and writes nothing. With `save` it rebuilds the
// booking's commission list (Group_TCList detail and summary rows), each
// line's share (Orders.Group_TcMoney) and the booking's account (Group_TC,
// whose paid amount it never changes), all in one transaction (a savepoint
// when the caller has one open): a failure leaves the old commission whole.
// Two workstations recounting one booking wait for each other; the lines it
// counts are locked before they are read, ascending by OrderID, in the
// station's lock order, and counted as they stand then. `progress`
// (optional) is shown, advanced and hidden while saving. A database error
// reaches the caller.
Money CalcuGroupTC(const QString& bookingNo, const GroupTCCondition& condition = {}, bool save = false,
                   GroupTCProgress* progress = nullptr);
