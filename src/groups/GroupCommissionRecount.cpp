#include "groups/GroupCommissionRecount.h"

#include "core/Failures.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDateTime>

namespace groups {

namespace {

QDateTime moment(const QString& text)
{
    QDateTime t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeSpec(Qt::UTC);   // plain arithmetic: no daylight-saving gaps
    return t;
}

// The checks before counting a booking that already has lines; a refusal is
// told to the cashier.
RecountResult::Outcome mayRecount(db::Database& db, const QString& bookingNo, const QString& caption)
{
    if (box::MsgBox(QStringLiteral("该团体已统计出提成，重新统计后之前的统计结果将不可以恢复。是否继续？"),
                    box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, caption) != box::vbYes)
        return RecountResult::Cancelled;
    const db::RecordSet booking =
        db.query(QStringLiteral("SELECT BookingDate FROM Group_Booking WHERE BookingNo = ?"), {bookingNo});
    if (booking.isEmpty()) {
        box::MsgBox(QStringLiteral("未找到该团体的预约记录，不可以统计！"), box::vbInformation, caption);
        return RecountResult::Refused;
    }
    // An arrival time that cannot be read cannot show the booking is recent.
    const QDateTime arrival = moment(booking.first().text(QStringLiteral("BookingDate")));
    const QDateTime limit = moment(GetServerTime()).addSecs(-48 * 3600);
    if (!arrival.isValid() || arrival < limit) {
        box::MsgBox(QStringLiteral("该团体已到达了48个小时以上并且已有提成记录，不可以再重新统计！"), box::vbInformation,
                    caption);
        return RecountResult::Refused;
    }
    return RecountResult::Counted;
}

} // namespace

TCViewRows LoadTCList(db::Database& db, const QString& bookingNo, TCView view)
{
    TCViewRows v;
    if (view == TCView::Detail) {
        v.rows = db.query(QStringLiteral("SELECT BillCode, HandCode, PriceName, ItemNum, Pay_Money, TC_Money FROM Group_TCList "
                                         "WHERE BookingNo = ? AND PMode = 0 ORDER BY HandCode, PriceName"),
                          {bookingNo});
        for (const db::Row& r : v.rows) {
            v.num += r.money(QStringLiteral("ItemNum"));
            v.pay += r.money(QStringLiteral("Pay_Money"));
            v.tc += r.money(QStringLiteral("TC_Money"));
        }
    } else {
        // The amount as the footer counts it, the same on both engines.
        v.rows = db.query(QStringLiteral("SELECT PriceName, ItemNum, TC_Money, %1 AS Amount FROM Group_TCList "
                                         "WHERE BookingNo = ? AND PMode = 1 ORDER BY HandCode, PriceName")
                              .arg(db.dialect().moneyMul(QStringLiteral("ItemNum"), QStringLiteral("TC_Money"))),
                          {bookingNo});
        for (const db::Row& r : v.rows) {
            v.num += r.money(QStringLiteral("ItemNum"));
            v.tc += r.money(QStringLiteral("ItemNum")) * r.money(QStringLiteral("TC_Money"));
        }
    }
    return v;
}

RecountResult RecountGroupTC(const QString& bookingNo, GroupTCProgress* progress, const QString& caption)
{
    db::Database& db = db::AdoConn();
    RecountResult result;
    QString reason;
    // A recount whose COMMIT went unanswered may stand or not: the old
    // records are then not known to be unchanged (counting again is safe).
    bool unknown = false;
    try {
        // Both kinds of lines are written together: any line means counted.
        const bool counted =
            db.scalar(QStringLiteral("SELECT COUNT(*) FROM Group_TCList WHERE BookingNo = ?"), {bookingNo}).toLongLong() > 0;
        if (counted) {
            const RecountResult::Outcome allowed = mayRecount(db, bookingNo, caption);
            if (allowed != RecountResult::Counted) {
                result.outcome = allowed;
                return result;
            }
        }
        result.total = CalcuGroupTC(bookingNo, {}, true, progress);
        result.outcome = RecountResult::Counted;
    } catch (const db::DbError& e) {
        reason = CashierReason(e);
        unknown = e.commitOutcomeUnknown();
        result.outcome = RecountResult::Failed;
    } catch (const std::exception& e) {
        reason = CashierReason(e);
        result.outcome = RecountResult::Failed;
    }
    if (result.outcome == RecountResult::Failed) {
        box::MsgBox((unknown ? QStringLiteral("统计提成时出错！原因：\n")
                             : QStringLiteral("统计提成时出错，原有的提成记录未作改变！原因：\n"))
                        + reason,
                    unknown ? box::vbExclamation : box::vbCritical, caption);
        return result;
    }
    if (result.total.isZero())
        box::MsgBox(QStringLiteral("没有发现该团体可提成的结帐记录！"), box::vbInformation, QStringLiteral("提成统计"));
    return result;
}

} // namespace groups
