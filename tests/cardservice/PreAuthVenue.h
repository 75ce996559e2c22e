#pragma once

// Cards to pre-authorise, on the upgraded venue shared as the program's
// connection. Card "8001" is issued and valid to 2099, its password
// "Ab1"; "8002" is issued without a password. Tag A01 is out. The clocks are
// pinned on TestDb::testDay() (TestDb::pinClock): a card's last day is
// judged on the day of the code's own reading of the clock, which is then
// the day a data table laid out.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cardservice/CardPreAuth.h"

#include <QStringList>

struct PreAuthVenue {
    inline static const QString Card = QStringLiteral("8001");
    inline static const QString OtherCard = QStringLiteral("8002");
    inline static const QString PassWord = QStringLiteral("Ab1");

    explicit PreAuthVenue(const QString& engine) : t(engine), v(t.share())
    {
        t.pinClock();
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), Card, "01", "100", "0", {{"PassWord", PassWord}});
        cardvenue::addCard(db(), OtherCard, "01", "50");
        v.issueHandTag(TestVenue::HandTag);
    }
    db::Database& db() { return t.db(); }

    void set(const QString& assignments, const QVariantList& params = {}, const QString& card = Card)
    {
        db().exec("UPDATE Cards SET " + assignments + " WHERE CardNo = ?", QVariantList(params) << card);
    }
    QStringList rows()
    {
        return TestDb::rowsOf(db(), "SELECT ID, CardNo, IDCardNo, HandCode, HouseCode, UserCode, BillID, CancelUser, "
                                    "CASE WHEN CancelTime IS NULL THEN 'open' ELSE 'voided' END "
                                    "FROM Card_Read_Ago ORDER BY ID");
    }
    // A password prompt answering from `answers` ("" once they run out),
    // counting its calls.
    cardservice::AskPassWord prompt(QStringList answers)
    {
        return [this, answers](const QString&) mutable {
            ++prompts;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
    }

    TestDb t;
    PricedVenue v;
    int prompts = 0;
};
