#pragma once

#include "platform/money/Money.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Database; }

// The shared fixture of the database tests: a small venue built in code on a
// fresh database (TestDb), once per run and copied for each test. It creates the base schema (the older form that the
// start-up upgrade meets; optional groups off unless asked for) and a handful
// of rows named by the constants below. Each test adds only what shows its
// case, with the helpers or its own statements.
//
//   TestDb t(engine);
//   TestVenue v(t.db());
//   v.addHandTagWithLine(TestVenue::HandTag, TestVenue::Goods, Money::fromInt(2));
class TestVenue {
public:
    explicit TestVenue(db::Database& db, const QStringList& optionalGroups = {});

    // Users and roles: the cashier and the supervisor may use the cashier
    // station; the supervisor's role has the back-office right too; the
    // waiter's role may not log in to the cashier station.
    inline static const QString CashierCode = QStringLiteral("101");
    inline static const QString CashierPassword = QStringLiteral("1234");
    inline static const QString CashierName = QStringLiteral("王丽娟");
    static constexpr int CashierRole = 1;
    inline static const QString SupervisorCode = QStringLiteral("901");
    inline static const QString SupervisorPassword = QStringLiteral("8888");
    inline static const QString SupervisorName = QStringLiteral("陈志强");
    static constexpr int SupervisorRole = 2;
    inline static const QString WaiterCode = QStringLiteral("301");
    inline static const QString WaiterPassword = QStringLiteral("301");
    static constexpr int WaiterRole = 3;

    // Payment methods.
    inline static const QString Cash = QStringLiteral("01");       // 现金
    inline static const QString BankCard = QStringLiteral("02");   // 银行卡

    // Items: the bath ticket (68), a drink (10) and a 60-minute foot massage
    // (98; a fraction of a unit costs 50). No time-period prices.
    inline static const QString Ticket = QStringLiteral("001");
    inline static const QString Goods = QStringLiteral("301");
    inline static const QString Massage = QStringLiteral("101");

    // Rooms of type "01" (普通包房), one technician (张敏) of job "01".
    inline static const QString Room = QStringLiteral("101");
    inline static const QString OtherRoom = QStringLiteral("102");
    inline static const QString RoomType = QStringLiteral("01");
    inline static const QString Technician = QStringLiteral("08");

    // Hand tags A01 to A05 exist (type "01"); none is issued.
    inline static const QString HandTag = QStringLiteral("A01");
    inline static const QString OtherHandTag = QStringLiteral("A02");
    inline static const QString HandType = QStringLiteral("01");

    db::Database& db() { return db_; }

    // Gives the tag to a guest (an open issue record); returns the record's ID.
    qint64 issueHandTag(const QString& handCode, int minutesAgo = 0);
    // A pending order line of the tag on a new order sheet, as an order
    // station writes it; returns the line's Center_Orders ID. A technician
    // makes it a timed line that started `minutesAgo` minutes ago and is
    // still running.
    qint64 addPendingLine(const QString& handCode, const QString& priceId, Money itemNum = Money::fromInt(1),
                          const QString& houseCode = {}, const QString& empCode = {}, int minutesAgo = 0);
    // Issues the tag and adds one pending line to it; returns the line's ID.
    qint64 addHandTagWithLine(const QString& handCode, const QString& priceId, Money itemNum = Money::fromInt(1));

protected:
    // For a fixture that builds more on this venue: `more` runs after the
    // venue's own rows, and the whole is built once per run and copied
    // (TestDb::fromTemplate) under the name `kind`, which must tell apart
    // every variant of what `more` writes (empty: built in place).
    TestVenue(db::Database& db, const QStringList& optionalGroups, const QString& kind,
              const std::function<void(db::Database&)>& more);

private:
    static void build(db::Database& db, const QStringList& optionalGroups);

    db::Database& db_;
};
