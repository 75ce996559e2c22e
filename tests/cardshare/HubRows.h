#pragma once

// Rows of CardShare_Client_OptList as the card-sharing service writes them
// and a window confirms them, for the hub's tests: the confirmation time is
// given in hours before the server's present moment (none: unconfirmed).
#include "platform/db/Database.h"
#include "platform/money/Money.h"

#include <QString>
#include <optional>

namespace hubrows {

inline constexpr int OwnWkid = 1;

struct OptRow {
    int optType = 3;
    QString cardNo = QStringLiteral("8001");
    int tagWkid = 2;
    std::optional<int> hoursAgo = 1;       // none: SourceRunTime stays Null
    QString useMoney, useGiftMoney, acSellPrice; // "" = Null
    int sourceWkid = OwnWkid;
    QString cardType = QStringLiteral("JK");
    QString userCode = QStringLiteral("101");
};

inline QVariant moneyOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(Money::parse(text).toDbText());
}

// Inserts the row; returns its ID.
inline qint64 addOpt(db::Database& db, const OptRow& r)
{
    QVariant when;
    if (r.hoursAgo)
        when = db.scalar(QStringLiteral("SELECT DATEADD('hour', %1, GETDATE())").arg(-*r.hoursAgo)).toString().left(19);
    db.exec(QStringLiteral("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, SourceWKID, TagWKID, CardNo, "
                           "CardType, UseMoney, UseGiftMoney, ACSellPrice, UserCode, SourceRunTime) "
                           "VALUES (?, NEWID(), ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {r.optType, r.sourceWkid, r.tagWkid, r.cardNo, r.cardType, moneyOrNull(r.useMoney),
             moneyOrNull(r.useGiftMoney), moneyOrNull(r.acSellPrice), r.userCode, when});
    return db.lastInsertId();
}

// This venue's workstation number, two other venues and a card type of one.
inline void addNetwork(db::Database& db)
{
    db.exec(QStringLiteral("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (?)"), {OwnWkid});
    db.exec(QStringLiteral("INSERT INTO CardShare_Client_WorkstationList (WorkStationID, WorkStationName) "
                           "VALUES (2, '东城店'), (3, '西城店')"));
    db.exec(QStringLiteral("INSERT INTO CardShare_Client_CardType (WKID, CardType, CardTypeName) "
                           "VALUES (2, 'JK', '金卡')"));
}

} // namespace hubrows
