#pragma once

#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

namespace db { class Database; }

// The cashier's working bill: the rows of OrderTemp of CurUserCode. Pending
// order lines (Center_Orders with OrderID 0) are merged into working lines
// and held there: each held order line carries its working line's OrderID
// and BillID -1 until the line is cancelled or settled.
//
// Every routine here works on `conn`, normally the shared connection
// (AdoConn); the server time is read on AdoConn, and the room fee works on
// the connection it is given.
namespace mainwin {

// A query returning pending order lines with every column of Center_Orders.
// Values are bound to its "?" placeholders.
struct PendingQuery {
    QString sql;
    QVariantList params;

    // Every pending line of one hand tag ("HandCode"), technician ("EmpCode")
    // or room ("HouseCode"). Throws std::invalid_argument for another field.
    static PendingQuery byKey(const QString& keyField, const QString& code);
    // The pending lines of a line's order batch, hand tag, item, technician
    // and room (a row picked in the pending-lines grid). A null batch or an
    // empty code matches a null or empty one.
    static PendingQuery sameAs(const db::Row& pendingLine);
};

// Consecutive pending lines (in merge order) that become one working line.
struct MergeGroup {
    QVariant sourceId;     // the order batch; null on lines without one
    QString handCode;      // the first line's texts; "" for null
    QString houseCode;
    QString empCode;
    QString priceId;
    int workSele = -999;   // -999 when the lines carry no start kind
    Money quantity;        // sum of ItemNum
    Money money;           // sum of ItemMoney
    bool amountMissing = false; // some line had no ItemMoney
    QString bookingNo;     // "MM-dd hh:mm" of the first line's ModiTime; "" when none
    QString startTime;     // earliest WorkStartTime; "" when none
    QString endTime;       // see MergePendingLines; "" when none
    QList<qint64> ids;     // Center_Orders.ID of the lines
};

// Sorts pending lines by batch, hand tag, technician, room, item and ID and
// cuts them into groups of consecutive lines that agree with the group's
// first line on batch (a null batch equals only a null batch), hand tag,
// room and technician (letter case ignored, null as ""), start kind (null as
// -999) and item (exactly, letter case included). The group's start time is
// the earliest start; its end time is the latest end, except that a line with
// a negative quantity sets it outright (a later line may raise it again).
QList<MergeGroup> MergePendingLines(const db::RecordSet& pending);

// Charges the room fee of a new working line (pricing::CalcuHouseMoney in the
// program): connection, the line's OrderID, hand tag, room and item.
using RoomFeeFn = std::function<void(db::Database&, qint64, const QString&, const QString&, const QString&)>;

// Writes one group's working line, marks its order lines held and charges
// its room fee (when it has a room and a quantity above 0), all in one
// transaction (a savepoint inside the caller's). An order line is marked only
// while it is still pending; when fewer lines than the group's could be
// marked (another cashier took some meanwhile) nothing of the group stays and
// 0 is returned. Otherwise the new line's OrderID. Database errors, and
// whatever `roomFee` throws, reach the caller with the group undone.
qint64 HoldGroup(db::Database& conn, const MergeGroup& group, const QString& orderTime, const RoomFeeFn& roomFee);

struct MergeResult {
    QList<qint64> orderIds; // the working lines written, in merge order
    int linesTaken = 0;     // order lines now held by them
    int linesLost = 0;      // order lines another cashier took meanwhile
};

// Holds the groups in turn (HoldGroup). A group that lost lines to another
// cashier is merged again from its lines that are still pending. A database
// error stops at the failing group (undone) and reaches the caller; the
// groups before it stay.
MergeResult HoldGroups(db::Database& conn, const QList<MergeGroup>& groups, const QString& orderTime,
                       const RoomFeeFn& roomFee);

// Takes the pending lines that `query` returns into the working bill: one
// working line per merge group, held as HoldGroups says. Reads the server
// time once (only when there are lines) for the order time of every line, and
// traces each mark to the error log.
MergeResult PaySelect_SendPayMoney(db::Database& conn, const PendingQuery& query, const RoomFeeFn& roomFee);

// Gives every working line of CurUserCode back (whichever workstation wrote
// it, generated lines included): held order lines go back to pending and the
// lines and their free-quantity rows go. One transaction: all lines or none,
// locked at once, ascending by OrderID, and run again after a deadlock. A
// database error reaches the caller.
void ReleaseOrderTemp(db::Database& conn);

} // namespace mainwin
