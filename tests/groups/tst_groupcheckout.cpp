// Taking a group tag's pending lines into the working bill: the tag's two
// forms, runs and their fixed amounts, the hold marks, a tag another cashier
// holds, and two cashiers taking one tag at once on two workstations.
#include "CheckoutVenue.h"
#include "ScriptedBoxes.h"
#include "groups/SendPayMoney.h"

#include <QTest>

using namespace groups;

class TestGroupCheckout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tagForms_data();
    void tagForms();
    void runs_data() { ENGINE_DATA(); }
    void runs();
    void takesTagForms_data();
    void takesTagForms();
    void heldByAnotherCashier_data() { ENGINE_DATA(); }
    void heldByAnotherCashier();
    void twoCashiersOneTag_data();
    void twoCashiersOneTag();
};

void TestGroupCheckout::tagForms_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("padded");
    QTest::addColumn<QString>("numeric");
    QTest::newRow("short number") << "5" << "005" << "5";
    QTest::newRow("padded number") << "005" << "005" << "5";
    QTest::newRow("two digits") << "12" << "012" << "12";
    QTest::newRow("long number") << "1234" << "1234" << "1234";
    QTest::newRow("zeros") << "000" << "000" << "0";
    QTest::newRow("letters after digits") << "12A" << "12A" << "";
    QTest::newRow("letters first") << "A1" << "0A1" << "";
    QTest::newRow("blank inside") << "1 2" << "1 2" << "";
}

void TestGroupCheckout::tagForms()
{
    QFETCH(QString, tag);
    QFETCH(QString, padded);
    QFETCH(QString, numeric);
    QCOMPARE(PaddedHandCode(tag), padded);
    QCOMPARE(NumericHandCode(tag), numeric);
}

// Consecutive lines of one tag, room, technician and item make one working
// line whatever their batch and clock kind; the amount is fixed only when
// every line has one and they add up to more than 0.
void TestGroupCheckout::runs()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    const QString room = TestVenue::Room, tech = TestVenue::Technician, item = TestVenue::Massage;
    const qint64 a = g.pending(CheckoutVenue::Tag5, item, "1", "98", room, tech, 7);
    const qint64 b = g.pending(CheckoutVenue::Tag5, item, "1", "98", room, tech, 8);
    const qint64 c = g.pending(CheckoutVenue::Tag5, item, "1", QVariant(), room, QStringLiteral("15"), 8);
    const qint64 d = g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "1", "30", {}, {}, 9);
    const qint64 e = g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "2", "20", {}, {}, 9);
    const qint64 f = g.pending(CheckoutVenue::Tag5, TestVenue::Ticket, "1", "0", {}, {}, 9);
    g.db().exec("UPDATE Center_Orders SET WorkSele = 1 WHERE ID = ?", {a});
    g.db().exec("UPDATE Center_Orders SET WorkSele = 2 WHERE ID = ?", {b});
    g.db().exec("UPDATE Center_Orders SET WorkStartTime = ?, WorkEndTime = ? WHERE ID = ?",
                {"2024-03-15 10:00:00", "2024-03-15 11:00:00", a});
    g.db().exec("UPDATE Center_Orders SET WorkStartTime = ?, WorkEndTime = ? WHERE ID = ?",
                {"2024-03-15 09:30:00", "2024-03-15 11:30:00", b});

    const SendPayResult r = SendPayMoney(g.db(), CheckoutVenue::Tag5, PriceColumn::Guest, CheckoutVenue::Booking);
    QCOMPARE(r.linesTaken, 6);
    QCOMPARE(r.linesLost, 0);
    QCOMPARE(r.orderIds.size(), 4);
    QCOMPARE(g.lines(), (QStringList{"005|101|2|196|1|7|TD-001", "005|101|1|0|0|8|TD-001", "005|001|1|0|0|9|TD-001",
                                     "005|301|3|50|1|9|TD-001"}));
    QCOMPARE(g.rows("SELECT WorkSele, WorkStartTime, WorkEndTime, ComputerName FROM OrderTemp WHERE OrderID = ?",
                    {r.orderIds.at(0)}),
             QStringList{"1|2024-03-15 09:30:00|2024-03-15 11:30:00|SY-01"});
    const auto mark = [&](qint64 id, qint64 orderId) { return QStringLiteral("%1|%2|1|-1").arg(id).arg(orderId); };
    QCOMPARE(g.marks(), (QStringList{mark(a, r.orderIds.at(0)), mark(b, r.orderIds.at(0)), mark(c, r.orderIds.at(1)),
                                     mark(d, r.orderIds.at(3)), mark(e, r.orderIds.at(3)), mark(f, r.orderIds.at(2))}));
    QCOMPARE(g.count("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE ?",
                     {QStringLiteral("%PaySelect_Group-SendPayMoney:update Center_Orders set OrderId =")
                      + QString::number(r.orderIds.at(0)) + QStringLiteral(",Status = 1,BillID=-1 where ID=")
                      + QString::number(a) + QStringLiteral(" or ID=") + QString::number(b)}),
             1);
    VERIFY_BOXES(boxes);

    // Taken lines are no longer pending: a second take finds nothing.
    const SendPayResult again = SendPayMoney(g.db(), CheckoutVenue::Tag5, PriceColumn::Guest, CheckoutVenue::Booking);
    QCOMPARE(again.linesTaken, 0);
    QCOMPARE(g.lines().size(), 4);
}

// A typed tag takes the lines stored under its padded form and, for a tag
// of digits only, under its number.
void TestGroupCheckout::takesTagForms_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("taken");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "short number") << "5" << QStringList{"005", "5"};
        TestDb::newRow(e, "padded") << "005" << QStringList{"005", "5"};
        TestDb::newRow(e, "two digits") << "12" << QStringList{"012", "12"};
        TestDb::newRow(e, "letters: no numeric form") << "12A" << QStringList{"12A"};
        TestDb::newRow(e, "other letter case") << "12a" << QStringList{"12A"};
    }
}

void TestGroupCheckout::takesTagForms()
{
    QFETCH(QString, engine);
    QFETCH(QString, typed);
    QFETCH(QStringList, taken);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    for (const char* tag : {"005", "5", "0005", "012", "12", "12A"})
        g.pending(QString::fromLatin1(tag), TestVenue::Goods, "1", "10", {}, {}, 1);

    SendPayMoney(g.db(), typed, PriceColumn::Guest, CheckoutVenue::Booking);
    QCOMPARE(g.rows("SELECT HandCode FROM Center_Orders WHERE OrderID <> 0 ORDER BY HandCode"), taken);
    VERIFY_BOXES(boxes);
}

// Nothing pending because another cashier's working bill holds the tag: the
// cashier is told, nothing is taken and the hold stays.
void TestGroupCheckout::heldByAnotherCashier()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    g.pending(CheckoutVenue::Tag5, TestVenue::Goods);
    CurUserCode = TestVenue::SupervisorCode;
    SendPayMoney(g.db(), CheckoutVenue::Tag5, PriceColumn::Guest, CheckoutVenue::Booking);
    CurUserCode = TestVenue::CashierCode;
    const QString before = g.snapshot();

    boxes.answer(box::vbOK);
    const SendPayResult r = SendPayMoney(g.db(), QStringLiteral("5"), PriceColumn::Guest, CheckoutVenue::Booking);
    QCOMPARE(r.heldBy, TestVenue::SupervisorCode);
    QCOMPARE(boxes.texts(), QStringList{"请注意：手牌 5 的单已被收银 (901) 锁定，但并未结帐！"});
    QCOMPARE(boxes.last().title, QStringLiteral("提示信息"));
    QCOMPARE(boxes.last().icon, QStringLiteral("vbExclamation"));
    QCOMPARE(g.snapshot(), before);
    VERIFY_BOXES(boxes);
}

// Two cashiers take one tag at once on two workstations: the other takes
// the tag's lines between our read and our marking. Our run is undone whole
// (no working line without its order lines), we are told, and every order
// line is held once, by the other cashier's working bill.
void TestGroupCheckout::twoCashiersOneTag_data()
{
    ENGINE_DATA();
}

void TestGroupCheckout::twoCashiersOneTag()
{
    QFETCH(QString, engine);
    if (engine != QLatin1String("pg")) QSKIP("SQLite lets one connection write at a time");
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "1", "10", {}, {}, 1);
    g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "1", "10", {}, {}, 1);
    g.pending(CheckoutVenue::Tag5, TestVenue::Ticket, "1", "68", {}, {}, 1);
    auto other = g.t.openAnother();

    // Between our read and our first marking the other station takes the
    // whole tag in its own transaction.
    g.onceBefore("UPDATE Center_Orders", [&] {
        CurUserCode = TestVenue::SupervisorCode;
        const SendPayResult theirs =
            SendPayMoney(*other, CheckoutVenue::Tag5, PriceColumn::Guest, CheckoutVenue::Booking);
        CurUserCode = TestVenue::CashierCode;
        QCOMPARE(theirs.linesTaken, 3);
    });
    boxes.answer(box::vbOK);
    const SendPayResult ours = SendPayMoney(g.db(), CheckoutVenue::Tag5, PriceColumn::Guest, CheckoutVenue::Booking);
    g.db().setStatementObserver({});

    QCOMPARE(ours.linesTaken, 0);
    QCOMPARE(ours.linesLost, 3);
    QVERIFY(boxes.texts().value(0).contains(QStringLiteral("的部分单在选择时已被其它收银锁定")));
    QVERIFY(g.lines().isEmpty());
    QCOMPARE(g.lines(TestVenue::SupervisorCode).size(), 2);
    // Every order line held once, by a working line of the other cashier.
    QCOMPARE(g.count("SELECT COUNT(*) FROM Center_Orders c JOIN OrderTemp t ON t.OrderID = c.OrderID "
                     "WHERE t.UserCode = ? AND c.Status = 1 AND c.BillID = -1",
                     {TestVenue::SupervisorCode}),
             3);
    VERIFY_BOXES(boxes);
}

QTEST_GUILESS_MAIN(TestGroupCheckout)
#include "tst_groupcheckout.moc"
