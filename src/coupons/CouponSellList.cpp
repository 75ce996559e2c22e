/*
 * Reads the rows of the cashier's sale list and the type names its type column shows. Both
 * functions are plain queries that keep no state and let database errors reach the caller.
 */
#include "coupons/CouponSellList.h"

#include "platform/db/Database.h"
#include "platform/db/DateMath.h"

namespace coupons {

db::RecordSet LoadCouponSellList(db::Database& db, const QString& cashier, const QString& now)
{
    bool ok = false;
    // left(19) keeps "yyyy-mm-dd hh:mm:ss" and drops any fraction; 2024-05-02 08:30:00 gives
    // 2024-05-01 20:30:00, and a sale at exactly that moment is still listed.
    const QString since = db::datemath::dateAdd(QStringLiteral("hh"), -SellListHours, now.left(19), &ok);
    if (!ok) throw db::DbError(QStringLiteral("无效的服务器时间：") + now);
    return db.query(QStringLiteral("SELECT ID, OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, SellTime, "
                                   "CancelUser, CancelTime, CancelSourceID, CancelAffirmUser, Remark FROM Coupon_Sell "
                                   "WHERE SellUser = ? AND SellTime >= ? ORDER BY ID DESC"),
                    {cashier, since});
}

QVector<QPair<QString, QString>> CouponTypeNames(db::Database& db)
{
    QVector<QPair<QString, QString>> names;
    for (const db::Row& r :
         db.query(QStringLiteral("SELECT TypeID, TypeCode, TypeName FROM CouponTypes ORDER BY TypeCode")))
        names.append({r.text(QStringLiteral("TypeID")), r.text(QStringLiteral("TypeName"))});
    return names;
}

} // namespace coupons
