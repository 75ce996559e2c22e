#pragma once

// The hotel stand-in the authorisation tests share: the test venue with the
// hotel system's tables, the link tables with their partial unique indexes
// on the valid rows, three guest accounts, the charge item and a business
// date; authorisations written straight into the link tables.
#include "TestDb.h"
#include "accounts/HotelTables.h"
#include "platform/db/Database.h"
#include "venue/BaseSchema.h"

#include <QStringList>

namespace authvenue {

inline const QString Cashier = QStringLiteral("101");

// The upgrade step's indexes, by the names it gives them.
inline void createValidIndexes(db::Database& db)
{
    db.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS UX_HM_OtherSoftGZ_Valid ON HM_OtherSoftGZ (HM_ACID) WHERE State = 0"));
    db.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS UX_HM_OtherSoftGZ_QVR_Valid ON HM_OtherSoftGZ_QVR (HandCode) WHERE State = 0"));
}

// Needs `db` to be the shared connection (HMSCreateTables works on it).
inline void addHotel(db::Database& db)
{
    venue::createBaseSchema(db, {QStringLiteral("hotel")});
    HMSCreateTables();
    createValidIndexes(db);
    db.exec(QStringLiteral("INSERT INTO HM_Accounts (AcID, AcType, HouseCode, Status, GuestName, Balance, CreditMoney, ParentID)"
                           " VALUES (5, 1, '8201', 'N', '张先生', -250.5, 2000, 0), (6, 1, '8202', 'N', '', 0, 1000, 5),"
                           " (7, 1, '8203', 'N', NULL, NULL, NULL, 0)"));
    db.exec(QStringLiteral("INSERT INTO HM_DCItem (DCCode, DCType) VALUES ('QVRGZ', 0)"));
    // A business date whose day end lies far ahead: charges pass the check.
    db.exec(QStringLiteral("INSERT INTO HM_SystemDate (SystemDate) VALUES ('2099-01-01 00:00:00')"));
}

// An authorisation with its tags (state as given), saved at `at` by `user`.
inline qint64 addBinding(db::Database& db, qint64 account, const QStringList& tags, int state = 0,
                         const QString& at = QStringLiteral("2024-03-15 10:00:00"), const QString& user = Cashier,
                         int software = 1)
{
    db.exec(QStringLiteral("INSERT INTO HM_OtherSoftGZ (HM_ACID, HM_BillID, SoftwareType, State, CreditMoney, OrderMoney,"
                           " GuestList, UserCode, ModiTime, RecvBillID, Remark) VALUES (?, 0, ?, ?, 500, 0, ?, ?, ?, 0, '')"),
            {account, software, state, tags.join(QLatin1Char('/')), user, at});
    const qint64 id = db.lastInsertId();
    for (const QString& t : tags)
        db.exec(QStringLiteral("INSERT INTO HM_OtherSoftGZ_QVR (HM_AcID, SourceID, State, HandCode, UserCode, ModiTime,"
                               " RecvBillID) VALUES (?, ?, ?, ?, ?, ?, 0)"),
                {account, id, state, t, user, at});
    return id;
}

} // namespace authvenue
