/*
 * Fills the settled-lines query window: with a booking number it loads that booking and runs the
 * query at once, without one it offers the recent bookings and waits for a choice.
 */
#include "groups/windows/frmGroup_QueryPay.h"

#include "core/Failures.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QComboBox>

namespace groups {

frmGroup_QueryPay::frmGroup_QueryPay(const QString& bookingNo, QWidget* parent)
    : GroupLinesWindow(GroupLines::Settled, QStringLiteral("查询团体结帐情况"), parent)
{
    setObjectName(QStringLiteral("frmGroup_QueryPay"));
    try {
        db::Database& db = db::AdoConn();
        loadBookings(bookingNo.isEmpty() ? RecentGroupBookings(db, QueryServerTime()) : GroupBookingsByNo(db, bookingNo));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取团体预约记录时出错。"), CashierReason(e)), box::vbExclamation, caption_);
        return;
    }
    // A number that matches no booking leaves the box empty, so nothing is queried.
    if (!bookingNo.isEmpty() && Combo1->count() > 0) {
        Combo1->setCurrentIndex(0);
        QueryBooking();
    }
}

} // namespace groups
