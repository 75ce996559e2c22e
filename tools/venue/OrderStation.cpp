/*
 * Charges an item to a guest's hand tag by running the demo venue's row builders in order. The
 * request is trimmed and looked up first, and a refusal returns before the transaction begins.
 * After that the tag is issued if it is not out, a sheet is added, and the line is added with that
 * sheet's id, all under one commit.
 */
#include "OrderStation.h"

#include "DemoVenue.h"

#include "platform/db/Database.h"

namespace venue {

namespace {

bool exists(db::Database& db, const QString& sql, const QString& code)
{
    return !db.query(sql, {code}).isEmpty();
}

} // namespace

StationResult addStationOrder(db::Database& db, const StationOrder& o)
{
    StationResult r;
    const QString hand = o.handCode.trimmed();
    const QString item = o.priceId.trimmed();
    const QString emp = o.empCode.trimmed();
    const QString house = o.houseCode.trimmed();
    // The first check that fails gives the reason, so a request with several mistakes reports one.
    // Empty texts and a zero quantity are caught before a query is run.
    if (hand.isEmpty()) r.refusal = QStringLiteral("a hand tag is needed");
    else if (item.isEmpty()) r.refusal = QStringLiteral("an item is needed");
    else if (o.quantity.isZero()) r.refusal = QStringLiteral("the quantity must not be 0");
    else if (!exists(db, QStringLiteral("SELECT HandCode FROM HandKeys WHERE HandCode = ?"), hand))
        r.refusal = QStringLiteral("no hand tag %1 in HandKeys").arg(hand);
    else if (!exists(db, QStringLiteral("SELECT PriceID FROM Prices WHERE PriceID = ?"), item))
        r.refusal = QStringLiteral("no item %1 in Prices").arg(item);
    else if (!emp.isEmpty() && !exists(db, QStringLiteral("SELECT EmpCode FROM Employee WHERE EmpCode = ?"), emp))
        r.refusal = QStringLiteral("no technician %1 in Employee").arg(emp);
    else if (!house.isEmpty() && !exists(db, QStringLiteral("SELECT HouseCode FROM Houses WHERE HouseCode = ?"), house))
        r.refusal = QStringLiteral("no room %1 in Houses").arg(house);
    if (!r.refusal.isEmpty()) return r;

    db::Transaction t(db);
    // The tag's own letter case, as the venue keeps it.
    const QString tag = db.scalar(QStringLiteral("SELECT HandCode FROM HandKeys WHERE HandCode = ?"), {hand}).toString();
    // An issue row with a null BackTime means the tag is out; issuing it again would leave two
    // open rows for one tag.
    if (db.query(QStringLiteral("SELECT ID FROM Hand_Send_Recv WHERE HandCode = ? AND BackTime IS NULL"), {tag})
            .isEmpty()) {
        issueHandTag(db, tag);
        r.issued = true;
    }
    PendingLine line;
    line.sheetId = addOrderSheet(db, QString());
    line.handCode = tag;
    // Takes the item's ID as Prices spells it, like the tag above.
    line.priceId = db.scalar(QStringLiteral("SELECT PriceID FROM Prices WHERE PriceID = ?"), {item}).toString();
    line.itemNum = o.quantity;
    line.empCode = emp;
    line.houseCode = house;
    line.workSele = emp.isEmpty() ? 0 : 1;
    line.userCode = QStringLiteral("station");
    line.unpriced = o.unpriced;
    r.lineId = addPendingLine(db, line);
    t.commit();
    return r;
}

} // namespace venue
