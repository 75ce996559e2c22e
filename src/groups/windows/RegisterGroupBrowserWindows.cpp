#include "groups/windows/RegisterGroupWindows.h"
#include "groups/windows/frmGroup_QueryInfo.h"
#include "groups/windows/frmGroup_QueryOrders.h"
#include "groups/windows/frmGroup_QueryPay.h"
#include "mainwin/TaskWindows.h"

#include <QApplication>

#if __has_include("groups/GroupCommissionList.h")
#include "groups/GroupCommissionList.h"
#define GROUP_QUERY_BOOKING_NO groups::GroupQueryBookingNo
#else
// Until the commission list keeps a booking for the settled-bill query, the
// query always lists the bookings due around now.
#define GROUP_QUERY_BOOKING_NO QString()
#endif

namespace groups {

void RegisterGroupBrowserWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmGroup_QueryInfo"), [] {
        frmGroup_QueryInfo w(QApplication::activeWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmGroup_QueryOrders"), [] {
        frmGroup_QueryOrders w(QApplication::activeWindow());
        w.exec();
    });
    // The booking the commission list chose last in this run, if any.
    mainwin::RegisterTaskWindow(QStringLiteral("frmGroup_QueryPay"), [] {
        frmGroup_QueryPay w(GROUP_QUERY_BOOKING_NO, QApplication::activeWindow());
        w.exec();
    });
}

} // namespace groups
