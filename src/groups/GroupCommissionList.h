#pragma once

// The guide commission list: the group bookings arriving within a range of
// time (optionally of one group) with their commission accounts, the row
// colouring of accounts not paid to the cent, and the commission report of one
// booking or of the whole range (report/Group_TcList.html). Group names and
// times are bound, so a typed quote is just part of a name.
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QString>
#include <QStringList>

namespace db { class Database; }

namespace groups {

inline const QString GroupTCListCaption = QStringLiteral("查询团体消费明细及领队提成统计");
inline const QString AllGroups = QStringLiteral("(全部)");
inline const QString GroupTCReportFile = QStringLiteral("Group_TcList.html");

// The booking whose settled bills the list hands to the settled-bill query
// (frmGroup_QueryPay). Only the list writes it, just before opening that
// window, and leaves it set; empty at start.
extern QString GroupQueryBookingNo;

struct GroupTCListFilter {
    QString from, to;      // "yyyy-mm-dd hh:mm": whole minutes, both included
    QString groupName;     // "" or AllGroups: every group
};

// The range the list opens with: 12 hours either side of the server time
// `now` ("yyyy-mm-dd hh:mm:ss"), to the minute.
GroupTCListFilter DefaultGroupTCFilter(const QString& now);

// The known groups' names (Group_Guest without empty names), in name order.
QStringList GroupGuestNames(db::Database& db);

// The bookings of the filter, newest booking number first: BookingNo,
// GroupName, BookingDate, Booking_GuestNum, GuideNum, GuideName, TelNo, Remark
// and the account's ShouldTC_Money, TC_Money, Pay_Money, Sub_Money,
// Free_Money, UserCode, ModiTime (Null without an account).
db::RecordSet QueryGroupTC(db::Database& db, const GroupTCListFilter& filter);

// The footers: the five sums of the account columns over the rows.
struct GroupTCTotals {
    Money should, tc, paid, sub, free;
};
GroupTCTotals SumGroupTC(const db::RecordSet& rows);

// A row whose commission to pay and paid amount differ (an empty amount
// counting as 0) stands out; a booking without an account does not.
bool GroupTCUnsettled(const db::Row& row);

// ---- The commission report -----------------------------------------------

// What the report prints: with `bookingNo`, that booking's summary lines and
// account; without, every booking of the filter that has summary lines.
// `printUser` is the cashier's code, two blanks and name.
report::ReportData GroupTCReportData(db::Database& db, const GroupTCListFilter& filter, const QString& bookingNo,
                                     const QString& printUser);

// The "打印明细" key of the list's current row `row` (nullptr when the list is
// empty): asks whether to print the row or the whole range, refuses a row
// never counted, and previews the report. False when nothing was printed
// (cancelled, refused, or an error told to the cashier).
bool PrintGroupTCList(db::Database& db, const GroupTCListFilter& filter, const db::Row* row, const QString& printUser,
                      const QString& caption = GroupTCListCaption);

} // namespace groups
