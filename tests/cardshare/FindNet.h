#pragma once

// The venue of the look-up and query tests: this station is workstation 1 of
// the network; the stand-in service (on a connection of its own) keeps cards
// of workstations 2 and 3. The venue's database is the program's shared
// connection, as the windows use it, after the start-up upgrade (which makes
// the table of SMS check codes); "sms" adds the SMS queue.
#include "ScriptedBoxes.h"
#include "ShareService.h"
#include "TestDb.h"
#include "PricedVenue.h"
#include "core/LoginState.h"
#include "venue/BaseSchema.h"

#include <memory>

struct FindNet {
    explicit FindNet(const QString& engine, const QStringList& groups = {})
        : t(engine), v(t.share()), svcDb(t.openAnother()), svc(*svcDb, 1)
    {
        if (!groups.isEmpty()) venue::createBaseSchema(db(), groups);
        db().exec(QStringLiteral("INSERT INTO CardShare_Client_Workstation_OwnSet(WorkStationID) VALUES (1)"));
        svc.addWorkstation(1, QStringLiteral("本店"));
        svc.addWorkstation(2, QStringLiteral("东城店"));
        svc.addWorkstation(3, QStringLiteral("西城店"));
        CurUserCode = TestVenue::CashierCode;
        PCName = QStringLiteral("TILL-1");
    }
    db::Database& db() { return t.db(); }

    // The service's next answer to a command, misbehaving so.
    static cardsharesvc::Misbehaviour how(cardsharesvc::Misbehaviour::Kind kind, int delayMs = 50)
    {
        cardsharesvc::Misbehaviour m;
        m.kind = kind;
        m.delayMs = delayMs;
        return m;
    }

    // A valid issued card of another workstation.
    static cardsharesvc::Card card(qint32 wkid, const QString& chip, const QString& cardNo,
                                   const QString& name = QStringLiteral("王先生"),
                                   const QString& tele = QStringLiteral("13800000001"))
    {
        cardsharesvc::Card c;
        c.wkid = wkid;
        c.idCardNo = chip;
        c.cardNo = cardNo;
        c.cardType = QStringLiteral("JK");
        c.cardTypeName = QStringLiteral("金卡");
        c.clientName = name;
        c.tele = tele;
        c.birthday = QStringLiteral("1980-05-06");
        c.startDay = QStringLiteral("2026-01-01");
        c.endDay = QStringLiteral("2027-12-31");
        c.replDay = QStringLiteral("2026-01-01");
        c.remain = Money::fromInt(1000);
        c.gift = Money::fromInt(100);
        c.jifen = Money::fromInt(50);
        c.brokeRate = Money::parse(QStringLiteral("0.85"));
        return c;
    }

    TestDb t;
    UpgradedVenue v;
    std::unique_ptr<db::Database> svcDb;
    cardsharesvc::ShareService svc;
    ScriptedBoxes boxes;
};
