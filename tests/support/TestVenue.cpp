/*
 * Fills a test database with the schema and a fixed set of rows, then adds hand tags and order
 * lines to it on request. Construction puts the schema, the venue's rows and a derived fixture's
 * extra rows into one build function, which TestDb either runs or replaces with a copy of an
 * earlier result. The helpers write afterwards through the same connection, so what they add
 * belongs to one test and is in no template. The fixture holds only a reference to the database,
 * which must outlive it.
 */
#include "TestVenue.h"

#include "TestDb.h"

#include "commitoutcome/CommitKeys.h"
#include "platform/db/Database.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

// The kind "venue" is taken by the plain venue: a derived fixture passing it with the same groups
// would share its template and could miss its own rows.
TestVenue::TestVenue(db::Database& db, const QStringList& optionalGroups)
    : TestVenue(db, optionalGroups, QStringLiteral("venue"), {})
{
}

TestVenue::TestVenue(db::Database& db, const QStringList& optionalGroups, const QString& kind,
                     const std::function<void(db::Database&)>& more)
    : db_(db)
{
    const auto buildAll = [&](db::Database& d) {
        build(d, optionalGroups);
        if (more) more(d);
    };
    // The groups are part of the key in the order given: "a" and "b" under "venue" give
    // "venue|a,b", and the reverse order makes a second template. An empty kind skips the template
    // call; a false result means nothing was written, so building here cannot double the rows.
    if (kind.isEmpty() || !TestDb::fromTemplate(db, kind + u'|' + optionalGroups.join(u','), buildAll)) buildAll(db);
}

void TestVenue::build(db::Database& db, const QStringList& optionalGroups)
{
    venue::createBaseSchema(db, optionalGroups);
    // The station's key of each money operation, as its first start makes it.
    db.exec(commitkeys::createTableSql(db.dialect()));
    db.exec(commitkeys::createIndexSql());
    db::Transaction t(db);

    venue::addRole(db, CashierRole, QStringLiteral("收银员"), true, false);
    venue::addRole(db, SupervisorRole, QStringLiteral("收银主管"), true, true);
    venue::addRole(db, WaiterRole, QStringLiteral("服务员"), false, false);
    venue::addUser(db, CashierCode, CashierPassword, CashierName, CashierRole);
    venue::addUser(db, SupervisorCode, SupervisorPassword, SupervisorName, SupervisorRole);
    venue::addUser(db, WaiterCode, WaiterPassword, QStringLiteral("刘小燕"), WaiterRole);

    venue::addPayMent(db, Cash, QStringLiteral("现金"));
    venue::addPayMent(db, BankCard, QStringLiteral("银行卡"));

    // One PriceDef serves all three items, so fields carry over. The massage comes last because
    // its hourNum and halfItemPrice would otherwise stay set for the items after it.
    venue::PriceDef p;
    p.id = Ticket, p.name = QStringLiteral("浴资"), p.type = QStringLiteral("浴资"), p.depart = QStringLiteral("洗浴部");
    p.price = Money::fromInt(68);
    venue::addPrice(db, p);
    p.id = Goods, p.name = QStringLiteral("可乐"), p.type = QStringLiteral("饮品"), p.depart = QStringLiteral("水吧");
    p.price = Money::fromInt(10);
    venue::addPrice(db, p);
    p.id = Massage, p.name = QStringLiteral("中式足疗"), p.type = QStringLiteral("足疗"),
    p.depart = QStringLiteral("足疗部");
    p.price = Money::fromInt(98), p.hourNum = 60, p.halfItemPrice = Money::fromInt(50);
    venue::addPrice(db, p);

    db.exec(QStringLiteral("INSERT INTO HouseTypes (HouseType, TypeName) VALUES (?, '普通包房')"), {RoomType});
    for (const QString& room : {Room, OtherRoom})
        db.exec(QStringLiteral("INSERT INTO Houses (HouseCode, HouseType, BedNum) VALUES (?, ?, 2)"), {room, RoomType});
    db.exec(QStringLiteral("INSERT INTO JobKind (JobCode) VALUES ('01')"));
    db.exec(QStringLiteral("INSERT INTO Employee (EmpCode, EmpName, JobCode) VALUES (?, '张敏', '01')"), {Technician});

    db.exec(QStringLiteral("INSERT INTO HandTypes (HandType, TypeName) VALUES (?, '男宾')"), {HandType});
    // Padding to two digits gives A01 to A05, which HandTag and OtherHandTag rely on.
    for (int i = 1; i <= 5; ++i)
        venue::addHandKey(db, QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), HandType);

    t.commit();
}

qint64 TestVenue::issueHandTag(const QString& handCode, int minutesAgo)
{
    return venue::issueHandTag(db_, handCode, minutesAgo);
}

qint64 TestVenue::addPendingLine(const QString& handCode, const QString& priceId, Money itemNum,
                                 const QString& houseCode, const QString& empCode, int minutesAgo)
{
    venue::PendingLine l;
    l.sheetId = venue::addOrderSheet(db_, QString());
    l.handCode = handCode;
    l.priceId = priceId;
    l.itemNum = itemNum;
    l.houseCode = houseCode;
    l.empCode = empCode;
    // The technician alone decides this: a massage without one gets 0, whatever minutesAgo says.
    l.workSele = empCode.isEmpty() ? 0 : 1;
    l.minutesAgo = minutesAgo;
    l.userCode = WaiterCode;
    return venue::addPendingLine(db_, l);
}

qint64 TestVenue::addHandTagWithLine(const QString& handCode, const QString& priceId, Money itemNum)
{
    issueHandTag(handCode);
    return addPendingLine(handCode, priceId, itemNum);
}
