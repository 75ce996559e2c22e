#pragma once

#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

// The demo venue, and the row builders it is made of. The tests' shared
// fixture builds its small venue from the same builders, so that the demo and
// the tests agree on what a user, a price or a pending line looks like.
// Every builder writes the base schema's columns only: the station's start-up
// upgrade adds the rest when it first meets the database.
namespace venue {

// The demo's logins (the README names them too).
inline constexpr char DemoCashierCode[] = "101";
inline constexpr char DemoCashierPassword[] = "1234";
// A second plain cashier, to take over a shift from the first.
inline constexpr char DemoSecondCashierCode[] = "102";
inline constexpr char DemoSecondCashierPassword[] = "5678";
inline constexpr char DemoSupervisorCode[] = "901";
inline constexpr char DemoSupervisorPassword[] = "8888";

// `cashierRight` lets the role's users log in to the cashier station;
// `backOffice` is the back-office right that some supervisor checks accept.
void addRole(db::Database& db, int roleId, const QString& name, bool cashierRight, bool backOffice);
// The password is stored in clear; the user has no own password yet.
void addUser(db::Database& db, const QString& code, const QString& password, const QString& name, int roleId);
void addPayMent(db::Database& db, const QString& code, const QString& name);
// Sets (or adds) the setting "收银" / `sub`.
void setCashierSetting(db::Database& db, const QString& sub, const QString& value, const QString& remark = {});

struct PriceDef {
    QString id;
    QString name;
    QString type;   // the item's kind ("浴资", "足疗", "饮品" …)
    QString depart; // the department's name
    Money price;
    int hourNum = 0;     // minutes per unit of a timed service; 0 for goods
    Money halfItemPrice; // flat charge for a fractional quantity
    bool timePeriods = false; // may be priced by time period
    // "优惠价格组": the items of one group are priced by period together, by
    // the tiers of the group's first item. Empty: no group.
    QString periodGroup;
};
void addPrice(db::Database& db, const PriceDef& p);

// A time period "hh:mm:ss" to "hh:mm:ss" (crossing midnight when the start is
// not before the end); returns its ID.
qint64 addTimePeriod(db::Database& db, const QString& startTime, const QString& endTime);
// One quantity tier of an item in a period: `itemNum` units cost `itemPrice`
// in all; `timeLen` is the unit's minutes in the period (on the one-unit tier).
void addPeriodTier(db::Database& db, qint64 periodId, const QString& priceId, Money itemNum, Money itemPrice,
                   int timeLen = 0);

// A hand tag the venue owns (not yet given to a guest).
void addHandKey(db::Database& db, const QString& handCode, const QString& handType);
// Gives the tag to a guest `minutesAgo` minutes before the server's present
// time; returns the issue record's ID.
qint64 issueHandTag(db::Database& db, const QString& handCode, int minutesAgo = 0, const QString& arriveCode = {});
// An order sheet of an order station; returns its id (the lines' SourceID).
qint64 addOrderSheet(db::Database& db, const QString& sheetCode);

// An order line an order station opened and no cashier has taken yet.
struct PendingLine {
    qint64 sheetId = 0;
    QString handCode;
    QString priceId;
    Money itemNum = Money::fromInt(1);
    QString houseCode;    // empty: not in a room
    QString empCode;      // empty: no technician
    int workSele = 0;     // kind of the technician's work (TimeKind.TimeType)
    int minutesAgo = 0;   // when the line was ordered (and the work started)
    int endedMinutesAgo = -1; // >= 0: the technician clocked off then
    QString userCode;     // the order station's user
    bool unpriced = false; // no amount: the cashier station prices the line
};
// Returns the line's ID. Its ItemMoney is the item's price times the
// quantity, or none when the line is unpriced.
qint64 addPendingLine(db::Database& db, const PendingLine& line);

// The demo's group booking (the README names it): "TD0001" of 阳光旅行团,
// guide 王导, arriving about now, with tags T01 to T06 (key cards "K" + tag).
inline constexpr char DemoGroupBooking[] = "TD0001";
// Why the demo booking cannot be added to this database ("" when it can):
// not the demo venue, or the booking is there already.
QString demoGroupRefusal(db::Database& db);
// Adds the group booking to the demo venue (one transaction): its tags (T01 to T05 issued with
// pending lines whose amounts the group prices set, T06 issued without), the
// agreed guest and guide prices with a price group and quantity prices, and
// room T88 of its own type with a room fee and two beds.
void addDemoGroupBooking(db::Database& db);

// Fills an empty base schema with a small bath house: users and roles, rooms
// with their room fees, technicians, items with prices and time-period tiers,
// payment methods, an older foreign currency, guests (with pending order lines,
// and one without any yet), and yesterday's bill. Runs in one transaction;
// throws db::DbError.
void fillDemoVenue(db::Database& db);

} // namespace venue
