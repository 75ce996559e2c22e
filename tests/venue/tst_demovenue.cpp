#include "TestDb.h"
#include "TestVenue.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <QProcess>
#include <QTest>

class TestDemoVenue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void demoVenueIsUsable_data() { ENGINE_DATA(); }
    void demoVenueIsUsable();
    void commandLineProgram_data() { ENGINE_DATA(); }
    void commandLineProgram();
    void codesCompareIgnoringCase_data() { ENGINE_DATA(); }
    void codesCompareIgnoringCase();
};

namespace {

int count(db::Database& db, const QString& sql, const QVariantList& params = {})
{
    return db.scalar(sql, params).toInt();
}

// What the login accepts: an available user with this password whose role has
// the cashier-station right.
bool canLogIn(db::Database& db, const QString& code, const QString& password)
{
    const db::RecordSet rs = db.query(QStringLiteral(
        "SELECT Users.PassWord, Roles.ViriZad FROM Users INNER JOIN Roles ON Users.RoleID = Roles.RoleId "
        "WHERE Users.Availability = 1 AND Users.UserCode = ?"), {code});
    return !rs.isEmpty() && rs.first().text(QStringLiteral("PassWord")).trimmed() == password
        && rs.first().toInt(QStringLiteral("ViriZad")) == 1;
}

void checkDemo(db::Database& db)
{
    QVERIFY(canLogIn(db, QString::fromLatin1(venue::DemoCashierCode), QString::fromLatin1(venue::DemoCashierPassword)));
    QVERIFY(canLogIn(db, QString::fromLatin1(venue::DemoSecondCashierCode),
                     QString::fromLatin1(venue::DemoSecondCashierPassword)));
    QVERIFY(canLogIn(db, QString::fromLatin1(venue::DemoSupervisorCode),
                     QString::fromLatin1(venue::DemoSupervisorPassword)));
    QVERIFY(!canLogIn(db, QStringLiteral("301"), QStringLiteral("301")));
    QCOMPARE(count(db, "SELECT Roles.HouTai FROM Users INNER JOIN Roles ON Users.RoleID = Roles.RoleId "
                       "WHERE Users.UserCode = ?", {QString::fromLatin1(venue::DemoSupervisorCode)}), 1);

    // Every pending line belongs to an issued, usable tag and a priced item,
    // and carries its amount.
    const db::RecordSet lines = db.query(QStringLiteral(
        "SELECT Center_Orders.HandCode, Center_Orders.ItemNum, Center_Orders.ItemMoney, Prices.Price "
        "FROM Center_Orders INNER JOIN Prices ON Center_Orders.PriceId = Prices.PriceID "
        "WHERE Center_Orders.OrderID = 0 AND Center_Orders.BillID = 0"));
    QCOMPARE(lines.size(), count(db, "SELECT COUNT(*) FROM Center_Orders"));
    QVERIFY(lines.size() >= 8);
    QSet<QString> tags;
    for (const db::Row& r : lines) {
        tags << r.text(QStringLiteral("HandCode"));
        QCOMPARE(r.money(QStringLiteral("ItemMoney")), r.money(QStringLiteral("Price")) * r.money(QStringLiteral("ItemNum")));
    }
    QCOMPARE(tags.size(), 4);
    for (const QString& tag : tags) {
        QCOMPARE(count(db, "SELECT COUNT(*) FROM HandKeys WHERE COALESCE(PauseBL, 0) = 0 AND HandCode = ?", {tag}), 1);
        QCOMPARE(count(db, "SELECT COUNT(*) FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode = ?", {tag}), 1);
    }
    // A technician at work in a room, and one clocked off.
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Center_Orders WHERE EmpCode <> '' AND WorkStartTime IS NOT NULL "
                       "AND WorkEndTime IS NULL AND DZOK = 0"), 1);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Center_Orders WHERE EmpCode <> '' AND WorkEndTime IS NOT NULL "
                       "AND DZOK = 1"), 1);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM VW_Lock_House_Emp WHERE Emp_LockType = 'emp'"), 2);

    // The main window's tree: rooms with their technicians (and one room
    // without any), items without a technician, and the guests on the
    // premises, one of whom has ordered nothing yet.
    QStringList rooms;
    for (const db::Row& r : db.query(QStringLiteral("SELECT DISTINCT HouseCode, EmpCode FROM Center_Orders "
                                                    "WHERE BillID <= 0 AND HouseCode <> '' ORDER BY HouseCode, EmpCode")))
        rooms << r.text(QStringLiteral("HouseCode")) + u'/' + r.text(QStringLiteral("EmpCode"));
    QCOMPARE(rooms, QStringList({"101/08", "102/", "V01/", "V01/12"}));
    QVERIFY(count(db, "SELECT COUNT(DISTINCT PriceID) FROM Center_Orders WHERE BillID <= 0 "
                      "AND COALESCE(EmpCode, '') = ''") >= 4);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Hand_Send_Recv WHERE BackTime IS NULL"), tags.size() + 1);

    // A massage in a room brings its room type's fee (the room-fee query of
    // the working bill finds one for each), and no room fee is ordered as an
    // item of its own besides.
    for (const db::Row& r : db.query(QStringLiteral("SELECT HouseCode, PriceId FROM Center_Orders "
                                                    "WHERE EmpCode <> '' AND HouseCode <> ''"))) {
        const QString fee = db.scalar(QStringLiteral(
            "SELECT HouseType_Prices.TypePriceID FROM HouseType_Prices INNER JOIN HouseTypes "
            "ON HouseType_Prices.HouseType = HouseTypes.HouseType INNER JOIN Houses ON HouseTypes.HouseType = "
            "Houses.HouseType WHERE HouseType_Prices.ItemPriceID = ? AND Houses.HouseCode = ?"),
            {r.value(QStringLiteral("PriceId")), r.value(QStringLiteral("HouseCode"))}).toString();
        QVERIFY2(count(db, "SELECT COUNT(*) FROM Prices WHERE PriceID = ? AND Price > 0", {fee}) == 1,
                 qPrintable(r.text(QStringLiteral("HouseCode"))));
    }
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Center_Orders WHERE PriceId IN "
                       "(SELECT TypePriceID FROM HouseType_Prices)"), 0);

    // Time-period prices with a one-unit tier carrying the unit's length.
    QVERIFY(count(db, "SELECT COUNT(*) FROM Multi_Times INNER JOIN MultiTime_Prices "
                      "ON Multi_Times.ID = MultiTime_Prices.Multi_Time_ID "
                      "WHERE MultiTime_Prices.ItemNum = 1 AND COALESCE(MultiTime_Prices.TimeLen, 0) > 0 "
                      "AND Multi_Times.StartTime <> '' AND Multi_Times.EndTime <> ''") >= 2);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM MultiTime_Prices WHERE ItemNum > 1"), 3);
    // Every time-priced item is enabled for its periods and in a price group
    // of its own: a period changed in the price view prices its next bill.
    QCOMPARE(count(db, "SELECT COUNT(DISTINCT Prices.PriceID) FROM Prices INNER JOIN MultiTime_Prices "
                       "ON Prices.PriceID = MultiTime_Prices.PriceID WHERE COALESCE(Prices.MTPriceEnable, 0) = 1 "
                       "AND COALESCE(Prices.MtPriceGroup, '') <> ''"),
             count(db, "SELECT COUNT(DISTINCT PriceID) FROM MultiTime_Prices"));
    QCOMPARE(count(db, "SELECT COUNT(DISTINCT MtPriceGroup) FROM Prices WHERE MtPriceGroup <> ''"), 2);

    // Cash, a bank card, and a foreign currency in the older form, used by a
    // bill so that the station's first start turns it into a payment method.
    QCOMPARE(count(db, "SELECT COUNT(*) FROM PayMents WHERE PayMentName IN ('现金', '银行卡', '贵宾卡付款')"), 3);
    QCOMPARE(count(db, "SELECT COUNT(DISTINCT CurrencyID) FROM Bills_Currency"), 2);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Currencies WHERE CurrencyId = 2 AND ExchangeRate < 1"), 1);
    QCOMPARE(Money::fromDb(db.scalar("SELECT SUM(Left_Money) FROM Bills_Currency")),
             Money::fromDb(db.scalar("SELECT SUM(RecvMoney) FROM Bills")));
}

} // namespace

void TestDemoVenue::demoVenueIsUsable()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    venue::createBaseSchema(t.db());
    venue::fillDemoVenue(t.db());
    checkDemo(t.db());
    if (QTest::currentTestFailed()) return;

    // Filled once only: a second fill clashes and leaves the first intact.
    const int users = count(t.db(), "SELECT COUNT(*) FROM Users");
    QVERIFY_THROWS_EXCEPTION(db::DbError, venue::fillDemoVenue(t.db()));
    QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Users"), users);
    QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Center_Orders WHERE HandCode = 'A01'"), 2);
}

void TestDemoVenue::commandLineProgram()
{
    QFETCH(QString, engine);
    // An empty database, named to the program as its engine's option.
    TestDb t(engine);
    const QStringList target = t.db().engine() == db::Engine::Sqlite
        ? QStringList{"--sqlite", t.info().database}
        : QStringList{"--pg", t.info().toConninfo()};
    auto run = [](const QStringList& args, QString* err = nullptr) {
        QProcess p;
        p.start(QStringLiteral(CASHIER_VENUE_BIN), args);
        if (!p.waitForFinished(60000)) return -1;
        if (err) *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };

    QString err;
    QVERIFY2(run(target + QStringList{"--demo", "--with", "hotel"}, &err) == 0, qPrintable(err));
    checkDemo(t.db());
    QVERIFY(t.db().tableExists("HM_Users"));
    QVERIFY(!t.db().tableExists("mr_U_login"));
    QVERIFY(!t.db().tableExists("SMS_BatchSend"));
    if (QTest::currentTestFailed()) return;

    // An order station's line carries its amount, which the cashier station
    // keeps; one left unpriced is priced there, by its periods.
    QVERIFY2(run(target + QStringList{"--add-order", "A05", "101", "--emp", "08"}, &err) == 0, qPrintable(err));
    QVERIFY2(run(target + QStringList{"--add-order", "A05", "101", "--emp", "08", "--unpriced"}, &err) == 0,
             qPrintable(err));
    QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Center_Orders WHERE HandCode = 'A05' AND ItemMoney IS NULL"), 1);
    QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Center_Orders WHERE HandCode = 'A05' AND ItemMoney = 98"), 1);
    QVERIFY(run(target + QStringList{"--unpriced"}, &err) != 0);

    // An existing venue is never touched.
    const int users = count(t.db(), "SELECT COUNT(*) FROM Users");
    QVERIFY(run(target + QStringList{"--demo"}, &err) != 0);
    QVERIFY2(err.contains("not empty"), qPrintable(err));
    QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Users"), users);

    // Wrong use: no database, both databases, an unknown group.
    QVERIFY(run({"--demo"}, &err) != 0);
    QVERIFY(run({"--sqlite", "x.db", "--pg", "dbname=x"}, &err) != 0);
    QVERIFY(run(target + QStringList{"--with", "beauty,casino"}, &err) != 0);
    QVERIFY2(err.contains("casino"), qPrintable(err));
}

// The older database compares codes ignoring letter case: a hand tag typed
// "a01" finds "A01", through the statements the station uses.
void TestDemoVenue::codesCompareIgnoringCase()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    db::Database& db = t.db();
    v.addHandTagWithLine(TestVenue::HandTag, TestVenue::Goods, Money::fromInt(2));
    db.exec("INSERT INTO Houses (HouseCode, HouseType) VALUES ('V01', ?)", {TestVenue::RoomType});
    db.exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList) VALUES ('A03', '/A01/A02/')");

    const QString typed = QStringLiteral("a01");
    QCOMPARE(count(db, "SELECT COUNT(*) FROM HandKeys WHERE COALESCE(PauseBL, 0) = 0 AND HandCode = ?", {typed}), 1);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode = ?", {typed}), 1);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Center_Orders INNER JOIN Prices ON Center_Orders.PriceId = Prices.PriceID "
                       "WHERE Center_Orders.OrderID = 0 AND Center_Orders.HandCode = ?", {typed}), 1);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Hand_Treat WHERE Treat_HandList LIKE ?", {"%/" + typed + "/%"}), 1);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Houses WHERE HouseCode = ?", {"v01"}), 1);
    QCOMPARE(count(db, "SELECT COUNT(*) FROM HandKeys WHERE HandCode IN (?, ?)", {typed, "A02"}), 2);
    // The key is the code whatever its case: "a01" is no second tag.
    QVERIFY_THROWS_EXCEPTION(db::DbError, venue::addHandKey(db, typed, TestVenue::HandType));
    // Passwords are not codes: their letter case counts.
    db.exec("UPDATE Users SET PassWord = 'Abc' WHERE UserCode = ?", {TestVenue::CashierCode});
    QCOMPARE(count(db, "SELECT COUNT(*) FROM Users WHERE PassWord = 'abc'"), 0);
}

QTEST_GUILESS_MAIN(TestDemoVenue)
#include "tst_demovenue.moc"
