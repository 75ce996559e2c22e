/*
 * Reads the group bookings with their commission accounts for a list, and builds and prints the
 * commission report. One condition made from the filter serves both the list query and the range
 * report, so the two choose by the same times and group. The list keeps bookings that have no
 * account, while the report joins the account strictly and drops them. PrintGroupTCList asks for
 * one record or all, and hands GroupTCReportData a booking number or an empty one, which switches
 * between the two forms.
 */
#include "groups/GroupCommissionList.h"

#include "groups/GroupCommissionPrint.h"
#include "platform/db/Database.h"
#include "platform/db/DateMath.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDateTime>
#include <QHash>

namespace groups {

QString GroupQueryBookingNo;

namespace {

const QString MinuteFormat = QStringLiteral("yyyy-MM-dd HH:mm");

bool allGroups(const QString& name)
{
    return name.isEmpty() || name == AllGroups;
}

// The shared condition of the list and the range report: both ends to the
// whole minute, the group when one is chosen. A booking the back office
// dated without a time is in a range from that day's midnight on both
// engines.
QString condition(const GroupTCListFilter& f, QVariantList& params)
{
    // The text begins with WHERE, so a caller can append further AND terms. Values go into params
    // in the order of the question marks; a new condition has to add its text and its value at the
    // same place.
    QString where = QStringLiteral(" WHERE Group_Booking.BookingNo <> '' AND Group_Booking.BookingDate >= ? "
                                   "AND Group_Booking.BookingDate <= ?");
    // Cutting to 16 characters drops any seconds before the new ones are added. A range of 08:30
    // to 20:30 runs from 08:30:00 to 20:30:59, so a booking at 20:30:45 still counts.
    params << db::datemath::periodStart(f.from.left(16) + QStringLiteral(":00")) << f.to.left(16) + QStringLiteral(":59");
    if (!allGroups(f.groupName)) {
        where += QStringLiteral(" AND Group_Booking.GroupName = ?");
        params << f.groupName;
    }
    return where;
}

// Has no comma or blank at either end; the SQL around it supplies them.
const QString AccountColumns = QStringLiteral(
    "Group_TC.ShouldTC_Money, Group_TC.TC_Money, Group_TC.Pay_Money, Group_TC.Sub_Money, Group_TC.Free_Money");

// Booking heads, summary lines and account feet travel in one flat list of rows. Exactly one of
// head, line and foot is "1" in each row and the other two are empty, which tells the kinds apart.
report::Fields bookingFields(const db::Row& r)
{
    return {{QStringLiteral("head"), QStringLiteral("1")},
            {QStringLiteral("line"), QString()},
            {QStringLiteral("foot"), QString()},
            {QStringLiteral("BookingNo"), r.text(QStringLiteral("BookingNo"))},
            {QStringLiteral("GroupName"), r.text(QStringLiteral("GroupName"))},
            {QStringLiteral("GuideName"), r.text(QStringLiteral("GuideName"))},
            {QStringLiteral("BookingDate"), r.text(QStringLiteral("BookingDate")).left(16)},
            {QStringLiteral("GuestNum"), r.text(QStringLiteral("Booking_GuestNum"))},
            {QStringLiteral("GuideNum"), r.text(QStringLiteral("GuideNum"))}};
}

report::Fields footFields(const db::Row& r)
{
    return {{QStringLiteral("head"), QString()},
            {QStringLiteral("line"), QString()},
            {QStringLiteral("foot"), QStringLiteral("1")},
            {QStringLiteral("should"), r.money(QStringLiteral("ShouldTC_Money")).toString()},
            {QStringLiteral("sub"), r.money(QStringLiteral("Sub_Money")).toString()},
            {QStringLiteral("tc"), r.money(QStringLiteral("TC_Money")).toString()},
            {QStringLiteral("paid"), r.money(QStringLiteral("Pay_Money")).toString()},
            {QStringLiteral("free"), r.money(QStringLiteral("Free_Money")).toString()}};
}

} // namespace

// With a server time of 10:20:45 the seconds are cut first, giving 22:20 the day before to 22:20
// the same day. A time that does not parse leaves both ends empty.
GroupTCListFilter DefaultGroupTCFilter(const QString& now)
{
    QDateTime t = QDateTime::fromString(now.left(16), MinuteFormat);
    t.setTimeSpec(Qt::UTC);   // plain arithmetic: no daylight-saving gaps
    GroupTCListFilter f;
    f.from = t.addSecs(-12 * 3600).toString(MinuteFormat);
    f.to = t.addSecs(12 * 3600).toString(MinuteFormat);
    f.groupName = AllGroups;
    return f;
}

QStringList GroupGuestNames(db::Database& db)
{
    QStringList names;
    for (const db::Row& r : db.query(QStringLiteral("SELECT GroupName FROM Group_Guest WHERE COALESCE(GroupName, '') <> '' "
                                                    "ORDER BY GroupName")))
        names << r.text(QStringLiteral("GroupName"));
    return names;
}

// The outer join keeps bookings whose commission was never counted. Their account columns are
// Null, and PrintGroupTCList relies on that to refuse printing them singly.
db::RecordSet QueryGroupTC(db::Database& db, const GroupTCListFilter& filter)
{
    QVariantList params;
    const QString where = condition(filter, params);
    return db.query(QStringLiteral("SELECT Group_Booking.BookingNo, Group_Booking.GroupName, Group_Booking.BookingDate, "
                                   "Group_Booking.Booking_GuestNum, Group_Booking.GuideNum, Group_Booking.GuideName, "
                                   "Group_Booking.TelNo, Group_Booking.Remark, ")
                        + AccountColumns
                        + QStringLiteral(", Group_TC.UserCode, Group_TC.ModiTime FROM Group_Booking "
                                         "LEFT OUTER JOIN Group_TC ON Group_Booking.BookingNo = Group_TC.BookingNo")
                        + where + QStringLiteral(" ORDER BY Group_Booking.BookingNo DESC"),
                    params);
}

// Adds up the rows it is handed instead of asking the database again, so the footers agree with
// the rows shown even when accounts have changed since.
GroupTCTotals SumGroupTC(const db::RecordSet& rows)
{
    GroupTCTotals t;
    for (const db::Row& r : rows) {
        t.should += r.money(QStringLiteral("ShouldTC_Money"));
        t.tc += r.money(QStringLiteral("TC_Money"));
        t.paid += r.money(QStringLiteral("Pay_Money"));
        t.sub += r.money(QStringLiteral("Sub_Money"));
        t.free += r.money(QStringLiteral("Free_Money"));
    }
    return t;
}

// The comparison is exact and works both ways: 100.00 against 99.99 paid stands out, and so does
// an overpayment.
bool GroupTCUnsettled(const db::Row& row)
{
    return row.money(QStringLiteral("TC_Money")) != row.money(QStringLiteral("Pay_Money"));
}

report::ReportData GroupTCReportData(db::Database& db, const GroupTCListFilter& filter, const QString& bookingNo,
                                     const QString& printUser)
{
    // The bookings with their accounts, then all their summary lines in one
    // statement, matched up here.
    QVariantList params;
    QString where;
    // With a booking number the filter is not used at all, so that booking is found even when it
    // lies outside the range or group.
    if (bookingNo.isEmpty()) {
        where = condition(filter, params);
    } else {
        where = QStringLiteral(" WHERE Group_Booking.BookingNo = ?");
        params << bookingNo;
    }
    // Both queries use the same joins, condition and params, so the lines belong to the bookings
    // read. The extra PMode term is a literal because another question mark would need a value
    // that the first query has no place for.
    const QString from = QStringLiteral(" FROM Group_Booking INNER JOIN Group_TC ON Group_Booking.BookingNo = Group_TC.BookingNo");
    const db::RecordSet bookings = db.query(
        QStringLiteral("SELECT Group_Booking.BookingNo, Group_Booking.GroupName, Group_Booking.GuideName, "
                       "Group_Booking.BookingDate, Group_Booking.Booking_GuestNum, Group_Booking.GuideNum, ")
            + AccountColumns + from + where + QStringLiteral(" ORDER BY Group_Booking.BookingNo"),
        params);
    const db::RecordSet lines = db.query(
        QStringLiteral("SELECT Group_TCList.BookingNo, Group_TCList.PriceName, Group_TCList.ItemNum, Group_TCList.TC_Money")
            + from + QStringLiteral(" INNER JOIN Group_TCList ON Group_TCList.BookingNo = Group_Booking.BookingNo") + where
            + QStringLiteral(" AND Group_TCList.PMode = 1 ORDER BY Group_TCList.BookingNo, Group_TCList.PriceName"),
        params);

    QHash<QString, QList<report::Fields>> linesOf;
    for (const db::Row& l : lines) {
        const Money count = l.money(QStringLiteral("ItemNum"));
        // In Group_TCList this is the amount for one unit, unlike the account's column of the same
        // name. ItemNum 3 with TC_Money 5 prints an Amount of 15.
        const Money each = l.money(QStringLiteral("TC_Money"));
        // Lower-cased here and at the lookup below: the database may join "t0012" to "T0012", but
        // a QHash lookup is case-sensitive and would lose those lines.
        linesOf[l.text(QStringLiteral("BookingNo")).toLower()]
            << report::Fields{{QStringLiteral("head"), QString()},
                              {QStringLiteral("line"), QStringLiteral("1")},
                              {QStringLiteral("foot"), QString()},
                              {QStringLiteral("PriceName"), l.text(QStringLiteral("PriceName"))},
                              {QStringLiteral("ItemNum"), count.toString()},
                              {QStringLiteral("TC_Money"), each.toString()},
                              {QStringLiteral("Amount"), (count * each).toString()}};
    }

    report::ReportData d;
    QList<report::Fields> rows;
    Money total;
    for (const db::Row& b : bookings) {
        const QList<report::Fields> own = linesOf.value(b.text(QStringLiteral("BookingNo")).toLower());
        // The range report lists only bookings that earned commission lines;
        // the one booking asked for is printed with its account regardless.
        if (own.isEmpty() && bookingNo.isEmpty()) continue;
        // The order matters, as nothing but position ties lines and foot to their booking. Without
        // lines, the head is followed directly by the foot.
        rows << bookingFields(b) << own << footFields(b);
        // Comes after the skip above, so the total covers just the bookings printed.
        total += b.money(QStringLiteral("ShouldTC_Money"));
    }
    d.lists.insert(QStringLiteral("rows"), rows);
    d.values = {{QStringLiteral("title"), QStringLiteral("团体领队提成统计表")},
                {QStringLiteral("PrintUser"), printUser},
                {QStringLiteral("total"), total.toString()}};
    // The report of a single booking gets no range or group value, since neither took part in
    // choosing it.
    if (bookingNo.isEmpty()) {
        d.values.insert(QStringLiteral("range"), filter.from.left(16) + QStringLiteral(" 至 ") + filter.to.left(16));
        if (!allGroups(filter.groupName)) d.values.insert(QStringLiteral("group"), filter.groupName);
    }
    return d;
}

bool PrintGroupTCList(db::Database& db, const GroupTCListFilter& filter, const db::Row* row, const QString& printUser,
                      const QString& caption)
{
    if (!row) return false;
    const int answer = box::MsgBox(QStringLiteral("请选择打印单记录还是多记录\r\n\r\n"
                                                  "   点击 “是” 打印当前选定的记录\r\n"
                                                  "   点击 “否” 打印所有的提成记录\r\n"
                                                  "   点击 “取消” 即不打印"),
                                   box::vbYesNoCancel | box::vbQuestion | box::vbDefaultButton1, QString());
    if (answer != box::vbYes && answer != box::vbNo) return false;
    QString bookingNo;
    if (answer == box::vbYes) {
        // Tests for Null rather than zero: an account counted as 0 can still be printed, while a
        // booking without one would give a report with no rows.
        if (row->isNull(QStringLiteral("ShouldTC_Money"))) {
            box::MsgBox(QStringLiteral("当前记录并没有统计提成，请统计后再打印"), box::vbInformation, caption);
            return false;
        }
        bookingNo = row->text(QStringLiteral("BookingNo"));
    }
    // An empty bookingNo here means the answer was No and the whole range is printed. The function
    // passed in captures locals by reference, so it must not be kept and run after this call has
    // returned.
    return PrintCommissionReport(
        GroupTCReportFile, [&] { return GroupTCReportData(db, filter, bookingNo, printUser); }, caption,
        QStringLiteral("打印报表时出错！原因："));
}

} // namespace groups
