/*
 * Checks coupons typed at checkout and turns the chosen ones into the record the payment takes. A
 * number goes through enter, which tests its form, then the list, then the database, and joins
 * numbers_ only when all three pass. confirm later reads the whole list again in one query, since
 * another workstation may have used or cancelled a coupon in between. Both only read the database.
 */
#include "coupons/CouponUse.h"

#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"

#include <QDateTime>
#include <QHash>

namespace coupons {

namespace {

QString refusal(const QString& couponNo, const char* why)
{
    return QStringLiteral("号码 ") + couponNo + QString::fromUtf8(why);
}

// A moment read from the database or the server: "yyyy-mm-dd hh:mm:ss" or a
// bare date (its first moment). Invalid when it reads as neither.
QDateTime moment(const QString& text)
{
    const QString t = text.trimmed();
    QDateTime at = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!at.isValid()) at = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    if (!at.isValid()) {
        // A bare date fits neither pattern above, so it is tried last and given midnight.
        const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid()) at = QDateTime(day, QTime(0, 0));
    }
    return at;
}

} // namespace

// Compares with '0' to '9' directly: QChar::isDigit would also accept the digits of other scripts,
// such as full-width ones.
bool IsCouponNumberText(const QString& text)
{
    if (text.isEmpty()) return false;
    for (const QChar ch : text)
        if (ch < u'0' || ch > u'9') return false;
    return true;
}

bool CouponExpired(const QVariant& endDate, const QString& now)
{
    if (endDate.isNull()) return false;
    const QDateTime end = moment(endDate.toString());
    // No readable end date: the type has no validity period.
    if (!end.isValid()) return false;
    const QDateTime at = moment(now);
    // The end moment itself still counts as valid: with an end of 2024-05-31, 00:00:00 that day
    // passes and 00:00:01 is expired.
    return at.isValid() && at > end;
}

std::optional<QString> CheckCouponForUse(db::Database& db, const QString& couponNo,
                                         const std::function<QString()>& serverTime)
{
    const db::RecordSet found = db.query(
        QStringLiteral("SELECT CancelTime, SellTime, RecvTime, EndDate FROM Coupons WHERE CouponNo = ?"), {couponNo});
    if (found.isEmpty()) return refusal(couponNo, " 不存在！");
    const db::Row& c = found.first();
    // The order decides which reason the cashier reads: a coupon cancelled before it was ever sold
    // is reported as cancelled, not as unsold.
    if (!c.isNull(QStringLiteral("CancelTime"))) return refusal(couponNo, " 已经作废，不允许使用！");
    if (c.isNull(QStringLiteral("SellTime"))) return refusal(couponNo, " 并未出售，不允许使用！");
    if (!c.isNull(QStringLiteral("RecvTime"))) return refusal(couponNo, " 已经使用，不允许重复使用！");
    // serverTime() is an argument, so it runs even for a coupon without an end date, but not for
    // one refused above.
    if (CouponExpired(c.value(QStringLiteral("EndDate")), serverTime()))
        return refusal(couponNo, " 已过有效期，不允许使用！");
    return std::nullopt;
}

CouponSelection::Entry CouponSelection::enter(db::Database& db, const QString& text,
                                              const std::function<QString()>& serverTime)
{
    if (text.isEmpty()) return {Entry::Ignored, {}};
    if (text == QLatin1String("+")) return {Entry::Confirm, {}};
    if (!IsCouponNumberText(text)) return {Entry::Refused, QStringLiteral("号码必须要为数字格式")};
    // Exact text: 0012 and 12 are two coupons.
    if (numbers_.contains(text, Qt::CaseSensitive))
        return {Entry::Refused, refusal(text, " 已经选择了，不可以重复选择")};
    if (const auto refused = CheckCouponForUse(db, text, serverTime)) return {Entry::Refused, *refused};
    // Reached only after every check; a database error leaves the function earlier, with the list
    // unchanged.
    numbers_ << text;
    return {Entry::Added, {}};
}

void CouponSelection::remove(int index)
{
    if (index >= 0 && index < numbers_.size()) numbers_.removeAt(index);
}

QString CouponSelection::countText() const
{
    return QStringLiteral("总共选择了 ") + QString::number(numbers_.size()) + QStringLiteral(" 张优惠券");
}

CouponSelection::Confirmation CouponSelection::confirm(db::Database& db) const
{
    Confirmation out;
    if (numbers_.isEmpty()) {
        out.refusal = QStringLiteral("请选择优惠券");
        return out;
    }
    // 30 coupons pass and 31 are refused. This must come before the loop below, which writes one
    // array slot of the record per number.
    if (numbers_.size() > MaxCouponsPerBill) {
        out.refusal = QStringLiteral("不可以使用超过30张优惠券");
        return out;
    }

    QVariantList params;
    for (const QString& no : numbers_) params << no;
    // The end date plays no part here: it was checked on entry.
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT Coupons.CouponNo, Coupons.CouponType, CouponTypes.ValueMoney, CouponTypes.TypeName"
                       " FROM Coupons INNER JOIN CouponTypes ON Coupons.CouponType = CouponTypes.TypeID"
                       " WHERE Coupons.CancelTime IS NULL AND Coupons.RecvTime IS NULL AND Coupons.SellTime IS NOT NULL"
                       " AND Coupons.CouponNo IN (%1)")
            .arg(db::placeholders(params.size())),
        params);
    // A coupon that is cancelled, used, unsold or without a type row drops out of the result, so
    // three chosen and two rows found refuses the whole selection.
    if (rows.size() != numbers_.size()) {
        out.refusal = QStringLiteral("在所选择的优惠券中，已有些优惠券被使用或作废，请取消后重新选择！");
        return out;
    }

    // The query has no ORDER BY, so rows are found by number to fill the record in entry order.
    // The map points into `rows`, which must outlive it.
    QHash<QString, const db::Row*> byNumber;
    for (const db::Row& row : rows) byNumber.insert(row.text(QStringLiteral("CouponNo")), &row);
    CouponSel& r = out.record;
    for (int i = 0; i < numbers_.size(); ++i) {
        const QString& no = numbers_.at(i);
        const db::Row* row = byNumber.value(no);
        if (!row) {
            // The column ignores trailing blanks: a row stored as another
            // text than the one typed is not the coupon chosen.
            out.refusal = QStringLiteral("在所选择的优惠券中，已有些优惠券被使用或作废，请取消后重新选择！");
            // Earlier rounds may have filled slots and added to TotalMoney; a refusal hands back
            // an empty record.
            out.record = CouponSel();
            return out;
        }
        r.CouponNo[i] = no;
        r.CouponType[i] = qint32(row->toInt(QStringLiteral("CouponType")));
        r.TypeName[i] = row->text(QStringLiteral("TypeName"));
        r.ValueMoney[i] = row->money(QStringLiteral("ValueMoney"));
        r.TotalMoney += r.ValueMoney[i];
    }
    r.Count = int(numbers_.size());
    return out;
}

} // namespace coupons
