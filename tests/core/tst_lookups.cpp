/*
 * Checks the functions that turn codes and ids into display names, and the one that fills a combo
 * box from a query, against a test database. The _data slots supply the engine, and a test body
 * runs once per data row. The lookups take no database argument, so a test builds TestDb and calls
 * share() before the first lookup. On top of the TestVenue rows the tests add NULL, empty and
 * missing values, where the fallbacks differ from lookup to lookup.
 */
#include "TestDb.h"
#include "TestVenue.h"
#include "core/Lookups.h"
#include "core/Names.h"
#include "core/TextCodes.h"
#include "platform/db/Dialect.h"

#include <QTest>

using db::ColumnType;

namespace {

// Has just the two members FillCombo is exercised through, so no widget is needed. It is passed
// both by reference and by pointer below.
struct FakeCombo {
    QStringList items;
    void clear() { items.clear(); }
    void addItem(const QString& s) { items << s; }
};

} // namespace

class TestLookups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data() { ENGINE_DATA(); }
    void names();
    void workStations_data() { ENGINE_DATA(); }
    void workStations();
    void fillCombo_data() { ENGINE_DATA(); }
    void fillCombo();
};

void TestLookups::names()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    db::Database& d = t.db();
    const db::Dialect& x = d.dialect();
    // Created by the start-up upgrade.
    if (!d.tableExists("Contracts"))
        d.exec(QStringLiteral("CREATE TABLE Contracts (ID %1, ContractName %2)")
                   .arg(x.columnType(ColumnType::Identity), x.columnType(ColumnType::VarChar, 60)));
    // No ID is given: the identity column must hand out 1, which GetContractName(1) relies on, and
    // 2 stays unused.
    d.exec("INSERT INTO Contracts (ContractName) VALUES ('东方旅行社')");
    d.exec("INSERT INTO Users (UserCode, PassWord, ChineseName, RoleID) VALUES ('555', '1', '', 1)");
    // NULL and '' part ways here: '09' falls back to its own code, while '08' yields an empty
    // text.
    d.exec("INSERT INTO PayMents (PayMentCode, PayMentName) VALUES ('09', NULL), ('08', '')");
    d.exec("UPDATE Prices SET Depart_Name = NULL WHERE PriceID = ?", {TestVenue::Goods});
    // Kind 1 tests an empty name and kind 2 a filled one; 0 and 3 get no row here and must give
    // the default name.
    d.exec("INSERT INTO TimeKind (TimeType, TimeName) VALUES (1, ''), (2, '加钟')");

    QCOMPARE(GetChineseName(TestVenue::CashierCode), TestVenue::CashierName);
    QCOMPARE(GetChineseName("555"), QString()); // an empty name is no name
    QCOMPARE(GetChineseName("nobody"), QString());
    QCOMPARE(GetPriceName(TestVenue::Goods), QStringLiteral("可乐"));
    QCOMPARE(GetPriceName("x'1"), QString()); // a quote is bound, not pasted
    QCOMPARE(GetDepartName(TestVenue::Massage), QStringLiteral("足疗部"));
    QCOMPARE(GetDepartName(TestVenue::Goods), QString());
    QCOMPARE(GetPayMentName(TestVenue::Cash), QStringLiteral("现金"));
    QCOMPARE(GetPayMentName("77"), QStringLiteral("77"));
    QCOMPARE(GetPayMentName("09"), QStringLiteral("09"));
    QCOMPARE(GetPayMentName("08"), QString()); // an empty name is the method's name
    QCOMPARE(GetContractName(1), QStringLiteral("东方旅行社"));
    QCOMPARE(GetContractName(2), QString());
    QCOMPARE(GetHandType("a01"), TestVenue::HandType); // tags compare ignoring case
    QCOMPARE(GetHandType("Z99"), QString());
    QCOMPARE(GetHandTypeName(TestVenue::HandTag), QStringLiteral("男宾"));
    QCOMPARE(GetHandTypeName("Z99"), QString());
    QCOMPARE(GetEmpName(TestVenue::Technician), QStringLiteral("张敏"));
    QCOMPARE(GetEmpName("99"), QString());
    QCOMPARE(GetTimeKindName(1), QStringLiteral("排钟")); // empty name counts as missing
    QCOMPARE(GetTimeKindName(2), QStringLiteral("加钟"));
    QCOMPARE(GetTimeKindName(0), QStringLiteral("点钟"));
    QCOMPARE(GetTimeKindName(3), QStringLiteral("点钟"));
}

void TestLookups::workStations()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    db::Database& d = t.db();
    // The shared-card tables may be missing altogether, even inside a transaction.
    d.begin();
    QCOMPARE(GetOwnWorkStationID(), 0);
    // Shows that the lookup on a missing table left the transaction usable. On an engine where a
    // failed statement aborts the transaction, this statement would fail.
    d.exec("CREATE TABLE Probe (ID INTEGER)");
    d.commit();

    TestVenue v(d);
    QCOMPARE(GetOwnWorkStationID(), 0);
    d.exec("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (NULL)");
    QCOMPARE(GetOwnWorkStationID(), 0);
    d.exec("UPDATE CardShare_Client_Workstation_OwnSet SET WorkStationID = 17");
    QCOMPARE(GetOwnWorkStationID(), 17);

    // NULL, '' and a missing row (20) all fall back to the number as text, unlike GetPayMentName,
    // which keeps an empty name.
    d.exec("INSERT INTO CardShare_Client_WorkstationList (WorkStationID, WorkStationName) VALUES (17, '总店'), (18, NULL), (19, '')");
    QCOMPARE(GetWorkStationName(17), QStringLiteral("总店"));
    QCOMPARE(GetWorkStationName(18), QStringLiteral("18"));
    QCOMPARE(GetWorkStationName(19), QStringLiteral("19"));
    QCOMPARE(GetWorkStationName(20), QStringLiteral("20"));
}

void TestLookups::fillCombo()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    t.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName) VALUES ('09', NULL)");
    const QString sql = QStringLiteral("SELECT PayMentCode, PayMentName FROM PayMents WHERE PayMentCode <> ? ORDER BY PayMentCode");

    FakeCombo combo;
    combo.items << "old";
    // Mode 2 drops "old" and joins both columns with two spaces; the NULL name leaves "09  " with
    // its blanks.
    FillCombo(sql, 2, combo, {TestVenue::Cash});
    QCOMPARE(combo.items, QStringList({"02  银行卡", "09  "}));
    // Mode 1 appends the first column without clearing, so the two earlier entries stay in front.
    FillCombo(sql, 1, &combo, {TestVenue::BankCard});
    QCOMPARE(combo.items, QStringList({"02  银行卡", "09  ", "01", "09"}));
    // Mode 0 clears too, and a NULL first column adds no entry, not even a blank one.
    FillCombo(QStringLiteral("SELECT NULL AS A, PayMentName FROM PayMents"), 0, combo);
    QCOMPARE(combo.items, QStringList());

    combo.items = QStringList{"kept"};
    // The query has to succeed before the list is cleared; clearing first would lose "kept".
    QVERIFY_THROWS_EXCEPTION(db::DbError, FillCombo(QStringLiteral("SELECT Nope FROM PayMents"), 0, combo));
    QCOMPARE(combo.items, QStringList{"kept"});
}

QTEST_GUILESS_MAIN(TestLookups)
#include "tst_lookups.moc"
