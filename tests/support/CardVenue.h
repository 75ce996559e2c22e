#pragma once

// VIP cards for the card tests, on a database the start-up upgrade has run
// on (PricedVenue). Each helper writes one row with sensible defaults: an
// issued card valid from last year to 2099, no password, no holder data;
// `extra` sets further columns by name (test-supplied names only).
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/money/Money.h"

#include <QStringList>
#include <QVariantMap>

namespace cardvenue {

inline void insertRow(db::Database& db, const QString& table, QVariantMap values)
{
    const QVariantList params = values.values();
    db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, values.keys().join(u','), db::placeholders(params.size())),
            params);
}

// A card type with its discount rate ("1" = none).
inline void addCardType(db::Database& db, const QString& type, const QString& name, const QString& brokeRate = "1",
                        const QVariantMap& extra = {})
{
    QVariantMap v{{"CardType", type}, {"CardName", name}, {"BrokeRate", Money::parse(brokeRate).toDb()}};
    v.insert(extra);
    insertRow(db, QStringLiteral("CardTypes"), v);
}

// An issued card of `type` with its balances; its chip identifier is
// "CHIP-" + the number.
inline void addCard(db::Database& db, const QString& cardNo, const QString& type, const QString& remain,
                    const QString& gift = "0", const QVariantMap& extra = {})
{
    QVariantMap v{{"CardNo", cardNo},
                  {"IDCardNo", QStringLiteral("CHIP-") + cardNo},
                  {"CardType", type},
                  {"StartDay", QStringLiteral("2025-01-01 00:00:00")},
                  {"EndDay", QStringLiteral("2099-12-31 00:00:00")},
                  {"ReplDay", QStringLiteral("2025-01-01")},
                  {"RemainNum", Money::parse(remain).toDb()},
                  {"GiftMoney", Money::parse(gift).toDb()},
                  {"JiFen", Money().toDb()},
                  {"LockMoney", Money().toDb()},
                  {"UseMoney", Money().toDb()},
                  {"UseTimes", 0}};
    v.insert(extra);
    insertRow(db, QStringLiteral("Cards"), v);
}

// An item of kind "保健" held on a card; returns its ID (CardItem_ID).
inline qint64 addCardItem(db::Database& db, const QString& cardNo, const QString& priceId, bool gift,
                          const QString& remain, const QString& itemMoney, const QVariantMap& extra = {})
{
    QVariantMap v{{"CardNo", cardNo},
                  {"PriceType", QStringLiteral("保健")},
                  {"PriceID", priceId},
                  {"FreeBL", gift ? 1 : 0},
                  {"AllNum", Money::parse(remain).toDb()},
                  {"RemainNum", Money::parse(remain).toDb()},
                  {"ItemMoney", Money::parse(itemMoney).toDb()}};
    v.insert(extra);
    insertRow(db, QStringLiteral("Card_Item_Prices"), v);
    return db.lastInsertId();
}

} // namespace cardvenue
