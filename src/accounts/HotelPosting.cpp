#include "accounts/HotelPosting.h"

#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

qint64 HMSPostCharge(db::Database& db, qint64 acId, const QString& itemCode, Money amount, const QString& time,
                     const QString& remark)
{
    const db::RecordSet account =
        db.query(QStringLiteral("SELECT ParentID, HouseCode FROM HM_Accounts WHERE AcID = ?"), {acId});
    if (account.isEmpty()) return 0;
    const db::Row& a = account.first();
    const qint64 parent = a.isNull(QStringLiteral("ParentID")) ? 0 : a.toInt(QStringLiteral("ParentID"));
    // The hotel's business date: its earliest open day.
    const db::RecordSet day = db.query(QStringLiteral("SELECT MIN(SystemDate) AS D FROM HM_SystemDate"));
    const QVariant sysDate = day.isEmpty() || day.first().isNull(QStringLiteral("D"))
                                 ? QVariant()
                                 : QVariant(day.first().text(QStringLiteral("D")));
    db.exec(QStringLiteral("INSERT INTO HM_AC_Bills (AcID, Child_AcID, DCCode, DCType, ItemNum, Deb_ShouldMoney, "
                           "Deb_RecvMoney, OrderType, HouseCode, SysDate, BillCode, Remark, UserCode, ModiTime, "
                           "Modi_ClassNo) VALUES (?, ?, ?, 0, 1, ?, ?, 99, ?, ?, '', ?, 'SYS', ?, 0)"),
            {parent > 0 ? parent : acId, parent > 0 ? acId : qint64(0), itemCode, amount.toDb(), amount.toDb(),
             a.text(QStringLiteral("HouseCode")), sysDate,
             remark, time});
    return db.lastInsertId();
}
