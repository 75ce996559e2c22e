/*
 * Describes one table row as a struct whose defaults form an unconfirmed debit, and writes it with
 * a single INSERT that returns the new ID. The voucher and cancel helpers start from the same
 * defaults and override only what differs, so a changed default reaches their rows and the amounts
 * the tests expect.
 */
#pragma once

// Rows of CardShare_Client_OptList as the card-sharing service writes them
// (unconfirmed) or as a station left them, for the debit, cancel and voucher
// tests.
#include "TestDb.h"
#include "platform/db/Database.h"
#include "platform/money/Money.h"

#include <QString>
#include <QVariant>

namespace payrows {

constexpr qint32 OwnWk = 5;
// Fixed, so a stamped time compares exactly; against it a use confirmed at 09:50 is ten minutes
// old.
const QString Now = QStringLiteral("2026-12-13 10:00:00");

inline Money m(const char* s) { return Money::parse(QString::fromLatin1(s)); }

// Tests fill this by position, as in {3, "{G1}"}, so optType and guid must stay the first two
// members.
struct OptRow {
    int optType = 3;
    QString guid;
    QString cardNo = QStringLiteral("R0001");
    QString idCardNo = QStringLiteral("CHIP01");
    // With gift and gainJiFen, turns a shown 100, 20 and 10 into 70, 15 and 12.
    const char* use = "30";
    const char* gift = "5";
    QVariant gainJiFen = Money::fromInt(2).toDb();
    QVariant sourceRunTime;          // Null: unconfirmed
    QVariant userCode = QStringLiteral("001");
    // Null means free: a cancel's claim puts -1 here, a settlement its bill.
    QVariant recvBillID;
    QVariant cancelSourceGUID;
    qint32 sourceWk = OwnWk;
    qint32 tagWk = 2;
    QVariant tagRunTime = QStringLiteral("2026-12-13 09:00:00");
    QVariant cardType = QStringLiteral("JK");
};

inline qint64 insert(db::Database& db, const OptRow& r)
{
    // Values bind by position, so a new column needs its placeholder and value at the same place.
    db.exec(QStringLiteral("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, CardNo, IDCardNo, UseMoney, "
                           "UseGiftMoney, GainJiFen, SourceRunTime, UserCode, RecvBillID, CancelSourceGUID, SourceWKID, "
                           "TagWKID, TagRunTime, CardType) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {r.optType, r.guid, r.cardNo, r.idCardNo, m(r.use).toDb(), m(r.gift).toDb(), r.gainJiFen, r.sourceRunTime,
             r.userCode, r.recvBillID, r.cancelSourceGUID, r.sourceWk, r.tagWk, r.tagRunTime, r.cardType});
    return db.lastInsertId();
}

// A confirmed use (a voucher) under `guid`.
inline qint64 voucher(db::Database& db, const QString& guid, const char* use = "30", const char* gift = "5",
                      const QString& cardNo = QStringLiteral("R0001"))
{
    OptRow r;
    r.guid = guid;
    r.use = use;
    r.gift = gift;
    r.cardNo = cardNo;
    r.sourceRunTime = QStringLiteral("2026-12-13 09:30:00");
    return insert(db, r);
}

// The service's cancel row for `use` under request `guid`: amounts negated.
inline qint64 cancelRow(db::Database& db, const QString& guid, const char* use = "-30", const char* gift = "-5",
                        const QVariant& gainJiFen = Money::fromInt(-2).toDb())
{
    OptRow r;
    r.optType = 4;
    r.guid = guid;
    r.use = use;
    r.gift = gift;
    r.gainJiFen = gainJiFen;
    // Null until the confirmation stamps the cashier and card type on the row.
    r.userCode = QVariant();
    r.cardType = QVariant();
    return insert(db, r);
}

} // namespace payrows
