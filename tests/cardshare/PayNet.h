#pragma once

// The venue's station (workstation 1 of the card-sharing network) with the
// stand-in service running and one card of workstation 2 ("东城店"); the
// windows use the shared connection. `debit` runs a whole debit cycle on a
// control of its own and leaves a confirmed voucher.
#include "PayRows.h"
#include "ScriptedBoxes.h"
#include "ShareService.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "cardshare/CardUse.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "core/LoginState.h"
#include "LoadedWait.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace paynet {

inline const QString Chip = QStringLiteral("CHIP01");
inline const QString CardNo = QStringLiteral("R0001");

// A whole debit cycle of card CardNo (chip Chip) on a control of its own,
// confirmed at `now`: the use's ID, or 0 when any step failed.
inline qint64 Debit(db::Database& db, const QString& now, const char* use, const char* gift)
{
    cardshare::RemoteCard_Ctl rc(db);
    QSignalSpy ok(&rc, &cardshare::RemoteCard_Ctl::ConnectServerOK);
    if (!rc.ConnectServer() || !ok.wait(kLoadedWaitMs) || !rc.ConnectServerBL) return 0;
    cardshare::UseAsked a;
    a.optGuid = rc.GetGUID();
    a.cardNo = CardNo;
    a.cardType = QStringLiteral("JK");
    a.useMoney = payrows::m(use);
    a.useGiftMoney = payrows::m(gift);
    a.userCode = CurUserCode;
    QSignalSpy answered(&rc, &cardshare::RemoteCard_Ctl::CardUseOK);
    if (!rc.CardUse(Chip, CardNo, a.useMoney, a.useGiftMoney, Money(), Money(), Money::fromInt(100),
                    Money::fromInt(20), Money::fromInt(10), a.optGuid)
             .isEmpty()
        || !answered.wait(kLoadedWaitMs))
        return 0;
    const cardshare::Confirmation c = cardshare::ConfirmUse(db, a, a.optGuid, rc.C_Info, now);
    return c.ok ? c.id : 0;
}

// The card of workstation 2 ("东城店") the stand-in keeps for these tests.
inline cardsharesvc::Card DemoCard()
{
    cardsharesvc::Card c;
    c.wkid = 2;
    c.idCardNo = Chip;
    c.cardNo = CardNo;
    c.cardType = QStringLiteral("JK");
    c.cardTypeName = QStringLiteral("金卡");
    c.clientName = QStringLiteral("王先生");
    c.remain = Money::fromInt(100);
    c.gift = Money::fromInt(20);
    c.jifen = Money::fromInt(10);
    c.brokeRate = payrows::m("0.8");
    c.replDay = QStringLiteral("2025-01-01");
    c.endDay = QStringLiteral("2030-12-31");
    return c;
}

struct Net {
    explicit Net(const QString& engine) : t(engine), v(t.share()), svcDb(t.openAnother())
    {
        db().exec("DELETE FROM CardShare_Client_Workstation_OwnSet");
        db().exec("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (1)");
        svc = std::make_unique<cardsharesvc::ShareService>(*svcDb, 1);
        svc->addWorkstation(2, QStringLiteral("东城店"));
        svc->addCard(DemoCard());
        if (!svc->start()) qFatal("the stand-in service cannot listen");
    }
    db::Database& db() { return t.db(); }
    QStringList rows(const QString& sql, const QVariantList& p = {}) { return TestDb::rowsOf(db(), sql, p); }
    QString clock() const { return now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

    // A use of `use` + `gift` confirmed by this station; its ID.
    qint64 debit(const char* use, const char* gift) { return Debit(db(), clock(), use, gift); }

    TestDb t;
    TestVenue v;
    std::unique_ptr<db::Database> svcDb;
    std::unique_ptr<cardsharesvc::ShareService> svc;
    ScriptedBoxes boxes;
    QDateTime now = QDateTime::fromString("2026-12-13 10:00:00", "yyyy-MM-dd hh:mm:ss");
};

} // namespace paynet
