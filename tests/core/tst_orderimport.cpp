/*
 * Checks how a hand tag's open beauty orders and the bills submitted by other subsystems are drawn
 * into the current cashier's working bill, and how cancelling a working line releases them. A test
 * shares a fresh database, seeds source rows, queues answers for the message boxes it expects and
 * then calls a loader. Afterwards it compares both sides of the link: the OrderTemp lines, and the
 * order number and user marked on the source rows. The cashier comes from the global CurUserCode,
 * so prepare() has to run before a loader is called.
 */
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/LoginState.h"
#include "core/OrderImport.h"
#include "platform/db/Dialect.h"

#include <QTest>

using db::ColumnType;

namespace {

Money m(const char* text) { return Money::parse(QString::fromLatin1(text)); }

const QString Cashier = TestVenue::CashierCode;
const QString OtherCashier = TestVenue::SupervisorCode;

// The working bill's money columns come with the start-up upgrade.
void addUpgradeColumns(db::Database& d)
{
    for (const char* col : {"PriceMoney", "PriceRecvMoney"})
        if (!d.columnExists("OrderTemp", col))
            d.exec(d.dialect().addColumnSql("OrderTemp", col, d.dialect().columnType(ColumnType::Money)));
}

// Passing withColumns = false leaves out PriceMoney and PriceRecvMoney;
// submittedBillWithUnknownItem uses that to make a load fail in the database.
void prepare(TestDb& t, bool withColumns = true)
{
    // The loaders receive no database handle, so the test database has to be shared before they
    // are called.
    t.share();
    TestVenue v(t.db(), {"beauty"});
    if (withColumns) addUpgradeColumns(t.db());
    // Beauty orders are booked under item 999, so LoadMROrders refuses to work without this row.
    t.db().exec("INSERT INTO Prices (PriceID, PriceName) VALUES ('999', '美容')");
    CurUserCode = Cashier;
    PCName = QStringLiteral("SY-01");
}

// The arrival time is computed by the database from its own clock, so the age limit is tested
// without depending on the time of the run. An hoursAgo of 2 is passed as -2.
qint64 beautyBill(db::Database& d, const QString& hand, int hoursAgo)
{
    d.exec("INSERT INTO mr_O_Bills (ArriveTime, HandCode) VALUES (DATEADD('hour', ?, GETDATE()), ?)", {-hoursAgo, hand});
    return d.lastInsertId();
}

// A null FreeBl and a 0 are different cases here, and both mean that the line is charged. A heldBy
// of 0 is stored as a null OrderID, the state of a line that no cashier has taken yet.
qint64 beautyLine(db::Database& d, qint64 bill, const char* money, const QVariant& free = QVariant(), qint64 heldBy = 0)
{
    d.exec("INSERT INTO mr_O_Orders (Sourceid, OrderID, RecvMoney, FreeBl) VALUES (?, ?, ?, ?)",
           {bill, heldBy ? QVariant(heldBy) : QVariant(), m(money).toDb(), free});
    return d.lastInsertId();
}

// The fixed send time reappears as the start and end of the working line, and the send type 客房 is
// quoted in the unknown-item message.
qint64 otherOrder(db::Database& d, const QString& hand, const QString& item, const char* money)
{
    d.exec("INSERT INTO Other_Orders (HandCode, PriceID, SendType, RecvMoney, SendTime) VALUES (?, ?, '客房', ?, '2024-03-02 10:15:00')",
           {hand, item, m(money).toDb()});
    return d.lastInsertId();
}

// A working line of another cashier.
qint64 otherCashiersLine(db::Database& d, const QString& hand)
{
    // Its OrderID serves as a live hold: a submitted bill pointing to it belongs to a working line
    // that really exists.
    d.exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum) VALUES (?, ?, '301', 1)", {OtherCashier, hand});
    return d.lastInsertId();
}

// Ordering by OrderID gives the lines in the order they were written, which lets the tests address
// them by position. Lines of OtherCashier are left out.
db::RecordSet workingBill(db::Database& d)
{
    return d.query("SELECT * FROM OrderTemp WHERE UserCode = ? ORDER BY OrderID", {Cashier});
}

// Another cashier marks a beauty line at the moment this cashier writes its
// working line (between its query and its marking).
void stealBeautyLineOnInsert(db::Database& d, qint64 line)
{
    // The trigger runs inside the loader's own transaction, so a rollback also undoes the theft,
    // and a new attempt meets it again. SQLite takes the body inline.
    if (d.engine() == db::Engine::Sqlite) {
        d.exec(QStringLiteral("CREATE TRIGGER steal AFTER INSERT ON OrderTemp BEGIN "
                              "UPDATE mr_O_Orders SET OrderID = 4242, RecvUser = '%1' WHERE ID = %2; END")
                   .arg(OtherCashier).arg(line));
    } else {
        // PostgreSQL needs a separate function for the trigger body. Returning NULL is harmless
        // because the result of an AFTER row trigger is ignored.
        d.exec(QStringLiteral("CREATE FUNCTION steal() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                              "UPDATE mr_O_Orders SET OrderID = 4242, RecvUser = '%1' WHERE ID = %2; RETURN NULL; END $$")
                   .arg(OtherCashier).arg(line));
        d.exec("CREATE TRIGGER steal AFTER INSERT ON OrderTemp FOR EACH ROW EXECUTE FUNCTION steal()");
    }
}

} // namespace

// Qt Test pairs a slot with the slot of the same name plus _data, so the two must be renamed
// together. submittedBillsHeld has its own data because it varies the user's answer as well as the
// engine.
class TestOrderImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void beautyOrders_data() { ENGINE_DATA(); }
    void beautyOrders();
    void beautyWithoutItem999_data() { ENGINE_DATA(); }
    void beautyWithoutItem999();
    void beautyLineTakenMeanwhile_data() { ENGINE_DATA(); }
    void beautyLineTakenMeanwhile();
    void submittedBills_data() { ENGINE_DATA(); }
    void submittedBills();
    void submittedBillsHeld_data();
    void submittedBillsHeld();
    void submittedBillWithUnknownItem_data() { ENGINE_DATA(); }
    void submittedBillWithUnknownItem();
    void cancelOrders_data() { ENGINE_DATA(); }
    void cancelOrders();
};

// Seeds seven lines, of which four must be taken: paid, free, nullFree and recent. The amounts
// differ, so a line wrongly included or left out shows up in the sum.
void TestOrderImport::beautyOrders()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();
    const qint64 today = beautyBill(d, "A01", 2);
    const qint64 paid = beautyLine(d, today, "80", 0);
    const qint64 free = beautyLine(d, today, "20", 1);
    const qint64 nullFree = beautyLine(d, today, "50");
    const qint64 held = beautyLine(d, today, "1000", QVariant(), 55);
    // 359 and 361 hours lie one hour on either side of 360 hours, or 15 days: the first bill is
    // still collected, the second is too old.
    const qint64 recent = beautyLine(d, beautyBill(d, "A01", 359), "40");
    const qint64 old = beautyLine(d, beautyBill(d, "A01", 361), "300");
    const qint64 otherTag = beautyLine(d, beautyBill(d, "A02", 1), "70");

    ScriptedBoxes boxes;
    QVERIFY(LoadMROrders("A01", "G1"));
    const db::RecordSet bill = workingBill(d);
    // Lines from two beauty bills of the same tag end up in a single working line.
    QCOMPARE(bill.size(), 1);
    const db::Row& w = bill.first();
    QCOMPARE(w.text("PriceId"), QStringLiteral("999"));
    QCOMPARE(w.text("HandCode"), QStringLiteral("A01"));
    QCOMPARE(w.text("BookingNo"), QStringLiteral("G1"));
    QCOMPARE(w.text("BG"), QStringLiteral("美容"));
    // The whole sum is booked as one unit, which is why the price columns and the amount columns
    // below hold the same 170.
    QCOMPARE(w.money("ItemNum"), m("1"));
    for (const char* col : {"PriceMoney", "PriceRecvMoney", "ShouldMoney", "RecvMoney"})
        QCOMPARE(w.money(col), m("170")); // 80 + 50 + 40; free lines add nothing
    QCOMPARE(w.toInt("WorkSele"), 1);
    QCOMPARE(w.toInt("Money_Locked"), 1);
    QCOMPARE(w.text("HouseCode"), QString());
    QVERIFY(!w.isNull("WorkStartTime") && !w.isNull("OrderTime"));
    QVERIFY(w.isNull("Other_OrdersID"));

    const qint64 line = w.toInt("OrderID");
    // The free line is marked like the charged ones although it adds no money; otherwise it would
    // be offered again at the next load.
    for (qint64 id : {paid, free, nullFree, recent}) {
        const db::Row r = d.query("SELECT OrderID, RecvUser FROM mr_O_Orders WHERE ID = ?", {id}).first();
        QCOMPARE(r.toInt("OrderID"), line);
        QCOMPARE(r.text("RecvUser"), Cashier);
    }
    QCOMPARE(d.scalar("SELECT OrderID FROM mr_O_Orders WHERE ID = ?", {held}).toInt(), 55);
    for (qint64 id : {old, otherTag}) QVERIFY(d.scalar("SELECT OrderID FROM mr_O_Orders WHERE ID = ?", {id}).isNull());

    // Nothing left to take: no line, no message. Without a booking the line has none.
    QVERIFY(!LoadMROrders("A01", ""));
    QVERIFY(LoadMROrders("A02", ""));
    QVERIFY(workingBill(d).at(1).isNull("BookingNo"));
    QCOMPARE(boxes.shown().size(), 0);

    // A tag whose lines are all free gets a line of 0.
    const qint64 gift = beautyBill(d, "A03", 1);
    beautyLine(d, gift, "30", 1);
    // Success means that lines were taken, not that money is due, so a sum of 0 still returns
    // true.
    QVERIFY(LoadMROrders("A03", ""));
    QCOMPARE(workingBill(d).at(2).money("RecvMoney"), Money());
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM mr_O_Orders WHERE Sourceid = ? AND OrderID > 0", {gift}).toInt(), 1);
}

void TestOrderImport::beautyWithoutItem999()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();
    d.exec("DELETE FROM Prices WHERE PriceID = '999'");
    beautyLine(d, beautyBill(d, "A01", 2), "80");

    ScriptedBoxes boxes;
    // The answer must be queued before the call, because the loader shows its box while it runs.
    boxes.answer(box::vbOK);
    QVERIFY(!LoadMROrders("A01", ""));
    QCOMPARE(boxes.last().text,
             QStringLiteral("请注意，手牌号：A01已开有美容单，但系统的价目表中并未有设置编号为999的价目，所以不可以对美容单收银。"));
    QCOMPARE(boxes.last().title, QStringLiteral("收银"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    VERIFY_BOXES(boxes);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp").toInt(), 0);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM mr_O_Orders WHERE OrderID > 0").toInt(), 0);
}

// The loader finds two lines, 80 and 50, but the trigger takes the second as soon as the working
// line is written. Marking then reaches one line instead of two, and booking 130 would charge for
// an order held elsewhere, so the load has to fail as a whole.
void TestOrderImport::beautyLineTakenMeanwhile()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();
    const qint64 bill = beautyBill(d, "A01", 2);
    beautyLine(d, bill, "80");
    const qint64 contested = beautyLine(d, bill, "50");
    stealBeautyLineOnInsert(d, contested);

    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    QVERIFY(!LoadMROrders("A01", ""));
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("系统发现错误，未能完成美容开单检测操作。原因：\n")));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    VERIFY_BOXES(boxes);
    // Every attempt was undone whole: no working line, no line marked for this cashier.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp").toInt(), 0);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM mr_O_Orders WHERE RecvUser = ?", {Cashier}).toInt(), 0);
}

// Unlike beauty orders, submitted bills are not summed: each gets its own working line, linked in
// both directions through Other_OrdersID and RecvOrderID.
void TestOrderImport::submittedBills()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();
    const qint64 first = otherOrder(d, "A01", TestVenue::Goods, "30");
    const qint64 second = otherOrder(d, "A01", TestVenue::Ticket, "68.5");
    const qint64 settled = otherOrder(d, "A01", TestVenue::Goods, "99");
    // A bill that already carries a RecvBillID is settled and must stay out of the working bill.
    d.exec("UPDATE Other_Orders SET RecvBillID = 7, RecvOrderID = 3, RecvUser = '101' WHERE ID = ?", {settled});

    ScriptedBoxes boxes;
    QVERIFY(LoadOtherOrders("A01", ""));
    const db::RecordSet bill = workingBill(d);
    QCOMPARE(bill.size(), 2);
    const qint64 ids[2] = {first, second};
    const char* money[2] = {"30", "68.5"};
    for (int i = 0; i < 2; ++i) {
        const db::Row& w = bill.at(i);
        QCOMPARE(w.toInt("Other_OrdersID"), ids[i]);
        QCOMPARE(w.money("RecvMoney"), m(money[i]));
        QCOMPARE(w.money("PriceMoney"), m(money[i]));
        QCOMPARE(w.text("WorkStartTime"), QStringLiteral("2024-03-02 10:15:00"));
        QCOMPARE(w.text("WorkEndTime"), QStringLiteral("2024-03-02 10:15:00"));
        // BG has to be an empty text and not null; the text alone might not tell the two apart,
        // hence the separate null check.
        QVERIFY(!w.isNull("BG") && w.text("BG").isEmpty());
        QVERIFY(w.isNull("BookingNo"));
        const db::Row o = d.query("SELECT RecvOrderID, RecvUser FROM Other_Orders WHERE ID = ?", {ids[i]}).first();
        QCOMPARE(o.toInt("RecvOrderID"), w.toInt("OrderID"));
        QCOMPARE(o.text("RecvUser"), Cashier);
    }
    // Lines written by the same load share one order time.
    QCOMPARE(bill.at(0).text("OrderTime"), bill.at(1).text("OrderTime"));

    // Held by this cashier already: nothing more, no question.
    const qint64 later = otherOrder(d, "A01", TestVenue::Goods, "5");
    QVERIFY(!LoadOtherOrders("A01", ""));
    QCOMPARE(workingBill(d).size(), 2);
    QVERIFY(d.scalar("SELECT RecvOrderID FROM Other_Orders WHERE ID = ?", {later}).isNull());
    QVERIFY(!LoadOtherOrders("A09", ""));
    QCOMPARE(boxes.shown().size(), 0);
}

void TestOrderImport::submittedBillsHeld_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("answer");
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + ": no")) << e << int(box::vbNo);
        QTest::newRow(qPrintable(e + ": yes")) << e << int(box::vbYes);
    }
}

// Sets up three bills: one held by a live line of another cashier, one with a stale hold and one
// free. The question is asked once for the tag, and the answer decides about the last two; the
// live hold is respected either way.
void TestOrderImport::submittedBillsHeld()
{
    QFETCH(QString, engine);
    QFETCH(int, answer);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();
    const qint64 held = otherOrder(d, "A01", TestVenue::Goods, "30");
    const qint64 stale = otherOrder(d, "A01", TestVenue::Goods, "40");
    const qint64 free = otherOrder(d, "A01", TestVenue::Goods, "50");
    const qint64 otherLine = otherCashiersLine(d, "A01");
    d.exec("UPDATE Other_Orders SET RecvOrderID = ?, RecvUser = ? WHERE ID = ?", {otherLine, OtherCashier, held});
    // Held by a working line that no longer exists.
    d.exec("UPDATE Other_Orders SET RecvOrderID = 9999, RecvUser = ? WHERE ID = ?", {OtherCashier, stale});

    ScriptedBoxes boxes;
    boxes.answer(answer);
    const bool taken = LoadOtherOrders("A01", "");
    VERIFY_BOXES(boxes);
    const box::Request& q = boxes.last();
    QCOMPARE(q.text, QStringLiteral("手牌 A01 的其它子系统单已被收银 (901) 锁定，还要加入其它子系统的单吗？"));
    QCOMPARE(q.title, QStringLiteral("提示"));
    QCOMPARE(q.buttonSetOf(), int(box::vbYesNo));
    QCOMPARE(q.iconOf(), int(box::vbExclamation));
    // Button 0 is the first one, so Yes is the default.
    QCOMPARE(q.defaultButton(), 0);

    const db::RecordSet bill = workingBill(d);
    // After No even the free bill stays where it is.
    if (answer == box::vbNo) {
        QVERIFY(!taken);
        QCOMPARE(bill.size(), 0);
        return;
    }
    QVERIFY(!taken); // not every bill could be taken
    // The bill in the other cashier's working bill stays there alone.
    QCOMPARE(bill.size(), 2);
    // A hold whose working line is gone does not block: the bill is taken over and its RecvUser
    // replaced by this cashier.
    QCOMPARE(bill.at(0).toInt("Other_OrdersID"), stale);
    QCOMPARE(bill.at(1).toInt("Other_OrdersID"), free);
    QCOMPARE(d.scalar("SELECT RecvOrderID FROM Other_Orders WHERE ID = ?", {held}).toLongLong(), otherLine);
    QCOMPARE(d.scalar("SELECT RecvUser FROM Other_Orders WHERE ID = ?", {stale}).toString(), Cashier);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp WHERE Other_OrdersID = ?", {held}).toInt(), 0);
}

// Bills are handled in order and the load stops at the first unknown item. The bill before it
// stays taken, the one after it is not reached.
void TestOrderImport::submittedBillWithUnknownItem()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();
    const qint64 known = otherOrder(d, "A01", TestVenue::Goods, "30");
    // The apostrophe must pass through the price lookup and into the message unchanged.
    otherOrder(d, "A01", "X'9", "40");
    const qint64 after = otherOrder(d, "A01", TestVenue::Goods, "50");

    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    QVERIFY(!LoadOtherOrders("A01", ""));
    QCOMPARE(boxes.last().text,
             QStringLiteral("请注意,其它子系统（客房）发送过来的结帐项目ID X'9 在本系统中并不存在，将不可对此记录收款！"));
    QCOMPARE(boxes.last().title, QStringLiteral("错误"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    VERIFY_BOXES(boxes);
    const db::RecordSet bill = workingBill(d);
    QCOMPARE(bill.size(), 1);
    QCOMPARE(bill.first().toInt("Other_OrdersID"), known);
    QVERIFY(d.scalar("SELECT RecvOrderID FROM Other_Orders WHERE ID = ?", {after}).isNull());

    // A database error is reported and leaves nothing half-taken.
    TestDb t2(engine);
    // Sharing t2 makes it the database the loader works on, although t is still alive. Without the
    // upgrade columns the working line cannot be written.
    prepare(t2, false);
    otherOrder(t2.db(), "A01", TestVenue::Goods, "30");
    boxes.clear();
    boxes.answer(box::vbOK);
    QVERIFY(!LoadOtherOrders("A01", ""));
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("系统发现错误，未能完成其它子系统的开单检测操作。原因：\n")));
    QCOMPARE(boxes.last().title, QStringLiteral("收银"));
    QCOMPARE(t2.db().scalar("SELECT COUNT(*) FROM Other_Orders WHERE RecvOrderID > 0").toInt(), 0);
}

// Builds a working bill of four lines covering three kinds: ordinary, beauty and submitted. Some
// source rows are settled or taken over before the cancel, because CancelOrders must release what
// is still open and held by that line, and leave the rest.
void TestOrderImport::cancelOrders()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();

    // An ordinary line holding two order lines; a third line of it is settled.
    d.exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum) VALUES (?, 'A01', '301', 2)", {Cashier});
    const qint64 ordinary = d.lastInsertId();
    // BillID -1 stands for an order line that is held but not settled, 7 for a settled one. Two of
    // the three may therefore return to 0.
    for (int billId : {-1, -1, 7})
        d.exec("INSERT INTO Center_Orders (HandCode, PriceId, ItemNum, OrderID, BillID, Status) VALUES ('A01', '301', 1, ?, ?, 1)",
               {ordinary, billId});
    d.exec("INSERT INTO OrderTemp_Calculate (OrderID, FreeNum) VALUES (?, 1)", {ordinary});

    // A beauty line holding two beauty lines, one of them settled meanwhile.
    const qint64 bill = beautyBill(d, "A01", 1);
    beautyLine(d, bill, "80");
    beautyLine(d, bill, "20");
    QVERIFY(LoadMROrders("A01", ""));
    // Position 0 is the ordinary line, so the beauty line is at 1.
    const qint64 beauty = workingBill(d).at(1).toInt("OrderID");
    // The highest ID is the line of 20, inserted last. Its RecvTime marks it as settled while the
    // working line still exists.
    d.exec("UPDATE mr_O_Orders SET RecvTime = GETDATE() WHERE ID = (SELECT MAX(ID) FROM mr_O_Orders)");

    // Two submitted bills; the second was taken over by another cashier's line.
    const qint64 sub1 = otherOrder(d, "A01", TestVenue::Goods, "30");
    const qint64 sub2 = otherOrder(d, "A01", TestVenue::Goods, "40");
    QVERIFY(LoadOtherOrders("A01", ""));
    const db::RecordSet lines = workingBill(d);
    // The two submitted bills were loaded last, so their lines are counted from the end, whatever
    // precedes them.
    const qint64 subLine1 = lines.at(lines.size() - 2).toInt("OrderID");
    const qint64 subLine2 = lines.at(lines.size() - 1).toInt("OrderID");
    const qint64 otherLine = otherCashiersLine(d, "A01");
    d.exec("UPDATE Other_Orders SET RecvOrderID = ?, RecvUser = ? WHERE ID = ?", {otherLine, OtherCashier, sub2});

    d.begin(); // also inside a caller's transaction
    CancelOrders(ordinary);
    d.commit();
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0 AND BillID = 0").toInt(), 2);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = ? AND BillID = 7", {ordinary}).toInt(), 1);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp WHERE OrderID = ?", {ordinary}).toInt(), 0);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp_Calculate").toInt(), 0);
    // The query needs no condition, as this is the first cancel and the log holds a single entry.
    QCOMPARE(d.scalar("SELECT TextData FROM Error_Log").toString(),
             QStringLiteral("收银CancelOrders：手牌:A01,项目:301 update Center_Orders set BillID=0,OrderID=0 where BillID=-1 And OrderId=%1")
                 .arg(ordinary));

    CancelOrders(beauty);
    // A released beauty line gets OrderID 0, not null, and loses its user. The settled one keeps
    // its order number.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM mr_O_Orders WHERE OrderID = 0 AND RecvUser IS NULL").toInt(), 1);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM mr_O_Orders WHERE OrderID = ? AND RecvTime IS NOT NULL", {beauty}).toInt(), 1);

    CancelOrders(subLine1);
    CancelOrders(subLine2);
    // Submitted bills differ from beauty lines here: release sets their RecvOrderID back to null.
    QVERIFY(d.scalar("SELECT RecvOrderID FROM Other_Orders WHERE ID = ?", {sub1}).isNull());
    QVERIFY(d.scalar("SELECT RecvUser FROM Other_Orders WHERE ID = ?", {sub1}).isNull());
    // Only what this line held is freed: the other cashier keeps its hold.
    QCOMPARE(d.scalar("SELECT RecvOrderID FROM Other_Orders WHERE ID = ?", {sub2}).toLongLong(), otherLine);
    // The working line of sub2 is deleted too, although there was nothing left for it to release.
    QCOMPARE(workingBill(d).size(), 0);

    // An unknown line: nothing happens, nothing is logged.
    CancelOrders(987654);
    // Four entries for the four cancelled lines: ordinary, beauty and two submitted.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Error_Log").toInt(), 4);
}

// Runs without a GUI application, which works because ScriptedBoxes answers the message boxes.
QTEST_GUILESS_MAIN(TestOrderImport)
#include "tst_orderimport.moc"
