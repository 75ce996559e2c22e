/*
 * Sets up a venue database, a card-sharing service and one station control, and lets a test walk
 * an issue or top-up through them. The constructor seeds both sides but opens no connection; up()
 * starts the service and connects the control, so it comes before requestIssue() and
 * requestTopUp(). Those two wait for the service's answer and return its GUID, which
 * issueRequest() or topUpRequest() puts into the confirmation a test then submits. Venue rows are
 * written and read through db(), while the service works through svcDb. rows(), count() and
 * snapshot() show what a step left in the venue's tables.
 */
#pragma once

// The venue, the stand-in of the local card-sharing service on a connection
// of its own (in this process, on a free port), and one station control: what
// the issue, top-up and cancel tests share. The network knows a blank card
// (R2901, price 100), an issued card (R2001) and three top-up templates of
// its owner; two payment methods ask for the supervisor's role.
#include "CommitKeyRows.h"
#include "ScriptedBoxes.h"
#include "ShareService.h"
#include "TestDb.h"
#include "PricedVenue.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/ShareOperation.h"
#include "platform/db/Database.h"
#include "LoadedWait.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

inline Money M(const char* text) { return Money::parse(QString::fromLatin1(text)); }

struct IssueNet {
    // A card has two identifiers: Blank and Chip are stored as idCardNo, BlankNo and CardNo as
    // cardNo. The calls to the service take both, a confirmation only the card number.
    inline static const QString Blank = QStringLiteral("R2901");
    inline static const QString BlankNo = QStringLiteral("2901");
    inline static const QString Chip = QStringLiteral("R2001");
    inline static const QString CardNo = QStringLiteral("2001");
    inline static const QString Guarded1 = QStringLiteral("03"); // 支票, supervisor's role
    inline static const QString Guarded2 = QStringLiteral("04"); // 挂帐, supervisor's role
    // Inserted with Use_Disabled 1 and an empty RoleList, unlike the two guarded methods.
    inline static const QString WxCode = QStringLiteral("05");

    explicit IssueNet(const QString& engine) : t(engine), v(t.share()), svcDb(t.openAnother())
    {
        const QString role = QString::number(TestVenue::SupervisorRole);
        db().exec(QStringLiteral("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, RoleList) VALUES "
                                 "('03', '支票', 0, ?), ('04', '挂帐', 0, ?), ('05', '微信支付', 1, '')"),
                  {role, role});
        // Cleared first so that exactly one own number remains; it must equal the 1 handed to
        // ShareService below.
        db().exec(QStringLiteral("DELETE FROM CardShare_Client_Workstation_OwnSet"));
        db().exec(QStringLiteral("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (1)"));
        svc = std::make_unique<cardsharesvc::ShareService>(*svcDb, 1);
        svc->addWorkstation(2, QStringLiteral("东城店"));
        cardsharesvc::Card blank;
        blank.wkid = 2;
        blank.idCardNo = Blank;
        blank.cardNo = BlankNo;
        blank.cardType = QStringLiteral("JK");
        blank.cardTypeName = QStringLiteral("金卡");
        blank.endDay = QStringLiteral("2099-12-31");
        blank.regSellPrice = Money::fromInt(100);
        svc->addCard(blank);
        // The copy keeps owner 2, card type, end day and the price of 100; only the fields set
        // below tell the issued card from the blank one.
        cardsharesvc::Card c = blank;
        c.idCardNo = Chip;
        c.cardNo = CardNo;
        c.replDay = QStringLiteral("2024-01-01");
        c.clientName = QStringLiteral("王先生");
        c.remain = Money::fromInt(1000);
        c.gift = Money::fromInt(100);
        c.jifen = Money::fromInt(50);
        svc->addCard(c);
        // The name says top up 500, get 50 free, which matches the amounts 500, 500 and 50. Tests
        // pass the same figures to requestTopUp().
        svc->addTemplate({2, 7, QStringLiteral("充500送50"), Money::fromInt(500), Money::fromInt(500),
                          Money::fromInt(50), Money(), 0, QStringLiteral("五百")});
        svc->addTemplate({2, 8, QStringLiteral("充1000送150"), Money::fromInt(1000), Money::fromInt(1000),
                          Money::fromInt(150), Money::fromInt(10), 0, QString()});
        // No gift here: an empty Money stands where the other two templates carry 50 and 150.
        svc->addTemplate({2, 9, QStringLiteral("充300"), Money::fromInt(300), Money::fromInt(300), Money(), Money(), 0,
                          QString()});
        rc = std::make_unique<cardshare::RemoteCard_Ctl>(t.db());
    }
    db::Database& db() { return t.db(); }
    QStringList rows(const QString& sql, const QVariantList& p = {}) { return TestDb::rowsOf(db(), sql, p); }
    int count(const QString& sql, const QVariantList& p = {}) { return db().scalar(sql, p).toInt(); }

    // Starts the service only while it has no port, so a test may start it beforehand or call this
    // again.
    bool up()
    {
        if (!svc->port() && !svc->start()) return false;
        // The spy records only what is emitted after it is attached, so it has to exist before the
        // call that triggers the answer.
        QSignalSpy ok(rc.get(), &cardshare::RemoteCard_Ctl::ConnectServerOK);
        if (!rc->ConnectServer()) return false;
        // The order matters: first() may be read only once wait() has seen a signal, as the list
        // is empty after a timeout.
        return ok.wait(kLoadedWaitMs) && ok.first().at(0).toBool() && rc->ConnectServerBL;
    }

    // Issues the blank card at the service; the request's GUID ("" when no
    // answer came).
    QString requestIssue(const QString& price = QStringLiteral("100"))
    {
        QSignalSpy reg(rc.get(), &cardshare::RemoteCard_Ctl::CardRegOK);
        const QString g = rc->GetGUID();
        // Name and price travel as fields of the control, not as arguments, so they must be set
        // before CardReg().
        rc->C_ClientName = QStringLiteral("赵六");
        rc->C_RegSellPrice = price;
        // A non-empty result means the request was turned down at once, and the wait is skipped.
        if (!rc->CardReg(Blank, BlankNo, g).isEmpty() || !reg.wait(kLoadedWaitMs)) return {};
        return reg.first().at(1).toString();
    }
    // The amounts are not compared with the template here, so a test can also send ones that
    // differ from it.
    QString requestTopUp(qint32 templateId, const QString& name, Money price, Money gain, Money gift)
    {
        QSignalSpy ac(rc.get(), &cardshare::RemoteCard_Ctl::CardACOK);
        const QString g = rc->GetGUID();
        if (!rc->CardAC(Chip, CardNo, templateId, name, price, gain, gift, Money(), g).isEmpty() || !ac.wait(kLoadedWaitMs))
            return {};
        return ac.first().at(1).toString();
    }

    cardshare::ConfirmRequest issueRequest(const QString& guid, Money collected)
    {
        cardshare::ConfirmRequest r;
        r.optType = cardshare::OptIssue;
        r.guid = guid;
        r.cardNo = BlankNo;
        // Equals the blank card's price and requestIssue()'s default. `collected` is separate:
        // passing 60 makes a confirmation 40 short of the price.
        r.sellPrice = Money::fromInt(100);
        r.columns = {{QStringLiteral("CardType"), QStringLiteral("JK")},
                     {QStringLiteral("ClientName"), QStringLiteral("赵六")},
                     {QStringLiteral("Cu_CardMoney"), Money().toDb()},
                     {QStringLiteral("Cu_JiFen"), Money().toDb()}};
        r.saleUser = TestVenue::CashierCode;
        r.curUser = TestVenue::CashierCode;
        r.money.collected = collected;
        r.money.singleCode = TestVenue::Cash;
        return r;
    }

    // The top-up of card CardNo by template `templateId` answered under
    // `guid`, `collected` in cash.
    static cardshare::ConfirmRequest topUpRequest(const QString& guid, qint32 templateId, Money price, Money collected)
    {
        cardshare::ConfirmRequest r;
        r.optType = cardshare::OptTopUp;
        r.guid = guid;
        r.cardNo = CardNo;
        r.sellPrice = price;
        r.templateId = templateId;
        // GainMoney is filled from the price, which fits the seeded templates because each gains
        // what it costs, such as 300 for 300.
        r.columns = {{QStringLiteral("CardType"), QStringLiteral("JK")},
                     {QStringLiteral("ClientName"), QStringLiteral("王先生")},
                     {QStringLiteral("GainMoney"), price.toDb()}};
        r.curUser = TestVenue::CashierCode;
        r.saleUser = QString(""); // no sale user is stored as ''
        r.money.collected = collected;
        r.money.singleCode = TestVenue::Cash;
        return r;
    }

    // A paid mobile order of `amount` (WeChat); its ID.
    qint64 paidOrder(const char* amount)
    {
        db().exec(QStringLiteral("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (1, ?, 1, 0)"),
                  {M(amount).toDb()});
        // Must directly follow the insert on the same connection, before another insert changes
        // the last ID.
        return db().lastInsertId();
    }

    // Runs `what` once on the statement that starts with `prefix`, before it.
    std::shared_ptr<bool> onceBefore(const QString& prefix, std::function<void()> what)
    {
        // Shared because the observer outlives this call. The flag is set before `what` runs, so
        // statements `what` issues on this connection cannot trigger it again.
        auto done = std::make_shared<bool>(false);
        db().setStatementObserver([done, prefix, what](const QString& sql, const QVariantList&) {
            if (*done || !sql.trimmed().startsWith(prefix)) return;
            *done = true;
            what();
        });
        // Lets the test check that the awaited statement really came.
        return done;
    }

    // Every row the confirmation may touch, its key included, to show a
    // refusal left nothing.
    QStringList snapshot()
    {
        // Take one before and one after the attempt and compare them; the fixed order by ID makes
        // equal contents give equal lists.
        return rows(QStringLiteral("SELECT ID, OptType, CardNo, SourceRunTime, UserCode, SaleUser, ClientName, "
                                   "CancelSourceGUID FROM CardShare_Client_OptList ORDER BY ID"))
               + rows(QStringLiteral("SELECT SourceID, RecvType, PayMentCode, Cy_Money, AuthUser FROM Other_RecvList "
                                     "ORDER BY ID"))
               + rows(QStringLiteral("SELECT ID, Recv_Type, Recv_SourceID FROM MobilePay_List ORDER BY ID"))
               + commitkeyrows::all(db());
    }

    // Declaration order is construction order: v and svcDb are made from t. Destruction runs
    // backwards, so the control and the service go before the connections they were given.
    TestDb t;
    UpgradedVenue v;
    std::unique_ptr<db::Database> svcDb;
    std::unique_ptr<cardsharesvc::ShareService> svc;
    std::unique_ptr<cardshare::RemoteCard_Ctl> rc;
    ScriptedBoxes boxes;
};
