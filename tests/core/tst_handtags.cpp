/*
 * Checks, against real tables on each test engine, when a hand tag may be used and when a clock
 * still running calls for a warning. The data table names a situation for every row; the test
 * turns that phrase into database rows, calls CheckHandCode and compares the reason it leaves in
 * its argument. The lock-time test instead scripts the message boxes and inspects what was shown.
 * Both share the test database before calling, since the functions under test are handed no
 * connection.
 */
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/HandTags.h"
#include "platform/db/Dialect.h"

#include <QTest>

using db::ColumnType;

namespace {

// The issue record's leave time comes with the start-up upgrade.
void addLeaveTime(db::Database& d)
{
    // Adding a column that exists is an error, so the step is skipped when the table already has
    // it.
    if (!d.columnExists("Hand_Send_Recv", "LeaveTime"))
        d.exec(d.dialect().addColumnSql("Hand_Send_Recv", "LeaveTime", d.dialect().columnType(ColumnType::DateTime)));
}

} // namespace

class TestHandTags : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checkHandCode_data();
    void checkHandCode();
    void checkLockTime_data() { ENGINE_DATA(); }
    void checkLockTime();
};

void TestHandTags::checkHandCode_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("result"); // "" for usable, else the reason
    // setup is a phrase matched by checkHandCode; one that matches no branch there adds no rows,
    // so a new phrase needs its own branch.
    struct Case { const char* name; const char* code; const char* setup; const char* setting; const char* result; };
    const Case cases[] = {
        {"blank code", "  ", "", "是,96", "该消费牌不存在"},
        {"unknown tag", "Z99", "", "是,96", "该消费牌不存在"},
        {"paused tag reads as missing", "A01", "paused issued", "是,96", "该消费牌不存在"},
        {"in another cashier's bill, even unknown", "Z99", "other bill", "是,96", "该消费牌正在结帐中"},
        {"in own bill", "A01", "own bill issued", "是,96", "该消费牌正在结帐中"},
        {"never issued", "A01", "", "是,96", "该消费牌并未发放"},
        {"returned", "A01", "returned", "是,96", "该消费牌并未发放"},
        {"guest left", "A01", "left", "是,96", "该消费牌已离店"},
        {"first issue row decides", "A01", "left then issued", "是,96", "该消费牌已离店"},
        {"issued, case of the code ignored", "a01", "issued", "是,96", ""},
        {"group tag never issued", "A01", "group", "是,96", ""},
        {"check off", "A01", "", "否,96", ""},
        {"database error gives its reason", "A01", "no leave column", "是,96", "*"},
    };
    // The engine's name goes in front to keep row names distinct, as every case runs once per
    // engine.
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name)) << e << c.code << c.setup << c.setting << c.result;
}

void TestHandTags::checkHandCode()
{
    QFETCH(QString, engine);
    QFETCH(QString, code);
    QFETCH(QString, setup);
    QFETCH(QString, setting);
    QFETCH(QString, result);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    db::Database& d = t.db();
    // Left out for one case only, so that the check meets a missing column and has to report a
    // database error.
    if (setup != u"no leave column") addLeaveTime(d);
    d.exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('开单', '开单前是否要检测手牌已发放', ?)", {setting});

    // The substring test also takes in "paused issued", "own bill issued" and "left then issued";
    // "group" and "other bill" get no issue row.
    if (setup.contains(u"issued") || setup == u"left" || setup == u"returned" || setup == u"no leave column")
        v.issueHandTag("A01");
    if (setup == u"left then issued") v.issueHandTag("A01");
    if (setup == u"paused issued") d.exec("UPDATE HandKeys SET PauseBL = 1 WHERE HandCode = 'A01'");
    if (setup == u"other bill") d.exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId) VALUES ('999', 'Z99', '301')");
    if (setup == u"own bill issued") d.exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId) VALUES (?, 'A01', '301')", {TestVenue::CashierCode});
    if (setup == u"returned") d.exec("UPDATE Hand_Send_Recv SET BackTime = GETDATE()");
    if (setup == u"left") d.exec("UPDATE Hand_Send_Recv SET LeaveTime = GETDATE()");
    // Only the lower ID of the two issue rows gets a leave time. The later row is still open, so a
    // check reading the newest row would accept A01 and fail this case.
    if (setup == u"left then issued") d.exec("UPDATE Hand_Send_Recv SET LeaveTime = GETDATE() WHERE ID = (SELECT MIN(ID) FROM Hand_Send_Recv)");
    if (setup == u"group") d.exec("UPDATE HandKeys SET GroupBl = 1 WHERE HandCode = 'A01'");

    QString arg = code;
    const bool ok = CheckHandCode(arg);
    if (result.isEmpty()) {
        QVERIFY2(ok, qPrintable(arg));
        // Success must leave the argument alone: "a01" stays "a01" and is not rewritten as the
        // stored "A01".
        QCOMPARE(arg, code);
    } else if (result == u"*") {
        QVERIFY(!ok);
        // The station's words; the engine's text goes to the error log only.
        QVERIFY2(!arg.contains(u"LeaveTime", Qt::CaseInsensitive) && arg.contains(u"错误日志"), qPrintable(arg));
    } else {
        QVERIFY(!ok);
        QCOMPARE(arg, result);
    }
}

void TestHandTags::checkLockTime()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    db::Database& d = t.db();
    // A NULL EndTime is a clock still running, so A01 in 101 warns while A02 in 102 does not.
    d.exec("INSERT INTO Lock_TimeTemp (HandCode, HouseCode, EndTime) VALUES ('A01', '101', NULL), ('A02', '102', GETDATE())");

    ScriptedBoxes boxes;
    boxes.answer(box::vbOK).answer(box::vbOK);
    QVERIFY(!CheckLockTime("A01", "HandCode"));
    QCOMPARE(boxes.last().kind, box::Request::Skinned);
    QCOMPARE(boxes.last().text, QStringLiteral("请注意： A01 客人在房间 101 已有计时收费，但并未结束计时！"));
    QCOMPARE(boxes.last().title, QStringLiteral("警告"));
    QCOMPARE(boxes.last().buttonSet, QStringLiteral("vbOKOnly"));
    QCOMPARE(boxes.last().icon, QStringLiteral("vbExclamation"));
    QVERIFY(!CheckLockTime("101", "HouseCode"));
    QCOMPARE(boxes.last().text, QStringLiteral("请注意： 房间 101 的客人已有计时收费，但并未结束计时！"));
    QCOMPARE(boxes.shown().size(), 2);

    // A stopped clock, another kind of code: no warning.
    QVERIFY(CheckLockTime("A02", "HandCode"));
    // Room 102 is looked up by the other column, and its stopped clock must pass there too.
    QVERIFY(CheckLockTime("102", "HouseCode"));
    // A01 does have a running clock, but EmpCode is neither of the kinds that warn, so the box
    // count stays at 2.
    QVERIFY(CheckLockTime("A01", "EmpCode"));
    QCOMPARE(boxes.shown().size(), 2);
    VERIFY_BOXES(boxes);
}

QTEST_GUILESS_MAIN(TestHandTags)
#include "tst_handtags.moc"
