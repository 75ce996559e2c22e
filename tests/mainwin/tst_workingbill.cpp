/*
 * Tests how pending Center_Orders lines are merged into working lines in OrderTemp, held there and
 * given back. PaySelect_SendPayMoney does it in one call; MergePendingLines, HoldGroup and
 * HoldGroups do the grouping and the holding separately, so tests can let a second connection act
 * between the read and the marks. A pending line is free while its OrderID is 0; once held, it
 * carries the OrderID of its working line, with Status 1 and BillID -1. Who holds a line comes
 * from the globals CurUserCode and PCName, which some tests switch and then set back.
 */
#include "DeadlockOnce.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "mainwin/WorkingBill.h"

#include <QTest>

using mainwin::MergeResult;
using mainwin::PendingQuery;

namespace {

const QString Cashier = TestVenue::CashierCode;
// Assigned to CurUserCode to make the same calls act for a second person.
const QString OtherCashier = TestVenue::SupervisorCode;

// "-" stands for null, "~" for the empty text.
QVariant field(const QString& s)
{
    // Null and empty text need separate signs, because one of the merge cases shows that the two
    // count as equal.
    if (s == u"-") return QVariant();
    if (s == u"~") return QStringLiteral("");
    return s;
}
QString shown(const QVariant& v)
{
    // The reverse of field(). Null has to be tested first, since a null QVariant also converts to
    // an empty text.
    if (v.isNull()) return QStringLiteral("-");
    const QString s = v.toString();
    return s.isEmpty() ? QStringLiteral("~") : s;
}

// "batch hand emp house item sele num money"
qint64 addLine(PricedVenue& v, const QString& text)
{
    // Splitting at single spaces means that no field may contain one, and that an absent value
    // must be written as "-" or "~".
    const QStringList f = text.split(u' ');
    Q_ASSERT(f.size() == 8);
    PricedVenue::Pending p;
    p.source = field(f[0]);
    p.hand = field(f[1]);
    p.emp = field(f[2]);
    p.house = field(f[3]);
    // Item and quantity are taken as written, so "-" does not mean null in these two places.
    p.price = f[4];
    p.workSele = field(f[5]);
    p.num = f[6];
    p.money = field(f[7]);
    return v.addPending(p);
}

// Each working line as "hand emp house item sele num money locked" and the
// positions (1-based) of the pending lines it holds, "1+2".
QStringList describeBill(PricedVenue& v, const QList<qint64>& pendingIds)
{
    QStringList out;
    for (const db::Row& w : v.workingBill()) {
        QStringList held;
        // The held lines are looked up through the marks in Center_Orders, so the description
        // shows what was stored and not what the merge reported.
        const db::RecordSet marks =
            v.db().query("SELECT ID FROM Center_Orders WHERE OrderID = ? ORDER BY ID", {w.value("OrderID")});
        // indexOf() gives -1 for an ID the test did not create, so such a line would show up as
        // position 0.
        for (const db::Row& m : marks) held << QString::number(pendingIds.indexOf(m.toInt("ID")) + 1);
        out << QStringList{shown(w.value("HandCode")), shown(w.value("EmpCode")), shown(w.value("HouseCode")),
                           shown(w.value("PriceId")), QString::number(w.toInt("WorkSele")),
                           w.money("ItemNum").toString(), w.money("PriceMoney").toString(),
                           QString::number(w.toInt("Money_Locked")), held.join(u'+')}
                   .join(u' ');
    }
    return out;
}

// The arguments of one room-fee call, kept so they can be compared after the merge.
struct FeeCall {
    qint64 orderId;
    QString hand, house, item;
};

// Every pending line is in exactly one working bill, whole.
void verifyEveryLineHeldOnce(db::Database& d)
{
    // Three checks work together: no line is free or settled, each line's OrderID belongs to an
    // existing working line, and the quantities on both sides add up to the same. The sum catches
    // a line whose quantity was counted twice or dropped although its mark looks right.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0 OR BillID <> -1").toInt(), 0);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Center_Orders c WHERE NOT EXISTS "
                      "(SELECT 1 FROM OrderTemp o WHERE o.OrderID = c.OrderID)")
                 .toInt(),
             0);
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(ItemNum) FROM OrderTemp")),
             Money::fromDb(d.scalar("SELECT SUM(ItemNum) FROM Center_Orders")));
}

PendingQuery tagQuery(const QString& tag = "A01")
{
    return PendingQuery::byKey("HandCode", tag);
}

} // namespace

// Every test has a _data slot that supplies the engine, so each one runs once per engine and,
// where there are more columns, once per case.
class TestWorkingBill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void merge_data();
    void merge();
    void mergeTimesAndMarks_data() { ENGINE_DATA(); }
    void mergeTimesAndMarks();
    void nothingPending_data() { ENGINE_DATA(); }
    void nothingPending();
    void pickedRowQuery_data() { ENGINE_DATA(); }
    void pickedRowQuery();
    void holdFallsShort_data() { ENGINE_DATA(); }
    void holdFallsShort();
    void roomFeeFailureUndoesGroup_data() { ENGINE_DATA(); }
    void roomFeeFailureUndoesGroup();
    void twoCashiersAtOnce_data();
    void twoCashiersAtOnce();
    void release_data() { ENGINE_DATA(); }
    void release();
};

void TestWorkingBill::merge_data()
{
    QTest::addColumn<QString>("engine");
    // Written in the form addLine() reads; the position in the list is the number by which
    // describeBill() names the line.
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<QStringList>("bill");
    // Each entry is "line hand house item", where line is the 1-based position in the returned
    // orderIds. "2 A01 201 101" is a fee for the second working line.
    QTest::addColumn<QStringList>("roomFees");

    struct Case {
        const char* name;
        QStringList pending, bill, fees;
    };
    // Lines merge when batch, tag, technician, room, item and start kind agree, and only with the
    // run next to them: start kinds 1, 2, 1 give three working lines. A missing start kind is
    // stored as -999. The last number but one tells whether the amount is fixed: 98 + 98 gives "2
    // 196 1", while a missing amount or a total of 0 gives "0 0" and leaves the price open. A
    // total of -10 stays fixed.
    const QList<Case> cases{
        // An empty technician sorts first; the two massages merge and carry the room fee.
        {"worked example",
         {"5 A01 08 201 101 1 1 98", "5 A01 08 201 101 1 1 98", "5 A01 - - 305 - 2 -"},
         {"A01 ~ ~ 305 -999 2 0 0 3", "A01 08 201 101 1 2 196 1 1+2"},
         {"2 A01 201 101"}},
        {"codes differing in case merge; the first line's case stays",
         {"5 a01 08 r1 101 1 1 98", "5 A01 08 R1 101 1 1 98"},
         {"a01 08 r1 101 1 2 196 1 1+2"},
         {"1 a01 r1 101"}},
        {"items differing in case do not merge", {"5 A01 - - ab - 1 10", "5 A01 - - AB - 1 10"},
         {"A01 ~ ~ AB -999 1 10 1 2", "A01 ~ ~ ab -999 1 10 1 1"}, {}},
        {"a start kind between equal lines splits them",
         {"5 A01 08 - 101 1 1 98", "5 A01 08 - 101 2 1 98", "5 A01 08 - 101 1 1 98"},
         {"A01 08 ~ 101 1 1 98 1 1", "A01 08 ~ 101 2 1 98 1 2", "A01 08 ~ 101 1 1 98 1 3"}, {}},
        {"lines without a batch merge with each other", {"- A01 - - 301 - 1 10", "- A01 - - 301 - 2 20"},
         {"A01 ~ ~ 301 -999 3 30 1 1+2"}, {}},
        {"another batch is another line", {"5 A01 - - 301 - 1 10", "6 A01 - - 301 - 1 10"},
         {"A01 ~ ~ 301 -999 1 10 1 1", "A01 ~ ~ 301 -999 1 10 1 2"}, {}},
        {"a null code equals the empty one", {"5 - - - 301 - 1 10", "5 ~ ~ ~ 301 - 1 10"},
         {"~ ~ ~ 301 -999 2 20 1 1+2"}, {}},
        {"one line without amount leaves the line to the repricing", {"5 A01 - - 301 - 1 10", "5 A01 - - 301 - 1 -"},
         {"A01 ~ ~ 301 -999 2 0 0 1+2"}, {}},
        {"amounts adding up to 0: unpriced, and no room fee without a quantity",
         {"5 A01 08 201 101 1 1 98", "5 A01 08 201 101 1 -1 -98"}, {"A01 08 201 101 1 0 0 0 1+2"}, {}},
        {"a negative total stays fixed", {"5 A01 - - 301 - 1 10", "5 A01 - - 301 - -2 -20"},
         {"A01 ~ ~ 301 -999 -1 -10 1 1+2"}, {}},
    };
    // Every case runs on every engine, because comparing and sorting codes by case is where
    // databases tend to differ.
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(e + ": " + c.name)) << e << c.pending << c.bill << c.fees;
}

// Merges all the pending lines of a case in one call and compares the stored bill, the counters
// and the room-fee calls.
void TestWorkingBill::merge()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, pending);
    QFETCH(QStringList, bill);
    QFETCH(QStringList, roomFees);
    TestDb t(engine);
    PricedVenue v(t.share());
    QList<qint64> ids;
    for (const QString& line : pending) ids << addLine(v, line);

    QList<FeeCall> calls;
    const MergeResult r = mainwin::PaySelect_SendPayMoney(
        v.db(), {"SELECT * FROM Center_Orders WHERE OrderID = 0", {}},
        [&](db::Database&, qint64 id, const QString& hand, const QString& house, const QString& item) {
            // Only records the call and leaves the database alone, so the amounts compared below
            // are those of the merge itself.
            calls.append({id, hand, house, item});
        });

    QCOMPARE(describeBill(v, ids), bill);
    QCOMPARE(r.orderIds.size(), bill.size());
    // Counts order lines, not working lines: the worked example takes 3 and makes 2.
    QCOMPARE(r.linesTaken, pending.size());
    QCOMPARE(r.linesLost, 0);
    QStringList fees;
    // Turns each OrderID into its place in the result, since the real numbers vary between runs.
    for (const FeeCall& c : calls)
        fees << QStringList{QString::number(r.orderIds.indexOf(c.orderId) + 1), c.hand, c.house, c.item}.join(u' ');
    QCOMPARE(fees, roomFees);
}

void TestWorkingBill::mergeTimesAndMarks()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    auto line = [&](const char* num, QVariant start, QVariant end, const char* modi) {
        PricedVenue::Pending p;
        p.price = TestVenue::Massage, p.emp = "08", p.house = TestVenue::Room, p.workSele = 1;
        // A returned unit also carries a negative amount, so the four lines add up to 3 × 98 - 98
        // = 196.
        p.num = num, p.money = QString(num).startsWith('-') ? "-98" : "98", p.start = start, p.end = end;
        p.modiTime = modi;
        return v.addPending(p);
    };
    // Earliest start; the latest end, but a returned unit (negative quantity)
    // sets the end outright and a later line raises it again.
    const qint64 a = line("1", "2024-03-15 14:10:00", "2024-03-15 15:10:00", "2024-03-15 14:05:00");
    const qint64 b = line("1", "2024-03-15 14:00:00", "2024-03-15 16:00:00", "2024-03-15 14:20:00");
    // The end time moves from 15:10 to 16:00, is set back to 15:30 by this line, and is raised to
    // 15:45 by the next. The start stays at 14:00, because the null starts of the last two lines
    // do not count.
    const qint64 c = line("-1", QVariant(), "2024-03-15 15:30:00", "2024-03-15 14:30:00");
    const qint64 e = line("1", QVariant(), "2024-03-15 15:45:00", "2024-03-15 14:40:00");
    // Another tag, so a second working line. It has no start or end, and those must stay null
    // instead of taking over times from the first group.
    v.addPending({.hand = "A02", .price = TestVenue::Goods, .modiTime = "2024-03-16 09:00:00"});
    // Cleared so that the traces counted at the end come from the merge alone.
    d.exec("DELETE FROM Error_Log");

    // The room-fee function is left empty although the massage has a room and a quantity, so the
    // merge has to cope without one.
    const MergeResult r = mainwin::PaySelect_SendPayMoney(d, {"SELECT * FROM Center_Orders WHERE OrderID = 0", {}}, {});
    QCOMPARE(r.orderIds.size(), 2);
    const db::RecordSet bill = v.workingBill();
    const db::Row& w = bill.at(0);
    // 1 + 1 - 1 + 1 = 2.
    QCOMPARE(w.money("ItemNum"), Money::fromInt(2));
    QCOMPARE(w.money("PriceMoney"), Money::fromInt(196));
    QCOMPARE(w.text("WorkStartTime"), QString("2024-03-15 14:00:00"));
    QCOMPARE(w.text("WorkEndTime"), QString("2024-03-15 15:45:00"));
    // Taken from the ModiTime of the first line, 14:05, and not from the later ones.
    QCOMPARE(w.text("BookingNo"), QString("03-15 14:05"));
    QCOMPARE(w.money("PriceRecvMoney"), Money::fromInt(196));
    QCOMPARE(w.money("ShouldMoney"), Money::fromInt(196));
    QCOMPARE(w.money("RecvMoney"), Money::fromInt(196));
    QCOMPARE(w.text("UserCode"), Cashier);
    QCOMPARE(w.text("ComputerName"), PricedVenue::Workstation);
    QCOMPARE(w.value("BG").toString(), QString(""));
    // Needed beside the comparison above, because a null value would also read as an empty text
    // there.
    QVERIFY(!w.value("BG").isNull());
    QVERIFY(w.isNull("HelpStr"));
    QVERIFY(w.isNull("FreeNum"));
    const db::Row& other = bill.at(1);
    QCOMPARE(other.text("BookingNo"), QString("03-16 09:00"));
    QVERIFY(other.isNull("WorkStartTime"));
    QVERIFY(other.isNull("WorkEndTime"));
    // One order time for the whole merge.
    QCOMPARE(other.text("OrderTime"), w.text("OrderTime"));
    QVERIFY(!w.text("OrderTime").isEmpty());

    // The marks, and one trace per working line naming its order lines.
    for (qint64 id : {a, b, c, e}) {
        // The returned unit is marked like the others: it belongs to the working line it reduced.
        const db::Row m = d.query("SELECT OrderID, Status, BillID FROM Center_Orders WHERE ID = ?", {id}).first();
        QCOMPARE(m.toInt("OrderID"), r.orderIds.at(0));
        QCOMPARE(m.toInt("Status"), 1);
        QCOMPARE(m.toInt("BillID"), -1);
    }
    const QStringList traces = [&] {
        QStringList s;
        for (const db::Row& row : d.query("SELECT TextData FROM Error_Log ORDER BY ID")) s << row.text("TextData");
        return s;
    }();
    QCOMPARE(traces.size(), 2);
    // The IDs appear in the order the lines were merged, so a trace can be followed back to its
    // order lines.
    QCOMPARE(traces.at(0), QString("收银PaySelect_SendPayMoney:update Center_Orders set OrderId =%1,Status = 1,BillID=-1 "
                                   "where ID=%2 or ID=%3 or ID=%4 or ID=%5")
                               .arg(r.orderIds.at(0))
                               .arg(a)
                               .arg(b)
                               .arg(c)
                               .arg(e));
}

// A line is pending, but for another tag. An empty result must write nothing at all: no working
// line, no trace, no mark and no room fee.
void TestWorkingBill::nothingPending()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addPending({.hand = "A02"});
    v.db().exec("DELETE FROM Error_Log");
    int fees = 0;
    const MergeResult r = mainwin::PaySelect_SendPayMoney(v.db(), tagQuery("A01"),
                                                          [&](db::Database&, qint64, auto&, auto&, auto&) { ++fees; });
    QVERIFY(r.orderIds.isEmpty());
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM OrderTemp").toInt(), 0);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Error_Log").toInt(), 0);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Center_Orders WHERE OrderID <> 0").toInt(), 0);
    QCOMPARE(fees, 0);
    // The key becomes part of the SQL text as a column name and cannot be bound as a parameter, so
    // a text that is no plain column name has to be refused with an exception.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, PendingQuery::byKey("HandCode = '' OR 1=1 --", "x"));
}

void TestWorkingBill::pickedRowQuery()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    // The picked row's batch, tag, item, technician and room; a null batch
    // and empty codes match null and empty ones.
    const qint64 picked = v.addPending({.source = QVariant(), .hand = "A01'", .house = QVariant()});
    // Differs from the picked row in the case of the tag and in having an empty room instead of a
    // null one, and must still match. The apostrophe in both tags would break a query that pasted
    // the value into its text.
    const qint64 twin = v.addPending({.source = QVariant(), .hand = "a01'", .house = ""});
    // This row and the next two each differ from the picked one in a single field: batch,
    // technician, item. None of them may be taken.
    v.addPending({.source = 3, .hand = "A01'"});
    v.addPending({.source = QVariant(), .hand = "A01'", .emp = "08"});
    v.addPending({.source = QVariant(), .hand = "A01'", .price = TestVenue::Ticket});
    const db::Row row = v.db().query("SELECT * FROM Center_Orders WHERE ID = ?", {picked}).first();

    const MergeResult r = mainwin::PaySelect_SendPayMoney(v.db(), PendingQuery::sameAs(row), {});
    QCOMPARE(r.linesTaken, 2);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Center_Orders WHERE OrderID <> 0").toInt(), 2);
    for (qint64 id : {picked, twin})
        QCOMPARE(v.db().scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {id}).toLongLong(), r.orderIds.at(0));
}

// HoldGroup takes a group whole or not at all; PaySelect_SendPayMoney then shows what happens to
// the rest of such a group.
void TestWorkingBill::holdFallsShort()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    const qint64 first = v.addPending({.house = TestVenue::Room, .price = TestVenue::Massage, .money = "98"});
    const qint64 second = v.addPending({.house = TestVenue::Room, .price = TestVenue::Massage, .money = "98"});
    const QList<mainwin::MergeGroup> groups = mainwin::MergePendingLines(d.query("SELECT * FROM Center_Orders"));
    QCOMPARE(groups.size(), 1);

    // Another cashier holds one of the lines between this cashier's read and its marks.
    auto other = t.openAnother();
    // 4242 is a made-up OrderID with no working line behind it; it is enough that it is not 0.
    other->exec("UPDATE Center_Orders SET OrderID = 4242, BillID = -1 WHERE ID = ?", {second});
    d.exec("DELETE FROM Error_Log");
    int fees = 0;
    const qint64 id = mainwin::HoldGroup(d, groups.first(), "2024-03-15 15:00:00",
                                         [&](db::Database&, qint64, auto&, auto&, auto&) { ++fees; });
    // 0 means that nothing was held. The mark already set on the first line, the working line and
    // the trace must all be undone, and the room fee must not be called.
    QCOMPARE(id, qint64(0));
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp").toInt(), 0);
    QCOMPARE(d.scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {first}).toInt(), 0);
    QCOMPARE(d.scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {second}).toInt(), 4242);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Error_Log").toInt(), 0);
    QCOMPARE(fees, 0);

    // The whole merge takes what is still pending of the group.
    const MergeResult r = mainwin::PaySelect_SendPayMoney(d, {"SELECT * FROM Center_Orders WHERE ID IN (?, ?)", {first, second}}, {});
    QCOMPARE(r.linesTaken, 1);
    QCOMPARE(r.linesLost, 1);
    QCOMPARE(v.workingBill().size(), 1);
    QCOMPARE(d.scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {first}).toLongLong(), r.orderIds.at(0));
    // The other cashier's mark is never overwritten.
    QCOMPARE(d.scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {second}).toInt(), 4242);
}

// Shows that each group is held in a transaction of its own that includes the room fee.
void TestWorkingBill::roomFeeFailureUndoesGroup()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    // Has no technician and therefore sorts before the massage, so its group is already stored
    // when the fee fails.
    v.addPending({.price = TestVenue::Goods});
    const qint64 massage = v.addPending({.house = TestVenue::Room, .emp = "08", .price = TestVenue::Massage});
    const qint64 later = v.addPending({.hand = "A02", .price = TestVenue::Goods});

    // The room fee fails after writing: the massage's group goes whole, the
    // group before it stays, the ones after it are not reached.
    auto fails = [](db::Database& c, qint64 id, auto&, auto&, auto&) {
        // Writes before failing, so there is a change by the callback itself that must be undone.
        c.exec("UPDATE OrderTemp SET HousePrice_Num = 1 WHERE OrderID = ?", {id});
        c.exec("INSERT INTO NoSuchTable VALUES (1)");
    };
    // The error is passed on to the caller; it is not turned into a count of lost lines.
    QVERIFY_THROWS_EXCEPTION(db::DbError, mainwin::PaySelect_SendPayMoney(d, {"SELECT * FROM Center_Orders", {}}, fails));
    const db::RecordSet bill = v.workingBill();
    QCOMPARE(bill.size(), 1);
    QCOMPARE(bill.first().text("PriceId"), TestVenue::Goods);
    QCOMPARE(d.scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {massage}).toInt(), 0);
    QCOMPARE(d.scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {later}).toInt(), 0);
    // The trace goes with the group. A trace left behind would report lines as held that are free
    // again.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE ?", {"%ID=" + QString::number(massage) + "%"}).toInt(), 0);
}

void TestWorkingBill::twoCashiersAtOnce_data()
{
    QTest::addColumn<QString>("engine");
    // Names the point at which the other cashier's merge falls in, and selects the branch in the
    // test.
    QTest::addColumn<QString>("when");
    for (const QString& e : TestDb::engines())
        for (const char* when : {"before the first hold", "between two holds", "lines added after the other's read"})
            QTest::newRow(qPrintable(e + ": " + when)) << e << QString(when);
}

// Two workstations select the same tag at once, each on its own connection,
// the other one's merge falling between the steps of this one's.
void TestWorkingBill::twoCashiersAtOnce()
{
    QFETCH(QString, engine);
    QFETCH(QString, when);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& mine = v.db();
    auto theirs = t.openAnother();
    // The two equal lines make one group, so the tag has four order lines in three groups. The
    // counts below rest on these numbers.
    v.addPending({.price = TestVenue::Goods});
    v.addPending({.price = TestVenue::Goods});
    v.addPending({.emp = "08", .price = TestVenue::Massage, .workSele = 1});
    v.addPending({.price = TestVenue::Ticket});

    // Acts for the other cashier by switching CurUserCode around the call. With readEarlier it
    // holds groups made from an older read; without it, it reads the tag anew.
    auto otherCashierSelects = [&](db::Database& conn, const db::RecordSet* readEarlier = nullptr) {
        CurUserCode = OtherCashier;
        if (readEarlier)
            mainwin::HoldGroups(conn, mainwin::MergePendingLines(*readEarlier), "2024-03-15 15:00:00", {});
        else
            mainwin::PaySelect_SendPayMoney(conn, tagQuery(), {});
        CurUserCode = Cashier;
    };

    MergeResult r;
    const QString now = "2024-03-15 15:00:00";
    if (when == u"before the first hold") {
        // Reading here and holding after the other cashier's merge gives this cashier a stale
        // list, in which all four lines are already taken.
        const auto groups = mainwin::MergePendingLines(mine.query(tagQuery().sql, tagQuery().params));
        otherCashierSelects(*theirs);
        r = mainwin::HoldGroups(mine, groups, now, {});
        QCOMPARE(r.linesTaken, 0);
        QCOMPARE(r.linesLost, 4);
    } else if (when == u"between two holds") {
        const auto groups = mainwin::MergePendingLines(mine.query(tagQuery().sql, tagQuery().params));
        // Holds the first group alone, which leaves the remaining ones for the other cashier to
        // take.
        r = mainwin::HoldGroups(mine, groups.mid(0, 1), now, {});
        otherCashierSelects(*theirs);
        // Still uses the groups read at the start. What the first hold did not take is lost, so
        // taken and lost add up to 4.
        const MergeResult rest = mainwin::HoldGroups(mine, groups.mid(1), now, {});
        QCOMPARE(r.linesTaken, groups.first().ids.size());
        QCOMPARE(rest.linesTaken, 0);
        QCOMPARE(rest.linesLost, 4 - r.linesTaken);
    } else {
        // The other cashier read the tag before a fifth line came; it holds
        // what it read, and this cashier keeps the new line of that group.
        const db::RecordSet early = theirs->query(tagQuery().sql, tagQuery().params);
        v.addPending({.price = TestVenue::Goods});
        // Read after the fifth line came, so the goods group has three IDs here but only two in
        // the other cashier's read.
        const auto groups = mainwin::MergePendingLines(mine.query(tagQuery().sql, tagQuery().params));
        otherCashierSelects(*theirs, &early);
        r = mainwin::HoldGroups(mine, groups, now, {});
        // Of five lines the other cashier holds four. The new one is kept as a working line with
        // quantity 1, not with the 3 its group added up to.
        QCOMPARE(r.linesTaken, 1);
        QCOMPARE(r.linesLost, 4);
        QCOMPARE(v.workingBill().first().money("ItemNum"), Money::fromInt(1));
    }
    verifyEveryLineHeldOnce(mine);
}

// Gives back everything one cashier holds, across workstations, and checks that another cashier's
// line is not touched.
void TestWorkingBill::release()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    mainwin::ReleaseOrderTemp(d); // an empty bill: nothing to do
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp").toInt(), 0);

    v.addPending({.price = TestVenue::Goods});
    v.addPending({.price = TestVenue::Goods});
    v.addPending({.hand = "A02", .price = TestVenue::Ticket});
    mainwin::PaySelect_SendPayMoney(d, {"SELECT * FROM Center_Orders", {}}, {});
    // The same cashier at another workstation, and a generated line with a grant.
    PCName = "SY-02";
    // Added and merged while PCName names the second workstation, so its working line belongs to
    // the same user on another computer.
    const qint64 mine2 = v.addPending({.hand = "A03"});
    mainwin::PaySelect_SendPayMoney(d, tagQuery("A03"), {});
    PCName = PricedVenue::Workstation;
    // A working line without any order line behind it. Release has to delete it although there is
    // no mark to clear.
    d.exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, HelpStr) VALUES (?, 'A01', '001', 1, '门票')", {Cashier});
    const qint64 ticket = d.lastInsertId();
    // Refers to the working line just inserted and has to disappear with it.
    d.exec("INSERT INTO OrderTemp_Calculate (OrderID, FreeNum, Source_OrderID, FreeType, UserCode) VALUES (?, 1, 0, '门票', ?)",
           {ticket, Cashier});
    // Another cashier's line stays.
    const qint64 theirs = v.addPending({.hand = "A04"});
    // Switched for one merge, so that A04 belongs to the other cashier.
    CurUserCode = OtherCashier;
    mainwin::PaySelect_SendPayMoney(d, tagQuery("A04"), {});
    CurUserCode = Cashier;

    // The engine undoes the release for a deadlock as it deletes the second
    // line: the whole release runs again, once.
    const int retries = d.transactionRetries();
    {
        // Fires on the second matching DELETE, when one working line is already gone within the
        // transaction. The second run can only succeed fully if that first deletion was undone.
        DeadlockOnce deadlock(d, [](const QString& sql) { return sql.startsWith("DELETE FROM OrderTemp WHERE"); }, 2);
        mainwin::ReleaseOrderTemp(d);
        // Makes sure the deadlock really happened; without it the test could pass on a plain
        // release.
        QVERIFY(deadlock.fired());
    }
    QCOMPARE(d.transactionRetries(), retries + 1);
    QCOMPARE(v.workingBill().size(), 0);
    QCOMPARE(v.workingBill(OtherCashier).size(), 1);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM OrderTemp_Calculate").toInt(), 0);
    // The four are two goods lines of A01, the ticket of A02 and the line of A03. BillID has to
    // return from -1 to 0 together with OrderID.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0 AND BillID = 0").toInt(), 4);
    // Released although it was held at SY-02: what counts is the user, not the computer.
    QCOMPARE(d.scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {mine2}).toInt(), 0);
    QVERIFY(d.scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {theirs}).toInt() > 0);

    // The released lines can be selected again.
    const MergeResult again = mainwin::PaySelect_SendPayMoney(d, tagQuery("A01"), {});
    // Both goods lines of A01 are found again, so the release left them as freely selectable as
    // before.
    QCOMPARE(again.linesTaken, 2);
}

QTEST_GUILESS_MAIN(TestWorkingBill)
#include "tst_workingbill.moc"
