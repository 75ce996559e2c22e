#pragma once

// A card with items to convert, on the upgraded venue shared as the
// program's connection, the cashier logged in.
#include "CardVenue.h"
#include "CommitKeyRows.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cardservice/CardItemConvert.h"
#include "cardservice/CardOperations.h"
#include "core/SystemSetup.h"

inline const QString Now = QStringLiteral("2025-06-11 10:20:30");
inline const QString Card = QStringLiteral("8001");

// Card 8001: 100 in money, 10 gift money, 5 points; items P01 (2 units at
// 30), P02 (0.5 unit at 45), P03 (3 units without book value), P04 used up.
struct ConvertVenue {
    explicit ConvertVenue(const QString& engine) : t(engine), v(t.share())
    {
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), Card, "01", "100", "10", {{"JiFen", Money::fromInt(5).toDb()}});
        p01 = item("P01", "2", "30");
        p02 = item("P02", "0.5", "45");
        p03 = item("P03", "3", "0");
        item("P04", "0", "20");
        SaveSystemSetup(db(), cardservice::SetupMain, cardservice::ConvertRolesSetting, QString());
    }
    db::Database& db() { return t.db(); }
    qint64 item(const QString& id, const QString& remain, const QString& book)
    {
        return cardvenue::addCardItem(db(), Card, id, false, remain, "0", {{"AccountMoney", Money::parse(book).toDb()}});
    }
    void set(const QString& assignments, const QVariantList& params = {})
    {
        db().exec("UPDATE Cards SET " + assignments + " WHERE CardNo = ?", QVariantList(params) << Card);
    }
    QStringList snapshot()
    {
        return TestDb::rowsOf(db(), "SELECT CardNo, RemainNum, GiftMoney, JiFen FROM Cards ORDER BY CardNo") +
               TestDb::rowsOf(db(), "SELECT ID, RemainNum FROM Card_Item_Prices ORDER BY ID") +
               TestDb::rowsOf(db(), "SELECT * FROM Card_Item_UseList ORDER BY ID") +
               TestDb::rowsOf(db(), "SELECT * FROM Card_UseList ORDER BY ID") +
               TestDb::rowsOf(db(), "SELECT * FROM Card_ItemConvertMoney ORDER BY ID") + commitkeyrows::all(db());
    }

    TestDb t;
    PricedVenue v;
    qint64 p01 = 0, p02 = 0, p03 = 0;
};

