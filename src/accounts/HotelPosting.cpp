#include "accounts/HotelPosting.h"

#include "accounts/HotelCharge.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

qint64 HMSPostCharge(db::Database& db, qint64 acId, const QString& itemCode, Money amount, const QString& time,
                     const QString& remark)
{
    const db::RecordSet account =
        db.query(QStringLiteral("SELECT ParentID, HouseCode FROM HM_Accounts WHERE AcID = ?"), {acId});
    if (account.isEmpty()) return 0;
    const db::Row& a = account.first();
    // A guest under a parent account (a group's or a company's) is charged
    // there, the line naming the guest's own account.
    const qint64 parent = a.toInt(QStringLiteral("ParentID"));
    const QVariant lineAccount = parent > 0 ? parent : acId;
    const QVariant childAccount = parent > 0 ? QVariant(acId) : QVariant();
    // The hotel's lines carry '' for no room, never null.
    const QString room = a.text(QStringLiteral("HouseCode"));
    const QString sysDate = HMSSystemDate(db) + QStringLiteral(" 00:00:00");
    db.exec(QStringLiteral("INSERT INTO HM_AC_Bills (AcID, Child_AcID, DCCode, DCType, ItemNum, Deb_ShouldMoney, "
                           "Deb_RecvMoney, OrderType, HouseCode, SysDate, BillCode, Remark, UserCode, ModiTime, "
                           "Modi_ClassNo) VALUES (?, ?, ?, 0, 1, ?, ?, 99, ?, ?, '', ?, 'SYS', ?, 0)"),
            {lineAccount, childAccount, itemCode, amount.toDb(), amount.toDb(), room.isEmpty() ? QStringLiteral("") : room,
             sysDate, remark, time});
    return db.lastInsertId();
}
