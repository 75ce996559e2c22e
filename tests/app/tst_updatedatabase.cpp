// The start-up schema upgrade on both engines.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "accounts/HotelTables.h"
#include "app/UpdateDataBase.h"
#include "commitoutcome/CommitKeys.h"
#include "commitoutcome/CommitOutcome.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"
#include "platform/db/Dialect.h"

#include <QRegularExpression>
#include <QTest>

namespace {

const QStringList kAllGroups{"beauty", "hotel", "sms"};

// What the upgrade must leave, table by table: every column of the tables it
// creates, and the columns it adds to the base tables (with the migrations'
// columns). "Name(n)" is a text column n wide; widened columns are checked
// on their own.
const char* const kExpected[] = {
    // card accounts and card types
    "Cards: LockMoney BossCardNo(20) PauseUser(8) PauseTime Birthday ClientSex ClientProfession(30) ClientIDNo(30) "
    "ClientEMail(50) ClientPostCode(20) Explain GiftMoney",
    "Cards_Photo: ID CardNo(20) Photo UserCode(12) ModiTime",
    "CardTypes: BrokeDisabled_CardPay TipLeastMoney AutoSetValidity BrokeDisabled_Zero CardRank BrokeDisabled_LessPay "
    "TimesLimit(20) BrokeDisabled_GiftMoneyPay BrokeCustom TimesLimitRole(50) GiftMoneyPayRate GiftMoneyACLimit "
    "BrokeDisabled_RepCardType(8) InputCardNoRole(100) MPhoneCard",
    "CardTypes_Item_Rebate: HandType_List(80)",
    "CardTypes_Item_Prices: AccountMoney",
    "CardTypes_Item_GiftPayRate: ID CardType(8) PriceList(800) PayRate",
    "CardTypes_JFPaymentRate: ID CardType(8) Tno JFRate PayMentCode(8) UserCode(8) ModiTime",
    "Card_AC_Template: SetValidity Tno SetCardType(8) Gain_JF Gain_GiftMoney",
    "Card_AC_Template_Prices: AccountMoney ExpireDate(30) TimesLimit(30)",
    "Card_ACList: SetValidity SaleUser(30) Use_TempLateID OldCardType(8) Remark PayMentList(200)",
    "Card_UseList: SuppCardNo(20) ReMark Gain_GiftMoney Use_GiftMoney Cu_GiftMoney",
    "Card_Item_Prices: AccountMoney ExpireDate TimesLimit(30)",
    "Card_Item_UseList: OrderID UseMoney CardItem_ID SuppCardNo(20)",
    "Card_Item_RecvTemp: CardItem_ID AccountMoney",
    "Card_Read_Ago: CancelUser(20) CancelTime",
    "Card_VisualRequest: ID SendType(30) SendValue(200) SendTime ReturnType(30) ReturnValue(200) ReturnTime "
    "ComputerName(50)",
    "Temp_CardSMSCheck: ID CardNo(20) CheckCode(20) SendUser(12) SendTime ComputerName(50)",
    "FingerInfo: ID ItemType(20) ItemValue(50) FingerStr(3200) UserCode(12) ModiTime",
    // card service records
    "Card_Boss_ChangeList: ID CardNo(20) ChangeType Remark(512) AuthUser(8) UserCode(8) ModiTime",
    "Card_PauseList: ID Type CardNo(20) Remark(200) AuthorizeUser(8) UserCode(8) ModiTime",
    "Card_Virement: ID SourceCardNo(20) TagCardNo(20) VirementMoney VirementJiFen Remark(200) AuthorizeUser(8) "
    "UserCode(8) ModiTime VirementGiftMoney",
    "Card_LostReplace: ID SourceCardNo(20) TagCardNo(20) VirementMoney VirementGiftMoney VirementJiFen Remark(200) "
    "AuthorizeUser(8) UserCode(8) ModiTime",
    "Card_ItemConvertMoney: ID CardNo(20) ItemList(255) ConvertMoney AuthorizeUser(8) Remark(100) UserCode(12) ModiTime",
    "Card_JFExchange_Template: ID Tno TemplateName(50) UseJiFen GainMoney GainGiftMoney ApplyCardType(200) UserCode(12) "
    "ModiTime",
    "Card_JFExchange_Template_Prices: ID SourceID PriceType(8) PriceID(8) FreeBL ItemNum ItemMoney AccountMoney "
    "UserCode(12) ModiTime",
    "Card_JFExchangeList: ID CardNo(20) TemplateID TemplateName(50) ExchangeNum UseJiFen GainMoney GainGiftMoney "
    "PriceList(300) UserCode(12) ModiTime AuthorizeUser(12) CancelUser(12) CancelTime CancelAuthorizeUser(12) "
    "CancelSourceID Remark(50)",
    // payments, bills and accounts
    "PayMents: PayMentType RoleList(100) ExchangeRate",
    "Bills: PrintCount ContractID HMS_AcID HMS_GZMoney HMS_BillID PriceMode ArriveTime HandList(200) HouseList(200) "
    "EmpList(200) PaymentList(200)",
    "Bills_Currency: AuthUser(12)",
    "Orders: PriceMode",
    "Other_RecvList: AuthUser(12)",
    "RecvTemp: WorkSele HandSendTime PrintCount PriceModeName(50)",
    "LoginUserRecv: MainItemType(50) Standard_Money MainItemCode(20)",
    "XiaoFei_Temp: Remark(30) CancelUser(20) CancelTime",
    "JobKind: DefaultXiaoFei",
    "Contracts: ID ContractNo(20) ContractName(60) Addr(100) PostCode(20) ContractDate StartDate EndDate BankName(30) "
    "BankCode(30) Contact(50) Department(20) Duty(20) Tel(50) TelMobile(50) Fax(50) EMail(50) ARCredit ARMoney "
    "Remark(200) UserCode(8) ModiTime HelpTxt(100)",
    "Contract_ARList: ID ContractID BillID BillCode(20) BillRemark(100) ARMoney ARUser(8) ARTime RecvID RecvUser(8) "
    "RecvTime RecvRemark(100) RecvPayment(200)",
    "Contract_ARRecv: ID ContractID ARMoney RecvUser(8) RecvTime RecvRemark(100) CancelTime CancelRemark(100) "
    "CancelAffirmUser(8)",
    "MobilePay_ClientSet: ID PayType(50) PaymentCode(8) ClientName(100) Subject(100) SecretKey(200)",
    "MobilePay_List: ID LocalOrderCode Payway PayCode(50) ProductID(50) ProductName(255) ProductDescription(255) "
    "DeviceName(50) PayMoney SubmitUser(12) SubmitTime R_TransactionID(50) R_OrderID(50) R_MchID(50) R_SubMchID(50) "
    "R_OpenID(50) R_SubOpenID(50) R_TimeStart R_TimeExpire R_TimeEnd R_QRCode(255) R_IsPaid R_IsFail "
    "R_FailDetail(255) Recv_Type(50) Recv_SourceID Recv_Remark(255) Recv_User(12) Recv_Time",
    "Temp_MicroCloudPay: ID BillType(50) BillMoney PayMoney Explian(300) UserCode(8) ModiTime ComputerName(50) R_Time "
    "R_PayMode(20) R_MobilePay_OrderID(50) R_CardNo(255) R_IDCardNo(255)",
    "Temp_PayOpt: ID UserCode(20) ComputerName(50) SendTime RecvBillID RecvTime",
    // price rules, time periods and the working bill
    "Multi_Times: WeekDay(20) BG(40) Tno StartDate EndDate",
    "HouseType_PackSet: ID Tno HouseType(8) PriceID(8) PriceRule(1024) SourceID Free_PriceList(256) Free_Num "
    "UserCode(12) ModiTime",
    "HouseType_LeastMoney: Tno HandMoneyType HouseMoneyType",
    "HouseType_Prices: WorkSeleList(50)",
    "Prices_XiuXiFei: ID Tno PriceID(8) TimeOut PriceRule(512) StartRecvTimeType StartRecvTime EndRecvTimeType "
    "EndRecvTime StartOrderTimeType StartOrderTime EndOrderTimeType EndOrderTime StartMoneyTimeType StartMoneyTime "
    "EndMoneyTimeType EndMoneyTime StartMoney EndMoney AfterTimeType AfterTimeSet AfterMinute AfterPriceID(8) "
    "UserCode(8) ModiTime Include_PriceList(2048) MoneyType",
    "Prices_FreePackSet: ID Tno FreePriceList(512) FreeNum PriceRule(512) MoneyRule(512) MoneyRule_MinMoney "
    "MoneyRule_MaxMoney AddPriceID(8) UserCode(8) ModiTime HandMode Rule_MultipleMoney Rule_MultipleNum",
    "Prices_ServiceSet: Tno MoneyRule(512) MoneyRule_MinMoney MoneyRule_MaxMoney",
    "Prices_TicketSet: Tno RecvType",
    "Prices_LeastMoney: Tno Include_PriceList(1024) NotInclude_PriceList(1024)",
    "OrderTemp: PriceMoney PriceRecvMoney HousePriceID(8) HousePrice_Num HousePrice_Money HouseCode MTID_1 MTNum_1 "
    "MTID_2 MTNum_2 MTID_3 MTNum_3 ComputerName(50) MTMoney_1 MTMoney_2 MTMoney_3",
    "OrderTemp_MT: ID OrderID PriceID(30) StartTime EndTime ItemNum ItemNumMT ItemMoney UserCode(20) ComputerName(50) "
    "MTID_1 MTNum_1 MTID_2 MTNum_2 MTID_3 MTNum_3 MTMoney_1 MTMoney_2 MTMoney_3",
    "Orders_MTList: ID BillID OrderID MTID MTNum MTMoney",
    "OrderTemp_Calculate: FreeMoney FreeHouseMoney",
    "Center_Orders: BillID",
    // hand tags, rooms and messages
    "Hand_Send_Recv: LeaveUser(12) LeaveTime PrintCount",
    "Hand_Message: ID HandCode(20) Message(200) UserCode(8) ModiTime CancelUser(8) CancelTime BillID RecvTime",
    "Temp_HouseHB: ID HBNO SourceID HouseCode(30) UserCode(20) ModiTime MaxSourceID",
    "House_OtherStatus: StartTime EndTime",
    "House_OtherStatus_Type: DefaultTime",
    "Temp_MessageSY: ID MessageType(50) MessageStr(255) HouseCode(100) HandCode(100) EmpCode(100) SendUser(12) "
    "SendTime RecUser(12) RecTime",
    "Control_PlayVoice: ID PlayType(50) ComputerName(50) MachineNo(100) HouseCode(300) PlayList(100) PlayTimes "
    "SendTime Already_PlayTimes RecvStr(100) RecvTime ShowList(500)",
    // the hotel link (with the hotel system present)
    "HM_OtherSoftGZ: ID HM_ACID HM_BillID SoftwareType State CreditMoney OrderMoney GuestList(255) UserCode(8) "
    "ModiTime RecvBillID RecvUser(8) RecvTime CancelUser(12) CancelTime Remark(255)",
    "HM_OtherSoftGZ_QVR: ID HM_AcID SourceID State HandCode(8) OrderMoney UserCode(12) ModiTime RecvBillID "
    "CancelUser(12) CancelTime",
    // the key each money operation writes
    "Commit_Keys: CommitKey(32) MadeAt",
};

// The whole catalogue (tables, columns, types, defaults, keys, indexes,
// triggers) as comparable text.
QStringList catalogue(db::Database& db)
{
    QStringList out;
    auto dump = [&](const QString& sql) {
        for (const db::Row& r : db.query(sql)) {
            QStringList f;
            for (int i = 0; i < r.size(); ++i) f << r.value(i).toString();
            out << f.join(u'|');
        }
    };
    if (db.engine() == db::Engine::Sqlite) {
        dump("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    } else {
        dump("SELECT table_name, column_name, data_type, character_maximum_length, column_default, is_nullable "
             "FROM information_schema.columns WHERE table_schema = current_schema() ORDER BY table_name, ordinal_position");
        dump("SELECT table_name, constraint_name, constraint_type FROM information_schema.table_constraints "
             "WHERE table_schema = current_schema() ORDER BY 1, 2");
        dump("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema() ORDER BY 1");
    }
    return out;
}

// A base-schema table as an older database has it: without its unique key.
void createOlderTable(db::Database& db, const QString& name)
{
    for (const venue::TableDef& def : venue::baseSchema())
        if (def.name == name) db.exec(venue::createStatements(def, db.dialect()).first());
}

int errorLogRows(db::Database& db)
{
    return db.scalar("SELECT COUNT(*) FROM Error_Log").toInt();
}

bool indexExists(db::Database& db, const QString& name)
{
    if (db.engine() == db::Engine::Sqlite)
        return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", {name}).isEmpty();
    return !db.query("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND indexname = lower(?)", {name})
                .isEmpty();
}

} // namespace

class TestUpdateDataBase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setHotelTableSetup(HMSCreateTables); }

    void upgradesTheOlderSchema_data() { ENGINE_DATA(); }
    void upgradesTheOlderSchema();
    void secondStartChangesNothing_data() { ENGINE_DATA(); }
    void secondStartChangesNothing();
    void createdTablesRefuseNull_data() { ENGINE_DATA(); }
    void createdTablesRefuseNull();
    void hidesPaymentMethodsAgain_data() { ENGINE_DATA(); }
    void hidesPaymentMethodsAgain();
    void missingTablesAreSkipped_data() { ENGINE_DATA(); }
    void missingTablesAreSkipped();
    void widensNarrowColumns_data();
    void widensNarrowColumns();
    void nullBillsGetZero_data();
    void nullBillsGetZero();
    void foreignKeysFollowPrices_data() { ENGINE_DATA(); }
    void foreignKeysFollowPrices();
    void hotelTablesOnlyWithHotelSystem_data() { ENGINE_DATA(); }
    void hotelTablesOnlyWithHotelSystem();
    void demoVenueFirstStart_data() { ENGINE_DATA(); }
    void demoVenueFirstStart();
    void failedStepsAreLogged_data() { ENGINE_DATA(); }
    void failedStepsAreLogged();
    void naturalKeysWhereTheRowsAllow_data() { ENGINE_DATA(); }
    void naturalKeysWhereTheRowsAllow();
    void textsHoldToTheirWidths_data() { ENGINE_DATA(); }
    void textsHoldToTheirWidths();
    void commitKeysWhereTheLoginMayNot_data();
    void commitKeysWhereTheLoginMayNot();
    void loginThatOwnsNothing_data();
    void loginThatOwnsNothing();
    void everyStepIsFindable();
};

void TestUpdateDataBase::upgradesTheOlderSchema()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    venue::createBaseSchema(db, kAllGroups);
    ScriptedBoxes boxes;

    QVERIFY(UpdateDataBase());
    VERIFY_BOXES(boxes);
    QVERIFY(boxes.shown().isEmpty());
    // Nothing failed, so nothing was logged.
    QCOMPARE(errorLogRows(db), 0);

    static const QRegularExpression item("^(\\w+)(?:\\((\\d+)\\))?$");
    QStringList missing;
    QStringList wrongWidth;
    for (const char* line : kExpected) {
        const QString l = QString::fromUtf8(line);
        const QString table = l.section(u':', 0, 0);
        if (!db.tableExists(table)) {
            missing << table;
            continue;
        }
        for (const QString& c : l.section(u':', 1).split(u' ', Qt::SkipEmptyParts)) {
            const auto m = item.match(c);
            QVERIFY2(m.hasMatch(), qPrintable(c));
            const QString name = m.captured(1);
            const int w = db.columnWidth(table, name);
            if (w < 0) missing << table + u'.' + name;
            // A case-insensitive column on PostgreSQL has no width (0).
            else if (!m.captured(2).isEmpty() && w != m.captured(2).toInt() && w != 0)
                wrongWidth << QStringLiteral("%1.%2 is %3").arg(table, name).arg(w);
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable("missing: " + missing.join(", ")));
    QVERIFY2(wrongWidth.isEmpty(), qPrintable(wrongWidth.join(", ")));
    // The gift column of the top-up templates took its new name.
    QVERIFY(!db.columnExists("Card_AC_Template", "Gain_Jifen"));
    for (const char* ix : {"IX_HM_OtherSoftGZ", "IX_HM_OtherSoftGZ_QVR", "IX_HM_OtherSoftGZ_QVR_1"})
        QVERIFY2(indexExists(db, ix), ix);

    // The widened columns, where the engine keeps a width.
    if (engine == "pg") {
        QCOMPARE(db.columnWidth("Card_UseList", "ReMark"), 100);
        QCOMPARE(db.columnWidth("Card_ACList", "Remark"), 100);
        QCOMPARE(db.columnWidth("Cards", "Explain"), 300);
    }
}

void TestUpdateDataBase::secondStartChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    venue::createBaseSchema(db, kAllGroups);
    {
        ScriptedBoxes boxes;
        QVERIFY(UpdateDataBase());
    }
    db.exec("INSERT INTO PayMents(PayMentCode, PayMentName, Use_Disabled) VALUES ('01', '现金', 0)");
    const QStringList before = catalogue(db);
    const QString payments = db.scalar("SELECT COUNT(*) FROM PayMents WHERE COALESCE(Use_Disabled,0)=0").toString();

    ScriptedBoxes boxes;
    QVERIFY(UpdateDataBase());
    QVERIFY(boxes.shown().isEmpty());
    const QStringList after = catalogue(db);
    for (int i = 0; i < qMin(before.size(), after.size()); ++i) QCOMPARE(after.at(i), before.at(i));
    QCOMPARE(after.size(), before.size());
    QCOMPARE(errorLogRows(db), 0);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PayMents WHERE COALESCE(Use_Disabled,0)=0").toString(), payments);
}

void TestUpdateDataBase::createdTablesRefuseNull()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    QVERIFY(upgrade::run(db));
    const char* const refused[] = {
        "INSERT INTO Contracts(ContractName, ContractDate, StartDate, EndDate) "
        "VALUES ('甲公司', '2024-01-01 00:00:00', '2024-01-01 00:00:00', '2025-01-01 00:00:00')",
        "INSERT INTO Contracts(ContractNo, ContractName, StartDate, EndDate) "
        "VALUES ('C1', '甲公司', '2024-01-01 00:00:00', '2025-01-01 00:00:00')",
        "INSERT INTO Card_JFExchangeList(TemplateName) VALUES ('x')",
        "INSERT INTO Card_JFExchange_Template(TemplateName, UseJiFen, GainMoney) VALUES ('x', 10, 5)",
        "INSERT INTO Card_Boss_ChangeList(CardNo) VALUES ('8001')",
    };
    for (const char* sql : refused) QVERIFY2(!db.tryExec(sql), sql);
    QVERIFY(db.tryExec("INSERT INTO Contracts(ContractNo, ContractName, ContractDate, StartDate, EndDate) "
                       "VALUES ('C1', '甲公司', '2024-01-01 00:00:00', '2024-01-01 00:00:00', '2025-01-01 00:00:00')"));
}

void TestUpdateDataBase::hidesPaymentMethodsAgain()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    venue::createBaseSchema(db);
    struct Method { const char* code; const char* name; bool hidden; };
    const Method methods[] = {
        {"V1", "贵宾卡付款", true},    {"V2", "贵宾卡赠送金额", true}, {"V3", "贵宾卡划卡项目", true},
        {"V4", "贵宾卡赠送项目", true}, {"V5", "远程贵宾卡付款", true}, {"C1", "优惠券金额", true},
        {"C2", "优惠券项目", true},     {"WX", "微信", true}, // the code compares ignoring case
        {"01", "现金", false},           {"C3", "优惠券", false},
    };
    for (const Method& m : methods)
        db.exec("INSERT INTO PayMents(PayMentCode, PayMentName, Use_Disabled) VALUES (?, ?, 0)",
                {QString::fromUtf8(m.code), QString::fromUtf8(m.name)});

    auto check = [&](const char* when) {
        for (const Method& m : methods) {
            const QVariant v = db.scalar("SELECT Use_Disabled FROM PayMents WHERE PayMentCode = ?", {QString::fromUtf8(m.code)});
            QVERIFY2(v.toInt() == (m.hidden ? 1 : 0), qPrintable(QString("%1 %2").arg(when, m.code)));
        }
    };
    ScriptedBoxes boxes;
    QVERIFY(UpdateDataBase());
    check("first start");

    // Enabled again meanwhile, one with 0 and one with null.
    db.exec("UPDATE PayMents SET Use_Disabled = 0 WHERE PayMentCode IN ('V1', 'WX')");
    db.exec("UPDATE PayMents SET Use_Disabled = NULL WHERE PayMentCode IN ('V5', 'C2')");
    QVERIFY(UpdateDataBase());
    check("next start");
    VERIFY_BOXES(boxes);
}

void TestUpdateDataBase::missingTablesAreSkipped()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    // An older database that lacks most tables the steps alter (Multi_Times
    // of step 1 among them): only these two are there.
    db.exec("CREATE TABLE PayMents (PayMentCode VARCHAR(20), PayMentName VARCHAR(50), Use_Disabled INTEGER)");
    db.exec("CREATE TABLE Bills (BillID INTEGER, BillCode VARCHAR(20))");
    ScriptedBoxes boxes;

    QVERIFY(UpdateDataBase());
    VERIFY_BOXES(boxes);
    QVERIFY(!db.tableExists("Multi_Times"));
    QVERIFY(db.columnExists("PayMents", "PayMentType"));  // step 4
    QVERIFY(db.columnExists("Bills", "PrintCount"));      // step 56, after the currency merge gave up
    QVERIFY(db.columnExists("Bills", "PaymentList"));     // step 114
    QVERIFY(db.columnExists("PayMents", "RoleList"));     // step 97, after the gift-money call
    QVERIFY(db.tableExists("Temp_HouseHB"));
    QVERIFY(db.columnExists("Temp_HouseHB", "MaxSourceID")); // step 101 on the table of step 91
    QVERIFY(db.tableExists("Temp_MicroCloudPay"));        // the last step
    // Without their record tables neither migration could start.
    QVERIFY(!db.columnExists("PayMents", "ExchangeRate"));
}

void TestUpdateDataBase::widensNarrowColumns_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    for (const QString& e : TestDb::engines()) {
        const bool pg = e == "pg";
        const char* tag = pg ? "pg" : "sqlite";
        // SQLite enforces no width: there is nothing to widen.
        QTest::addRow("%s HouseCode 20", tag) << e << 46 << "OrderTemp" << "HouseCode" << 20 << (pg ? 30 : 20);
        QTest::addRow("%s HouseCode 30", tag) << e << 46 << "OrderTemp" << "HouseCode" << 30 << 30;
        QTest::addRow("%s HouseCode 40", tag) << e << 46 << "OrderTemp" << "HouseCode" << 40 << 40;
        QTest::addRow("%s ReMark 50", tag) << e << 45 << "Card_UseList" << "ReMark" << 50 << (pg ? 100 : 50);
        QTest::addRow("%s Explain 200", tag) << e << 115 << "Cards" << "Explain" << 200 << (pg ? 300 : 200);
        QTest::addRow("%s Explain 300", tag) << e << 115 << "Cards" << "Explain" << 300 << 300;
    }
}

void TestUpdateDataBase::widensNarrowColumns()
{
    QFETCH(QString, engine);
    QFETCH(int, step);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, before);
    QFETCH(int, after);
    TestDb t(engine);
    db::Database& db = t.db();
    db.exec(QString("CREATE TABLE %1 (ID INTEGER, %2 VARCHAR(%3))").arg(table, column).arg(before));
    db.exec(QString("INSERT INTO %1 (ID, %2) VALUES (1, ?)").arg(table, column), {QString("一二三四五六七八九十")});

    QVERIFY(upgrade::step(step)->run(db));
    QCOMPARE(db.columnWidth(table, column), after);
    QCOMPARE(db.scalar(QString("SELECT %2 FROM %1").arg(table, column)).toString(), QString("一二三四五六七八九十"));

    // Absent column, and (PostgreSQL) a case-insensitive column without width.
    TestDb other(engine);
    other.db().exec(QString("CREATE TABLE %1 (ID INTEGER)").arg(table));
    QVERIFY(upgrade::step(step)->run(other.db()));
    QVERIFY(!other.db().columnExists(table, column));
    if (engine == "pg") {
        other.db().exec(QString("ALTER TABLE %1 ADD %2 CITEXT").arg(table, column));
        QVERIFY(upgrade::step(step)->run(other.db()));
        QCOMPARE(other.db().columnWidth(table, column), 0);
    }
}

void TestUpdateDataBase::nullBillsGetZero_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("nullRows");
    for (const QString& e : TestDb::engines()) {
        QTest::addRow("%s with null bills", qPrintable(e)) << e << true;
        QTest::addRow("%s without null bills", qPrintable(e)) << e << false;
    }
}

void TestUpdateDataBase::nullBillsGetZero()
{
    QFETCH(QString, engine);
    QFETCH(bool, nullRows);
    TestDb t(engine);
    db::Database& db = t.share();
    // An older Center_Orders without the default.
    db.exec("CREATE TABLE Center_Orders (ID INTEGER, HandCode VARCHAR(20), BillID INTEGER)");
    db.exec("INSERT INTO Center_Orders (ID, HandCode, BillID) VALUES (1, 'A01', 7)");
    if (nullRows) db.exec("INSERT INTO Center_Orders (ID, HandCode) VALUES (2, 'A02')");

    QVERIFY(UpdateDataBase());
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Center_Orders WHERE BillID IS NULL").toInt(), 0);
    QCOMPARE(db.scalar("SELECT BillID FROM Center_Orders WHERE ID = 1").toInt(), 7);

    // From now on a line written without a bill reads as open, whether or
    // not null rows were found at the start.
    db.exec("INSERT INTO Center_Orders (ID, HandCode) VALUES (3, 'A03')");
    QCOMPARE(db.scalar("SELECT BillID FROM Center_Orders WHERE ID = 3").toString(), QString("0"));
    db.exec("INSERT INTO Center_Orders (ID, HandCode, BillID) VALUES (4, 'A04', -1)");
    QCOMPARE(db.scalar("SELECT BillID FROM Center_Orders WHERE ID = 4").toInt(), -1);

    // The next start adds nothing more.
    const QStringList before = catalogue(db);
    QVERIFY(UpdateDataBase());
    QCOMPARE(catalogue(db), before);
}

void TestUpdateDataBase::foreignKeysFollowPrices()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    venue::createBaseSchema(db);
    {
        ScriptedBoxes boxes;
        QVERIFY(UpdateDataBase());
    }
    for (const auto& [table, key] : {std::pair{"Prices_XiuXiFei", "FK_Prices_XiuXiFei_Prices"},
                                     std::pair{"Prices_FreePackSet", "FK_Prices_FreePackSet_Prices"},
                                     std::pair{"CardTypes_Item_GiftPayRate", "FK_CardTypes_Item_GiftPayRate_CardTypes"}})
        QVERIFY2(db.dialect().constraintExists(db, table, key), key);

    // SQLite checks declared keys only when asked to.
    if (engine == "sqlite") db.exec("PRAGMA foreign_keys = ON");
    db.exec("INSERT INTO Prices(PriceID, PriceName) VALUES ('P1', '休息费')");
    db.exec("INSERT INTO CardTypes(CardType, CardName) VALUES ('01', '金卡')");
    const QString free = "INSERT INTO Prices_FreePackSet(Tno, FreePriceList, FreeNum, AddPriceID) VALUES (1, 'P1', 1, ?)";
    const QString rate = "INSERT INTO CardTypes_Item_GiftPayRate(CardType, PriceList, PayRate) VALUES (?, 'P1', 0.5)";
    QVERIFY(!db.tryExec(free, {QString("NOPE")}));
    QVERIFY(!db.tryExec(rate, {QString("99")}));
    db.exec(free, {QString("P1")});
    db.exec(rate, {QString("01")});

    // A changed code is carried into the rules.
    db.exec("UPDATE Prices SET PriceID = 'P9' WHERE PriceID = 'P1'");
    db.exec("UPDATE CardTypes SET CardType = '09' WHERE CardType = '01'");
    QCOMPARE(db.scalar("SELECT AddPriceID FROM Prices_FreePackSet").toString(), QString("P9"));
    QCOMPARE(db.scalar("SELECT CardType FROM CardTypes_Item_GiftPayRate").toString(), QString("09"));
}

void TestUpdateDataBase::hotelTablesOnlyWithHotelSystem()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();

    QVERIFY(!HMSExists());
    HMSCreateTables();
    QVERIFY(!db.tableExists("HM_OtherSoftGZ"));
    QVERIFY(!db.tableExists("HM_OtherSoftGZ_QVR"));

    db.exec("CREATE TABLE HM_Users (UserCode VARCHAR(12))");
    QVERIFY(HMSExists());
    HMSCreateTables();
    QVERIFY(db.tableExists("HM_OtherSoftGZ"));
    QVERIFY(db.tableExists("HM_OtherSoftGZ_QVR"));
    db.exec("INSERT INTO HM_OtherSoftGZ_QVR(SourceID, State, HandCode) VALUES (1, 0, 'a01')");
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM HM_OtherSoftGZ_QVR WHERE HandCode = 'A01'").toInt(), 1);

    // A second set-up keeps what is there.
    const QStringList before = catalogue(db);
    HMSCreateTables();
    QCOMPARE(catalogue(db), before);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM HM_OtherSoftGZ_QVR").toInt(), 1);
}

// The demo venue's first start: one question (the currency merge), and the
// Hong Kong dollars of yesterday's bill become a payment method of their own.
void TestUpdateDataBase::demoVenueFirstStart()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    venue::createBaseSchema(db);
    venue::fillDemoVenue(db);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);

    QVERIFY(UpdateDataBase());
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("本系统已将币种合并到付款方式中，如确认对您没有影响请点击“是”!")});
    const db::RecordSet hkd = db.query("SELECT PayMentName, ExchangeRate FROM PayMents WHERE PayMentCode = 'A:2'");
    QCOMPARE(hkd.size(), 1);
    QCOMPARE(hkd.first().text("PayMentName"), QString("港币"));
    QCOMPARE(hkd.first().money("ExchangeRate").toString(), QString("0.92"));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Bills_Currency WHERE CurrencyID = 2 AND PayMentCode = 'A:2'").toInt(), 1);
    // The card and coupon methods are out of the cashier's lists. The older
    // gift-points method takes its new name only after the hiding ran, so
    // it leaves the lists at the next start.
    const QString shown = "SELECT COUNT(*) FROM PayMents WHERE COALESCE(Use_Disabled, 0) = 0 AND PayMentName = ?";
    QCOMPARE(db.scalar(shown, {QString("贵宾卡付款")}).toInt(), 0);
    QCOMPARE(db.scalar(shown, {QString("优惠券金额")}).toInt(), 0);
    QCOMPARE(db.scalar(shown, {QString("贵宾卡赠送金额")}).toInt(), 1);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PayMents WHERE PayMentName = '贵宾卡积分'").toInt(), 0);

    boxes.clear();
    QVERIFY(UpdateDataBase());
    QVERIFY(boxes.shown().isEmpty());
    QCOMPARE(db.scalar(shown, {QString("贵宾卡赠送金额")}).toInt(), 0);
}

// A step that fails on a table that is there writes its reason to the error
// log; the steps after it still run.
void TestUpdateDataBase::failedStepsAreLogged()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    createOlderTable(db, "Error_Log");
    // Step 1 alters Multi_Times, here a view; step 65 reads BillID, missing here.
    db.exec("CREATE VIEW Multi_Times AS SELECT 1 AS ID");
    db.exec("CREATE TABLE Center_Orders (ID INTEGER, HandCode VARCHAR(20))");
    ScriptedBoxes boxes;

    QVERIFY(UpdateDataBase());
    VERIFY_BOXES(boxes);
    QVERIFY(db.tableExists("Temp_MicroCloudPay")); // the last step ran
    QVERIFY(!db.columnExists("Center_Orders", "BillID"));

    const db::RecordSet rs = db.query("SELECT TextData FROM Error_Log ORDER BY ID");
    QStringList texts;
    for (const db::Row& r : rs) texts << r.text("TextData");
    // The two columns of step 1, one line each; step 42 alters the view too.
    const QStringList step1 = texts.filter("收银数据库升级第1步失败：ALTER TABLE Multi_Times ADD ");
    QCOMPARE(step1.size(), 2);
    QCOMPARE(texts.filter("收银数据库升级第42步失败").size(), 3);
    const QStringList step65 = texts.filter("收银数据库升级第65步失败：SELECT COUNT(*) FROM Center_Orders");
    QCOMPARE(step65.size(), 1);
    QVERIFY2(step65.first().contains("billid", Qt::CaseInsensitive), qPrintable(step65.first()));
    // Every line carries the engine's reason, and nothing else failed.
    for (const QString& text : texts) QVERIFY2(!text.section("，原因：", 1).trimmed().isEmpty(), qPrintable(text));
    QVERIFY2(texts.size() == 6, qPrintable(texts.join('\n')));
}

// The natural keys of the base schema reach an older database; a table whose
// rows break its key (codes compare ignoring case) keeps them and stays
// without the key until they are gone.
void TestUpdateDataBase::naturalKeysWhereTheRowsAllow()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    QList<venue::TableDef> keyed; // every base table with a key beside its identity
    for (const venue::TableDef& def : venue::baseSchema()) {
        bool identity = false, key = false;
        for (const venue::ColumnDef& c : def.columns) {
            identity = identity || c.type == db::ColumnType::Identity;
            key = key || c.key;
        }
        if (identity && key) keyed << def;
    }
    QCOMPARE(keyed.size(), 3);
    for (const venue::TableDef& def : keyed) createOlderTable(db, def.name);
    createOlderTable(db, "Error_Log");
    db.exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', 'x', '1'), ('收银', 'y', '2')");
    db.exec("INSERT INTO Cards (CardNo) VALUES ('a01'), ('A01'), ('8001')");
    db.exec("INSERT INTO Coupons (CouponNo) VALUES ('0012'), ('12')"); // leading zeros count
    ScriptedBoxes boxes;
    auto hasKey = [&](const QString& table) {
        for (const venue::TableDef& def : keyed)
            if (def.name == table) return db.dialect().uniqueKeyExists(db, table, venue::uniqueKeyName(def));
        return false;
    };

    QVERIFY(UpdateDataBase());
    QVERIFY(hasKey("System_Setup"));
    QVERIFY(hasKey("Coupons"));
    QVERIFY(!hasKey("Cards"));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Cards").toInt(), 3);
    QVERIFY2(errorLogRows(db) == 1, qPrintable(db.query("SELECT TextData FROM Error_Log").first().text("TextData")));
    const QString logged = db.scalar("SELECT TextData FROM Error_Log").toString();
    QVERIFY2(logged.startsWith("收银数据库升级第131步：Cards 的 CardNo 有重复的行，未加唯一约束 UQ_Cards_CardNo："), qPrintable(logged));
    QVERIFY2(logged.endsWith("a01（2行）", Qt::CaseInsensitive), qPrintable(logged));

    QVERIFY(!db.tryExec("INSERT INTO System_Setup (Main_Item, Sub_Item) VALUES ('收银', 'X')"));
    QVERIFY(!db.tryExec("INSERT INTO Coupons (CouponNo) VALUES ('0012')"));
    db.exec("INSERT INTO System_Setup (Main_Item, Sub_Item) VALUES ('收银', 'z')");
    db.exec("INSERT INTO Coupons (CouponNo) VALUES ('012')");

    // Each start says so again while the duplicates are there.
    QVERIFY(UpdateDataBase());
    QCOMPARE(errorLogRows(db), 2);
    QVERIFY(!hasKey("Cards"));

    db.exec("DELETE FROM Cards WHERE CardNo = 'A01' AND ID = (SELECT MAX(ID) FROM Cards WHERE CardNo = 'A01')");
    QVERIFY(UpdateDataBase());
    QVERIFY(hasKey("Cards"));
    QCOMPARE(errorLogRows(db), 2);
    QVERIFY(!db.tryExec("INSERT INTO Cards (CardNo) VALUES ('A01')"));
    VERIFY_BOXES(boxes);

    // A database made with its keys is the same as one given them later.
    TestDb fresh(engine);
    venue::createBaseSchema(fresh.db());
    for (const venue::TableDef& def : keyed) {
        QVERIFY2(fresh.db().dialect().uniqueKeyExists(fresh.db(), def.name, venue::uniqueKeyName(def)), qPrintable(def.name));
        QVERIFY2(hasKey(def.name), qPrintable(def.name));
    }
}

// After the upgrade a text longer than its column is refused on both
// engines, a widened column's at its new width; a code column has none.
void TestUpdateDataBase::textsHoldToTheirWidths()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    venue::createBaseSchema(db, kAllGroups);
    {
        ScriptedBoxes boxes;
        QVERIFY(UpdateDataBase());
    }
    QCOMPARE(errorLogRows(db), 0);
    QVERIFY(db.tryExec("INSERT INTO Cards (CardNo, Explain) VALUES ('9001', ?)", {QString(300, u'注')}));
    QString reason;
    QVERIFY(!db.tryExec("UPDATE Cards SET Explain = ? WHERE CardNo = '9001'", {QString(301, u'注')}, &reason));
    QVERIFY2(reason.contains("value too long"), qPrintable(reason));
    QVERIFY(!db.tryExec("INSERT INTO Cards (CardNo, Explain) VALUES ('9002', ?)", {QString(301, u'x')}));
    QVERIFY(!db.tryExec("INSERT INTO Card_Virement (Remark) VALUES (?)", {QString(201, u'x')}));
    QVERIFY(db.tryExec("INSERT INTO Card_Virement (Remark) VALUES (?)", {QString(200, u'x')}));
    QVERIFY(db.tryExec("INSERT INTO Cards (CardNo) VALUES (?)", {QString(40, u'9')}));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Cards").toInt(), 2);
}

void TestUpdateDataBase::everyStepIsFindable()
{
    QStringList calls;
    int expected = 1;
    for (const upgrade::Step& s : upgrade::steps()) {
        if (s.number == 0) {
            calls << QString("%1 after %2").arg(s.what).arg(expected - 1);
            continue;
        }
        QCOMPARE(s.number, expected++);
        QCOMPARE(upgrade::step(s.number), &s);
    }
    // The older release's 129 steps, then the three natural keys and the
    // money of the grants, the end of validity before a top-up, the indexes
    // of the card ledgers, the item ledger's points exchange and its index,
    // the indexes of the hand-tag lists, the valid authorisations' keys, the
    // indexes of the group queries, the contract receivables and the coupon
    // sales, the mobile-payment log, the shared-card operations, the card
    // ledgers' link to their operation, the working rows' commit stamps, the
    // commit keys, and the text widths held on SQLite.
    QCOMPARE(expected - 1, 148);
    QCOMPARE(calls, QStringList({"call MergeCurrency after 55", "call UpdateGiftMoney after 81",
                                 "call HMSCreateTables after 92", "call WorkingBillIndexes after 134"}));
    QVERIFY(!upgrade::step(149));
}

void TestUpdateDataBase::commitKeysWhereTheLoginMayNot_data()
{
    QTest::addColumn<bool>("tableThere"); // made by the administrator, its rights not granted
    QTest::newRow("may not create the table") << false;
    QTest::newRow("may not write the table there") << true;
}

// PostgreSQL 15 lets only the schema's owner create in it: a venue's login
// that is not may not make the table of keys. Its tills work on without
// keys, the error log says what to run and as whom, and once that is run
// the next session writes them.
void TestUpdateDataBase::commitKeysWhereTheLoginMayNot()
{
    QFETCH(bool, tableThere);
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no logins");
    TestDb t(QStringLiteral("pg"));
    db::Database& admin = t.db();
    venue::createBaseSchema(admin);
    admin.exec("CREATE TABLE Ops (ID INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Amount NUMERIC(19,4))");
    if (tableThere) admin.exec(commitkeys::createTableSql(admin.dialect()));
    const QString role = QStringLiteral("k_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    admin.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
    const auto dropRole = qScopeGuard([&] {
        admin.tryExec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE usename = ?"), {role});
        admin.tryExec(QStringLiteral("DROP OWNED BY %1").arg(role));
        admin.tryExec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
    });
    for (const char* what : {"TABLES", "SEQUENCES"})
        admin.exec(QStringLiteral("GRANT ALL ON ALL %1 IN SCHEMA public TO %2").arg(QLatin1StringView(what), role));
    if (tableThere) admin.exec(QStringLiteral("REVOKE ALL ON Commit_Keys FROM %1").arg(role));
    db::ConnectionInfo asTill = t.info();
    asTill.user = role;
    auto till = db::Database::open(asTill);

    QVERIFY(upgrade::step(147)->run(*till));
    const QString told = admin.scalar("SELECT TextData FROM Error_Log WHERE TextData LIKE '%Commit_Keys%'").toString();
    QVERIFY2(told.contains(QStringLiteral("GRANT SELECT, INSERT, DELETE ON Commit_Keys TO %1;").arg(role)), qPrintable(told));
    // The database's owner here, who owns its public schema too.
    QVERIFY2(told.contains(tableThere ? QStringLiteral("表的所有者 postgres") : QStringLiteral("模式的所有者 postgres")),
             qPrintable(told));
    QCOMPARE(admin.scalar("SELECT COUNT(*) FROM Error_Log").toInt(), 1);

    // A money operation goes in without a key.
    const auto operation = [&] {
        return RunMoneyTransaction<qint64>(*till, QStringLiteral("充值"), [&](CommitWatch<qint64>& watch) {
            db::Transaction tx(*till);
            till->exec("INSERT INTO Ops (Amount) VALUES (1)");
            const qint64 id = till->lastInsertId();
            watch.beforeCommit(id, CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id));
            tx.commit();
            return id;
        });
    };
    QCOMPARE(operation(), qint64(1));
    const auto keys = [&] {
        return admin.tableExists("Commit_Keys") ? admin.scalar("SELECT COUNT(*) FROM Commit_Keys").toInt() : -1;
    };
    QCOMPARE(keys(), tableThere ? 0 : -1);

    // The administrator runs what the log says, as that owner (here the
    // cluster's superuser): the tills' next operations write their keys.
    const QString statements = told.section(QStringLiteral("执行："), 1);
    for (const QString& sql : statements.split(u';', Qt::SkipEmptyParts))
        if (!sql.trimmed().isEmpty()) admin.exec(sql.trimmed());
    QCOMPARE(operation(), qint64(2));
    QCOMPARE(keys(), 1);
}

// A venue's login that owns none of its tables (granted all on them), on a
// database its owner made and upgraded: a start finds each change there and
// asks nothing of what only the owner may do (PostgreSQL asks for the owner
// before it looks whether an index IF NOT EXISTS names is there). What is
// missing (an index and a default the owner took away since) is said in one
// row per start, naming the statements, the owner who must run them and the
// login; run as that owner, they leave the next start nothing to say.
void TestUpdateDataBase::loginThatOwnsNothing_data()
{
    QTest::addColumn<bool>("keysRefused"); // nor may it write the table of commit keys
    QTest::newRow("owns nothing") << false;
    QTest::newRow("owns nothing, may not write the keys") << true;
}

void TestUpdateDataBase::loginThatOwnsNothing()
{
    QFETCH(bool, keysRefused);
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no logins");
    TestDb t(QStringLiteral("pg"));
    venue::createBaseSchema(t.db(), kAllGroups);
    ScriptedBoxes boxes;
    t.share();
    QVERIFY(UpdateDataBase());
    const auto owner = t.openAnother();
    QCOMPARE(errorLogRows(*owner), 0);
    owner->exec("DROP INDEX IX_Orders_HandCode");
    owner->exec("ALTER TABLE Center_Orders ALTER COLUMN BillID DROP DEFAULT");
    const QString role = QStringLiteral("n_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    owner->exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
    const auto dropRole = qScopeGuard([&] {
        db::closeAdoConn();
        owner->tryExec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE usename = ?"), {role});
        owner->tryExec(QStringLiteral("DROP OWNED BY %1").arg(role));
        owner->tryExec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
    });
    for (const char* what : {"TABLES", "SEQUENCES"})
        owner->exec(QStringLiteral("GRANT ALL ON ALL %1 IN SCHEMA public TO %2").arg(QLatin1StringView(what), role));
    if (keysRefused) owner->exec(QStringLiteral("REVOKE ALL ON Commit_Keys FROM %1").arg(role));
    db::ConnectionInfo asTill = t.info();
    asTill.user = role;
    // The till's own start: its connection is the station's.
    db::setAdoConn(db::Database::open(asTill));

    const QStringList missing{"CREATE INDEX IF NOT EXISTS IX_Orders_HandCode ON Orders (HandCode)",
                              "ALTER TABLE Center_Orders ALTER COLUMN BillID SET DEFAULT 0"};
    QString told;
    for (int start = 1; start <= 2; ++start) {
        QVERIFY(UpdateDataBase());
        const QStringList log = TestDb::rowsOf(*owner, "SELECT TextData FROM Error_Log ORDER BY ID");
        QVERIFY2(log.size() == start, qPrintable(log.join('\n')));
        told = log.last();
        QVERIFY2(told.contains(QStringLiteral("数据库用户 %1 ").arg(role)) && told.contains("由 postgres 执行："),
                 qPrintable(told));
        for (const QString& sql : missing) QVERIFY2(told.contains(sql), qPrintable(told));
        // The table of keys, in the same row.
        QCOMPARE(told.contains(QStringLiteral("GRANT SELECT, INSERT, DELETE ON Commit_Keys TO %1;").arg(role)), keysRefused);
    }
    QVERIFY(!indexExists(*owner, "IX_Orders_HandCode"));

    // The owner runs what the row says: the till's next start says nothing.
    static const QRegularExpression statement(QStringLiteral("(?:CREATE|ALTER|GRANT) [^;]*"));
    for (QRegularExpressionMatchIterator it = statement.globalMatch(told); it.hasNext();) owner->exec(it.next().captured());
    QVERIFY(indexExists(*owner, "IX_Orders_HandCode"));
    QVERIFY(UpdateDataBase());
    QCOMPARE(errorLogRows(*owner), 2);
    VERIFY_BOXES(boxes);
}

QTEST_GUILESS_MAIN(TestUpdateDataBase)
#include "tst_updatedatabase.moc"
