#pragma once

// Cards to pause and resume, on the upgraded venue shared as the program's
// connection, the cashier logged in. Card "8001" is issued, valid to 2099,
// holds 100 in money and 5 points; "8002" is another issued card.
#include "CardVenue.h"
#include "CommitKeyRows.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardPause.h"
#include "core/SystemSetup.h"

struct PauseVenue {
    inline static const QString Card = QStringLiteral("8001");
    inline static const QString OtherCard = QStringLiteral("8002");

    explicit PauseVenue(const QString& engine) : t(engine), v(t.share())
    {
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), Card, "01", "100", "10", {{"JiFen", Money::fromInt(5).toDb()}});
        cardvenue::addCard(db(), OtherCard, "01", "500");
        // The settings exist, so that reading them writes nothing.
        setRoles(cardservice::PauseRolesSetting, {});
        setRoles(cardservice::ResumeRolesSetting, {});
        SaveSystemSetup(db(), cardservice::SetupMain, cardservice::PauseExtendSetting, QStringLiteral("是"));
    }
    db::Database& db() { return t.db(); }

    void setRoles(const QString& setting, const QString& roles)
    {
        SaveSystemSetup(db(), cardservice::SetupMain, setting, roles);
    }
    void set(const QString& assignments, const QVariantList& params = {}, const QString& card = Card)
    {
        db().exec("UPDATE Cards SET " + assignments + " WHERE CardNo = ?", QVariantList(params) << card);
    }
    // A card paused at `at` by the cashier, as the pause writes it.
    void paused(const QString& at, const QString& card = Card)
    {
        set("PauseTime = ?, PauseUser = ?", {at, TestVenue::CashierCode}, card);
    }
    QString cardValue(const QString& column, const QString& card = Card)
    {
        return db().scalar("SELECT " + column + " FROM Cards WHERE CardNo = ?", {card}).toString();
    }
    // What a pause or its end may touch, its key included.
    QStringList snapshot()
    {
        return TestDb::rowsOf(db(), "SELECT CardNo, PauseTime, PauseUser, EndDay, RemainNum, JiFen FROM Cards ORDER BY CardNo") +
               TestDb::rowsOf(db(), "SELECT * FROM Card_UseList ORDER BY ID") +
               TestDb::rowsOf(db(), "SELECT * FROM Card_PauseList ORDER BY ID") +
               TestDb::rowsOf(db(), "SELECT Main_Item, Sub_Item, Item_Value FROM System_Setup ORDER BY Sub_Item") +
               commitkeyrows::all(db());
    }

    TestDb t;
    PricedVenue v;
};
