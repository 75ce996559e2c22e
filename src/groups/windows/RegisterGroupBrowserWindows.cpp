/*
 * Registers three group query windows by name, each with a function that builds the window on the
 * stack under the current owner window and runs it modally, so every opening starts with a fresh
 * window.
 */
#include "groups/windows/RegisterGroupWindows.h"
#include "groups/GroupCommissionList.h"
#include "groups/windows/frmGroup_QueryInfo.h"
#include "groups/windows/frmGroup_QueryOrders.h"
#include "groups/windows/frmGroup_QueryPay.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace groups {

void RegisterGroupBrowserWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmGroup_QueryInfo"), [] {
        frmGroup_QueryInfo w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmGroup_QueryOrders"), [] {
        frmGroup_QueryOrders w(ui::ownerWindow());
        w.exec();
    });
    // The booking the commission list chose last in this run, if any.
    mainwin::RegisterTaskWindow(QStringLiteral("frmGroup_QueryPay"), [] {
        // The booking number is read when the window opens, not at registration, so a later choice
        // is picked up.
        frmGroup_QueryPay w(GroupQueryBookingNo, ui::ownerWindow());
        w.exec();
    });
}

} // namespace groups
