#pragma once

// Taking a group tag's pending order lines into the cashier's working bill
// (OrderTemp of CurUserCode) at a booking's prices.
#include "groups/GroupPricing.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace db { class Database; }

namespace groups {

// A tag is looked up in two forms: padded with "0" in front to three
// characters ("5" -> "005"), and, for a tag of digits only, its number as
// plain decimal text ("005" -> "5"). A tag with any other character has no
// numeric form: "12A" must never take tag 12's orders.
QString PaddedHandCode(const QString& handCode);
QString NumericHandCode(const QString& handCode); // "" when the tag is not all digits

// Consecutive pending lines (ordered by batch, tag, item, room, technician)
// with the same tag, room, technician and item, compared exactly with a null
// as "": one working line. Neither the batch nor the clock kind splits a run.
struct GroupRun {
    QString handCode, houseCode, empCode, priceId;
    QVariant batch;          // the first line's SourceID (BG of the working line)
    QVariant workSele;       // the first line's clock kind
    Money quantity;          // sum of ItemNum, null as 0
    Money money;             // sum of ItemMoney, null as 0
    bool amountMissing = false;
    QString startTime;       // earliest non-empty WorkStartTime
    QString endTime;         // latest non-empty WorkEndTime
    QList<qint64> ids;       // Center_Orders.ID
    // The order station fixed the amount: every line has one and they add up
    // to more than 0.
    bool locked() const { return !amountMissing && money > Money(); }
};
QList<GroupRun> GroupRuns(const db::RecordSet& pending);

// The pending lines of the tag (padded and numeric forms) in run order.
db::RecordSet PendingGroupLines(db::Database& db, const QString& handCode);

// Writes one run's working line for booking `bookingNo`, marks its order
// lines held and charges its room and bed fees at the column's prices, in one
// transaction (a savepoint inside the caller's). Only lines still pending are
// marked; when fewer than the run's could be (another cashier took some
// meanwhile) nothing of the run stays and 0 is returned, else the new
// line's OrderID. Database errors reach the caller with the run undone.
qint64 HoldGroupRun(db::Database& db, const GroupRun& run, const QString& paddedTag, PriceColumn column,
                    const QString& bookingNo, const QString& orderTime);

struct SendPayResult {
    QList<qint64> orderIds; // working lines written
    int linesTaken = 0;
    int linesLost = 0;      // order lines another cashier took while we marked
    QString heldBy;         // nothing pending: the cashier whose working bill holds the tag
};

// As named in the message of an unknown outcome.
inline const QString SendPayOperation = QStringLiteral("团体选单");

// Takes the tag's pending order lines into the working bill of booking
// `bookingNo`, run by run (HoldGroupRun), all in one transaction (a run that
// lost lines to another cashier is undone alone). Tells the cashier (the
// group checkout's notice) when nothing is pending because another cashier
// holds the tag, and when lines were lost while taking them; with `notices`
// the texts are added there instead, for a caller that shows them once its
// own transaction is over. Database errors reach the caller with nothing of
// the tag taken; outside a caller's transaction, a commit whose answer was
// lost is looked up by its newest working line (CommitOutcomeUnknown while
// not known).
SendPayResult SendPayMoney(db::Database& db, const QString& handCode, PriceColumn column, const QString& bookingNo,
                           QStringList* notices = nullptr);

// The group checkout's notice box ("提示信息", exclamation, OK only).
void GroupNotice(const QString& text);

} // namespace groups
