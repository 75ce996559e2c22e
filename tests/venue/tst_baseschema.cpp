/*
 * Tests the reading of the schema text and the creation of a database from the schema. The parser
 * is tried on a small text with two deliberate mistakes, then on the built-in schema file, which
 * must give no errors. The other tests look through the definitions from baseSchema(), or run
 * createBaseSchema() on a TestDb of their own and check the tables, columns, optional groups and
 * unique keys it leaves. Qt Test runs a slot once for each row that its matching _data slot adds.
 */
#include "TestDb.h"
#include "venue/BaseSchema.h"

#include <QTest>

class TestBaseSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesItsOwnForm();
    void schemaFileIsClean();
    // ENGINE_DATA() has to supply the "engine" column the test fetches. naturalKeys_data() adds
    // that column itself, because its rows carry statements too.
    void createsEveryTable_data() { ENGINE_DATA(); }
    void createsEveryTable();
    void isTheOlderForm_data();
    void isTheOlderForm();
    void optionalGroupsOnlyWhenAsked_data() { ENGINE_DATA(); }
    void optionalGroupsOnlyWhenAsked();
    void naturalKeys_data();
    void naturalKeys();
};

void TestBaseSchema::parsesItsOwnForm()
{
    QList<venue::SchemaError> errors;
    const auto tables = venue::parseSchema(
        "# comment\n"
        "table Users\n"
        "  UserCode varchar(12) nocase key\n"
        "  Money    money default 0\n"
        "  Bad      varchar\n"
        "  Odd      int sideways\n"
        "table mr_U_login optional beauty\n"
        "  UserName varchar(20)\n"
        "view V_Users\n"
        "  sql SELECT UserCode\n"
        "  sql FROM Users\n",
        &errors);
    // A failed QCOMPARE returns from the test, so the size checks keep the indexing below within
    // bounds. The view counts as a table here.
    QCOMPARE(tables.size(), 3);
    QCOMPARE(tables[0].columns.size(), 3);
    QVERIFY(tables[0].columns[0].nocase && tables[0].columns[0].key);
    QCOMPARE(tables[0].columns[0].width, 12);
    QCOMPARE(tables[0].columns[1].defaultValue, QString("0"));
    QCOMPARE(tables[1].optionalGroup, QString("beauty"));
    // The sql lines of a view are joined with a single space.
    QCOMPARE(tables[2].viewSql, QString("SELECT UserCode FROM Users"));
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[0].line, 5);
}

void TestBaseSchema::schemaFileIsClean()
{
    QFile f(":/venue/base-schema.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<venue::SchemaError> errors;
    venue::parseSchema(QString::fromUtf8(f.readAll()), &errors);
    // Collecting the messages first lets one failed run list every faulty line of the file.
    QStringList msgs;
    for (const auto& e : errors) msgs << QString("line %1: %2").arg(e.line).arg(e.message);
    QVERIFY2(errors.isEmpty(), qPrintable(msgs.join("\n")));
}

void TestBaseSchema::createsEveryTable()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    // With all the groups asked for, the optional tables must exist as well, so the loop need not
    // tell them apart.
    const QStringList groups{"beauty", "hotel", "sms"};
    venue::createBaseSchema(t.db(), groups);
    for (const venue::TableDef& def : venue::baseSchema()) {
        QVERIFY2(t.db().tableExists(def.name), qPrintable(def.name));
        // Views are checked by name only. The check above comes before this skip, so tableExists()
        // has to answer for views too.
        if (def.isView) continue;
        for (const venue::ColumnDef& c : def.columns)
            QVERIFY2(t.db().columnExists(def.name, c.name), qPrintable(def.name + "." + c.name));
    }
    // A second run leaves everything as it is.
    venue::createBaseSchema(t.db(), groups);
}

// The base schema is the database as an older release of the station finds
// it: what the start-up upgrade and the one-time migrations create or add
// must be missing, or they would have nothing to do and go untested.
void TestBaseSchema::isTheOlderForm_data()
{
    // Rows with false name what must still be missing; rows with true name columns that must
    // already be there. No engine is needed, since the test reads the definitions and not a
    // database.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column"); // empty: the whole table
    QTest::addColumn<bool>("present");
    QTest::newRow("currency merge marker") << "PayMents" << "ExchangeRate" << false;
    QTest::newRow("currencies to merge") << "Currencies" << "CurrencyName" << true;
    QTest::newRow("gift money marker") << "Card_AC_Template" << "Gain_GiftMoney" << false;
    QTest::newRow("gift money source") << "Card_AC_Template" << "Gain_Jifen" << true;
    QTest::newRow("card gift money") << "Cards" << "GiftMoney" << false;
    QTest::newRow("ledger gift money") << "Card_UseList" << "Use_GiftMoney" << false;
    QTest::newRow("added: period order") << "Multi_Times" << "Tno" << false;
    QTest::newRow("added: leave time") << "Hand_Send_Recv" << "LeaveTime" << false;
    QTest::newRow("added: bill price mode") << "Bills" << "PriceMode" << false;
    QTest::newRow("added: payment roles") << "PayMents" << "RoleList" << false;
    QTest::newRow("added: working computer") << "OrderTemp" << "ComputerName" << false;
    QTest::newRow("tier length") << "MultiTime_Prices" << "TimeLen" << true;
    QTest::newRow("created: free packages") << "Prices_FreePackSet" << "" << false;
    QTest::newRow("created: room voice") << "Control_PlayVoice" << "" << false;
    QTest::newRow("created: mobile pay") << "MobilePay_List" << "" << false;
    QTest::newRow("created: hotel link") << "HM_OtherSoftGZ" << "" << false;
}

void TestBaseSchema::isTheOlderForm()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(bool, present);
    // Stays false when no table has the name, so a missing table counts as a missing column. Names
    // compare without regard to case, and an empty column asks for the table alone.
    bool found = false;
    for (const venue::TableDef& t : venue::baseSchema())
        if (t.name.compare(table, Qt::CaseInsensitive) == 0) found = column.isEmpty() || t.column(column);
    QCOMPARE(found, present);
}

void TestBaseSchema::optionalGroupsOnlyWhenAsked()
{
    // The mere presence of an outside program's table switches its link on.
    QFETCH(QString, engine);
    TestDb t(engine);
    // With no groups given, only the ordinary tables are created.
    venue::createBaseSchema(t.db());
    QVERIFY(t.db().tableExists("Users"));
    for (const char* table : {"HM_Users", "mr_U_login", "SMS_BatchSend"})
        QVERIFY2(!t.db().tableExists(table), table);
    // Runs on the same database, so a group can be added to a schema that already exists, and
    // asking for one group must not bring in another.
    venue::createBaseSchema(t.db(), {"hotel"});
    QVERIFY(t.db().tableExists("HM_Users"));
    QVERIFY(!t.db().tableExists("mr_U_login"));
    // The comparison includes the order, so the names must come back in this sequence.
    QCOMPARE(venue::optionalGroups(), QStringList({"beauty", "hotel", "sms"}));
}

// A key beside an identity column holds as a unique key, comparing codes
// ignoring letter case.
void TestBaseSchema::naturalKeys_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("refused");
    // first and second hold what follows INSERT INTO, with the table name in front, where the test
    // picks it out. In "setting twice" the second row adds a value, yet the pair of items alone
    // decides that it is refused. Coupon numbers compare as text, so '0012' and '12' are two
    // coupons.
    struct Case { const char* name; const char* first; const char* second; bool refused; };
    const Case cases[] = {
        {"setting twice", "System_Setup (Main_Item, Sub_Item) VALUES ('收银', '是否打印')",
         "System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', '是否打印', '是')", true},
        {"setting in other case", "System_Setup (Main_Item, Sub_Item) VALUES ('cz', 'czOrder')",
         "System_Setup (Main_Item, Sub_Item) VALUES ('CZ', 'CZORDER')", true},
        {"other sub item", "System_Setup (Main_Item, Sub_Item) VALUES ('cz', 'cz1')",
         "System_Setup (Main_Item, Sub_Item) VALUES ('cz', 'czOrder')", false},
        {"card number in other case", "Cards (CardNo) VALUES ('a01')", "Cards (CardNo) VALUES ('A01')", true},
        {"other card", "Cards (CardNo) VALUES ('8001')", "Cards (CardNo) VALUES ('8002')", false},
        {"coupon twice", "Coupons (CouponNo) VALUES ('0012')", "Coupons (CouponNo) VALUES ('0012')", true},
        {"coupon without its zeros", "Coupons (CouponNo) VALUES ('0012')", "Coupons (CouponNo) VALUES ('12')", false},
    };
    // Crosses the engines with the cases, so each engine gets seven rows with its name in front to
    // keep the row names distinct.
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::addRow("%s %s", qPrintable(e), c.name) << e << QString::fromUtf8(c.first) << QString::fromUtf8(c.second)
                                                        << c.refused;
}

void TestBaseSchema::naturalKeys()
{
    QFETCH(QString, engine);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, refused);
    TestDb t(engine);
    venue::createBaseSchema(t.db());
    t.db().exec("INSERT INTO " + first);
    // tryExec() gives false when the database turns the statement down, hence the negation.
    QCOMPARE(!t.db().tryExec("INSERT INTO " + second), refused);
    const QString table = first.section(u' ', 0, 0);
    // The text before the first space is the table name, such as Cards. The count shows that a
    // refused row left nothing behind and an accepted one was stored; it also requires that
    // createBaseSchema() puts no rows of its own in these tables.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM " + table).toInt(), refused ? 1 : 2);
}

QTEST_GUILESS_MAIN(TestBaseSchema)
#include "tst_baseschema.moc"
